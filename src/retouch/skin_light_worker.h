// Skin lightening as a walk of the 64 KiB blend table over a full-size
// mask, one lookup per byte: the reference the retouching pass
// (retouch/retouch_pass.h) is tested against, and a fuzz target.
#ifndef QRN_RETOUCH_SKIN_LIGHT_WORKER_H
#define QRN_RETOUCH_SKIN_LIGHT_WORKER_H

#include <stdint.h>

#include "image/plane_view.h"
#include "qrn_parallel.h"

struct SkinLightTask {
    int32_t type;          // 1, the only kind of work
    ConstPlaneView mask;   // full-resolution mask, one byte per luma pixel
    PlaneView luma;        // the frame's luma plane, changed in place
    const uint8_t* table;  // LightenTables::blend
};

// luma (x, y) = table[luma (x, y) * 256 + mask (x, y)] for the rows
// rowBegin <= y < rowEnd and the luma plane's width (the mask has at least
// that size).
void lightenRows(const ConstPlaneView& mask, const PlaneView& luma, const uint8_t* table, int rowBegin, int rowEnd);

// Runner callback: lightens the rows of this slice (the luma plane's width
// of each; the row padding is left alone).
// A task of another type is rejected with a log line.  Returns null.
void* multithreadEngineSkinLight(CQRNParallelParam* param, void* task);

#endif
