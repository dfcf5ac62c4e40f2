// Skin smoothing over plain views: a self-guided filter computed on one
// sample per block, expanded back bilinearly and blended into the luma plane
// by the skin mask.
#ifndef QRN_RETOUCH_SMOOTH_KERNEL_H
#define QRN_RETOUCH_SMOOTH_KERNEL_H

#include <stdint.h>

#include "common/status.h"
#include "image/plane_view.h"
#include "qrn_parallel.h"

struct ScratchArena;

constexpr int kSmoothBands = 6;

struct SmoothFilterParams {
    int radius;  // full-resolution pixels: 8, or 24 above 1280 on a side
    float eps;   // squared luma units: 400, or 225 above 960 on a side
};
SmoothFilterParams smoothFilterParams(int width, int height);

struct SmoothThreadArgs {
    ConstPlaneView mask;    // skin mask; its rows and columns divide the frame's height and width
    PlaneView luma;         // frame luma plane, read and written in place
    const int32_t* pa;      // padded mean gain, row stride reducedWidth + 1
    const int32_t* pb;      // padded mean offset, row stride reducedWidth + 1
    int32_t rowBegin;       // first reduced row of the band
    int32_t rowEnd;         // one past the last reduced row of the band
    int32_t reducedWidth;   // Ws
    int32_t level;          // effective level L
    int32_t shift;          // s: blocks are 2^s square
    int32_t coveredWidth;   // Ws << s
};

// Expands and blends the blocks of rows [rowBegin, rowEnd).  Returns null.
void* skinSmoothThread(void* args);

// The two forms of the band's work: the portable one for every shift, and
// the vector one for 8 x 8 blocks (false, nothing done, for other shifts or
// compilers without vector types).  skinSmoothThread takes the vector form
// where there is one.
void skinSmoothBandPortable(const SmoothThreadArgs& args);
bool skinSmoothBandVector(const SmoothThreadArgs& args);

// The reduced rows split into kSmoothBands bands: q = rows / 6, the first
// band takes rows - 5q, the others q each.  begin and end hold kSmoothBands
// entries.
void splitSmoothBands(int rows, int32_t* begin, int32_t* end);

// Runs skinSmoothThread for the count bands on runner (its persistent
// threads and the calling thread) as pieces groups of consecutive bands
// (qrn_slice_groups.h); with a null runner every band runs on the calling
// thread, in band order.  Each band writes only the blocks of its own rows,
// so the bytes do not depend on which thread takes which band.  kOk, or
// kRunFailed when a band ended in an exception (see CQRNParallel::Run).
Status runSmoothBands(SmoothThreadArgs* args, int count, CQRNParallel* runner, int pieces);

// Scratch bytes skin_smooth_process takes for a width x height frame with
// shift s, alignment included.
int64_t smoothScratchBytes(int width, int height, int s);

// Smooths the luma plane in place with level L, weighted by the skin mask
// (its cells divide the luma plane's width and height; the row padding of
// neither is read as image): skin_retouch_process without lightening.
// Scratch comes from a copy of arena's cursor, so arena's fill level does
// not move (smoothScratchBytes is enough).  The pass's slices run on runner
// in pieces groups (null: the calling thread).  kOk (also for L = 0 and for
// frames whose reduced size is smaller than the filter window, which stay
// unchanged); before touching the frame kNoMemory (scratch ran out) or
// kBadArgument (no luma plane or no mask); kRunFailed when a slice ended in
// an exception on the runner (part of the frame may be smoothed).
Status skin_smooth_process(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, const ScratchArena* arena,
                        CQRNParallel* runner, int pieces);

// The smoothing as two stages: the same coefficients, then the block
// expansion in kSmoothBands bands (runSmoothBands) over the luma as it is.
// The reference the pass is tested against; same results and scratch as
// skin_smooth_process.
Status skin_smooth_process_bands(const ConstPlaneView& mask, const PlaneView& luma, int level, int s,
                                 const ScratchArena* arena, CQRNParallel* runner, int pieces);

// What one retouching pass does to a frame.
struct SkinRetouchRequest {
    ConstPlaneView mask;          // reduced skin mask
    PlaneView luma;               // frame luma, changed in place
    const uint8_t* lightenCurve;  // LightenTables::curve; null: no lightening
    int32_t maskStripes;          // row stripes of the mask's stretch to the frame
    int32_t smoothLevel;          // effective smoothing level; 0: no smoothing
    int32_t shift;                // s: smoothing blocks are 2^s square
    bool portableOnly;            // true: the portable form even where a vector form runs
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
// ended in an exception on the runner.
Status skin_retouch_process(const SkinRetouchRequest& req, const ScratchArena* arena, CQRNParallel* runner,
                            int pieces);

#endif
