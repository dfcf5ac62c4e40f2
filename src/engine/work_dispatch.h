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

// Runs fn's slices on runner in pieces groups (runSliceGroups), with every
// OpenCV parallel loop started inside a slice kept on that slice's thread:
// the run counts as one OpenCV parallel region (OpenCV runs loops nested in
// a region on the thread that starts them), so OpenCV's own pool is not
// woken for the slices and does not spin after them.  No OpenCV thread
// count is changed; a loop another thread of the process starts during the
// run also stays on its thread.  kOk, or kRunFailed when a slice failed
// (runSliceGroups answered non-zero).
Status runSlicesOutsideOpenCvPool(CQRNParallel& runner, QRNParallelFunc fn, void* param, int slices, int pieces);

// The rows of one slice of a striped resize from srcRows to dstRows: the
// source rows [s0, s1) come from the 2-row aligned split, the destination
// rows [d0, d1) are their scaled image, d = s * dstRows / srcRows, the last
// slice ending at dstRows.  Over all slices both ranges are disjoint and
// cover every row; either may be empty.
void stripeResizeRows(int count, int index, int srcRows, int dstRows, int& s0, int& s1, int& d0, int& d1);

#endif
