// Skin retouching over plain views, both effects: lightening (the tone
// curve blended in under the skin mask stretched to the frame) and smoothing
// (a self-guided filter computed on one sample per block, expanded back
// bilinearly and blended in under the mask), run as one pass
// (retouch/retouch_pass.h); smoothing alone through skin_smooth_process.
#ifndef QRN_RETOUCH_RETOUCH_PROCESS_H
#define QRN_RETOUCH_RETOUCH_PROCESS_H

#include <stdint.h>

#include "common/run_options.h"
#include "common/status.h"
#include "image/plane_view.h"
#include "qrn_parallel.h"

struct SmoothFilterParams {
    int radius;  // full-resolution pixels: 8, or 24 above 1280 on a side
    float eps;   // squared luma units: 400, or 225 above 960 on a side
};
SmoothFilterParams smoothFilterParams(int width, int height);

// Scratch bytes skin_smooth_process takes for a width x height frame with
// shift s, alignment included: the slices' rows (retouch_pass.h) and the
// filter's blocks.
int64_t smoothScratchBytes(int width, int height, int s);

// Smooths the luma plane in place with level L, weighted by the skin mask
// (its cells divide the luma plane's width and height; the row padding of
// neither is read as image): skin_retouch_process without lightening.
// Scratch comes from a copy of run.scratch, so the caller's fill level does
// not move (smoothScratchBytes is enough).  The pass's slices run on
// run.runner in run.pieces groups (null: the calling thread).  kOk (also for L = 0 and for
// frames whose reduced size is smaller than the filter window, which stay
// unchanged); before touching the frame kNoMemory (scratch ran out) or
// kBadArgument (no luma plane or no mask); kRunFailed when a slice ended in
// an exception on the runner (part of the frame may be smoothed).
Status skin_smooth_process(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, const RunOptions& run);

// What one retouching pass does to a frame.
struct SkinRetouchRequest {
    ConstPlaneView mask;          // reduced skin mask
    PlaneView luma;               // frame luma, changed in place
    const uint8_t* lightenCurve;  // LightenTables::curve; null: no lightening
    int32_t maskStripes;          // row stripes of the mask's stretch to the frame (kMaskStretchStripes)
    int32_t smoothLevel;          // effective smoothing level; 0: no smoothing
    int32_t shift;                // s: smoothing blocks are 2^s square
};

// Scratch bytes skin_retouch_process takes for a width x height frame and
// a maskCols x maskRows mask, for the effects asked for.
int64_t skinRetouchScratchBytes(int width, int height, int maskCols, int maskRows, int s, bool lighten, bool smooth);

// Lightening, then smoothing of the lightened frame, as one pass over the
// rows that hold skin (retouch/retouch_pass.h): the bytes of lightening the
// whole frame under the striped stretch of the mask and then smoothing it.
// Smoothing that cannot run (too small a frame: 0; no room:
// kSmoothOutOfScratch) leaves the lightening to run alone; lightening
// without room for the mask's stretch is left out (as a frame whose
// full-size mask could not be allocated always was) and the smoothing runs
// alone.  kOk; kBadArgument or kNoMemory (nothing done) before touching
// the frame; kNoMemory after lightening alone; kRunFailed when a slice
// ended in an exception on the runner.  Scratch, runner and pieces as
// skin_smooth_process's.
Status skin_retouch_process(const SkinRetouchRequest& req, const RunOptions& run);

#endif
