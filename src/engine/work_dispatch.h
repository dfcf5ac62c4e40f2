// Row-sliced work on the engine's parallel runners: one callback for every
// kind of work, told apart by the work record's type.
#ifndef QRN_ENGINE_WORK_DISPATCH_H
#define QRN_ENGINE_WORK_DISPATCH_H

#include <stdint.h>

#include "common/status.h"
#include "image/plane_view.h"
#include "qrn_parallel.h"
#include "qrn_slice_groups.h"

class CFaceBeautyEngine;

enum {
    FB_WORK_SKIN_ROWS = 3,      // src: reduced RGB copy, dst: skin mask of the same rows and columns
    FB_WORK_STRIPE_RESIZE = 4,  // src scaled bilinearly to dst, 8-bit planes
};

// Owned by the caller and alive until the run returns; slices only read it.
struct FbWorkItem {
    int32_t type;
    CFaceBeautyEngine* engine;  // may be null; not used by types 3 and 4
    ConstPlaneView src;
    PlaneView dst;
};

// Does slice piece->index of piece->count of the work item; returns null.
// Hand it to CQRNParallel::Run with the item and 8 slices.
void* multithreadEngineFB(CQRNParallelParam* piece, void* item);

// The rows of one slice of a striped resize from srcRows to dstRows: the
// source rows [s0, s1) come from the 2-row aligned split, the destination
// rows [d0, d1) are their scaled image, d = s * dstRows / srcRows, the last
// slice ending at dstRows.  Over all slices both ranges are disjoint and
// cover every row; either may be empty.
void stripeResizeRows(int count, int index, int srcRows, int dstRows, int& s0, int& s1, int& d0, int& d1);

#endif
