// The box filter that softens the skin mask.
#ifndef QRN_MASK_MASK_FILTER_H
#define QRN_MASK_MASK_FILTER_H

#include <stdint.h>

#include "common/run_options.h"
#include "common/status.h"
#include "image/plane_view.h"

// Filters an 8-bit mask in place: every
// value becomes the truncated mean of the k x k window around it (k odd),
// from a 64-bit integral image taken from scratch (boxFilterScratchBytes).  Border rows and
// columns repeat the nearest filtered value.  A mask with fewer than k rows
// or columns is filtered with the window clipped to the mask instead (the
// mean over the part of the window inside it).  kOk, or kNoMemory when
// scratch cannot hold the integral image (the mask is then unchanged).  An
// even or non-positive k leaves the mask unchanged (kOk).  The interior rows run
// in their vector form where it fits and may run (mask/mask_filter_rows.h).
Status boxFilterMask(const PlaneView& mask, int k, ScratchCursor scratch);

// The bytes of the integral image of a rows x cols mask, from a 64-byte
// boundary.
int64_t boxFilterScratchBytes(int rows, int cols);

#endif
