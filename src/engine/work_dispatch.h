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
    FB_WORK_SKIN_ROWS = 3,  // src: reduced RGB copy, dst: skin mask of the same rows and columns
};

// Owned by the caller and alive until the run returns; slices only read it.
struct FbWorkItem {
    int32_t type;
    CFaceBeautyEngine* engine;  // may be null; not used by type 3
    ConstPlaneView src;
    PlaneView dst;
};

// Does slice piece->index of piece->count of the work item; returns null.
// Hand it to CQRNParallel::Run with the item and 8 slices.
void* multithreadEngineFB(CQRNParallelParam* piece, void* item);

#endif
