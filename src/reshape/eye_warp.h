// Eye enlargement kernels: the warp map of one eye, its application to a
// frame and the enlargement of both eyes of a face.
#ifndef QRN_RESHAPE_EYE_WARP_H
#define QRN_RESHAPE_EYE_WARP_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "common/status.h"
#include "detect/face_records.h"
#include "reshape/reshape_points.h"

// Full pull of a map weight: 2^22.
constexpr int32_t kEyeFullWeight = 1 << 22;
// Largest eye region size N that is warped; a larger one (landmarks far
// outside any real face) is refused like a map that cannot be allocated.
constexpr int32_t kMaxEyeReach = 8192;


// The even block bounds of an eye region of centre m and size n in a
// width x height frame: blocks (x, y) with xs <= x < xe, ys <= y < ye.  The
// warp map is laid out over exactly these pixels, origin (xs, ys), rows
// xe - xs weights long.  Empty when xs >= xe or ys >= ye.
struct EyeBlockBounds {
    int32_t xs, ys, xe, ye;
    bool empty() const { return xs >= xe || ys >= ye; }
    size_t mapWeights() const { return empty() ? 0 : (size_t)(xe - xs) * (size_t)(ye - ys); }
};
EyeBlockBounds eyeBlockBounds(IntPoint m, int32_t n, int32_t width, int32_t height);

// One eye of a face: foci, centre, focus distance and region size.
struct EyeShape {
    IntPoint f1, f2, m;
    int32_t d;
    int64_t n;  // trunc(k * d) + 1; may exceed kMaxEyeReach
};
// eye 0 = landmarks 36..41, eye 1 = 42..47.  k = level / 10 + 1.3.
EyeShape eyeShape(const LandmarkShape& shape, int eye, int level);

// Scratch of buildEyeWarpMap for size n and a frame width: bytes needed.
size_t eyeWarpScratchBytes(int32_t n);

// Fills map, the weights of one eye in a width x height frame (laid out as
// eyeBlockBounds(m, n, width, height) says), with falloff[s] inside the
// ellipse of foci f1, f2 whose distance sum s is at most n, 0 elsewhere.
// scratch holds eyeWarpScratchBytes(n) bytes, 4-byte aligned.
// 1 <= n <= kMaxEyeReach (n below 1 counts as 1).
void buildEyeWarpMap(int32_t* map, IntPoint f1, IntPoint f2, IntPoint m, int32_t n, int32_t width, int32_t height,
                     void* scratch);

// A rectangle of frame pixels, inclusive corners; empty when right < left
// or bottom < top.
struct PixelRect {
    int32_t left, top, right, bottom;
    bool empty() const { return right < left || bottom < top; }
};

// Frame positions outside which every weight of an eye's map is 0.
PixelRect eyeWeightedRect(IntPoint f1, IntPoint f2, int32_t n);

// The rectangle of the frame that applyEyeWarpMap reads for an eye of
// centre m and size n; empty when it writes nothing.
PixelRect eyeReadRect(IntPoint m, int32_t n, int32_t width, int32_t height);

// Warps the eye into dst: each pixel of weight m samples src at
// p + (M - p) * m / 2^22 (bilinear luma; the top-left pixel of each 2 x 2
// block also takes the nearest chroma pair).  src is a copy of the part of
// the frame whose top-left pixel is srcOrigin (even coordinates): frame
// pixel (x, y) is src.luma (x - srcOrigin.x, y - srcOrigin.y), chroma row r
// is src.chroma row r - srcOrigin.y / 2; it holds at least
// eyeReadRect(m, n, ...).  With weighted (the map's eyeWeightedRect) only
// the blocks that can hold a weight are visited.
void applyEyeWarpMap(const ConstFrameView& src, const FrameView& dst, IntPoint srcOrigin, IntPoint m, int32_t n,
                     const int32_t* map, const PixelRect* weighted = nullptr);

// Where enlargeEyePair copies the frame before warping.
enum class EyeSnapshotArea {
    kReadable,    // only the rectangle the face's two warps read
    kWholeFrame,  // the whole frame
};
using ReshapeAllocFn = void* (*)(size_t bytes);

// Enlarges both eyes of face in frame.  Replaces face->eyeWarpMap[0] and
// [1].  kOk; kBadArgument (nothing done) without a face, a frame under 2 x 2
// or a missing plane; kNoMemory when the snapshot (nothing done) or an eye's
// map cannot be had, kRefused for an eye larger than kMaxEyeReach: the eyes
// before it are enlarged, it and those after it are not.  Blocks are freed
// with free().
Status enlargeEyePair(const FrameView& frame, FaceInfo* face, int level,
                      EyeSnapshotArea area = EyeSnapshotArea::kReadable, ReshapeAllocFn alloc = malloc);

#endif
