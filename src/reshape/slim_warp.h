// Face slimming kernels: local shifts of the two cheeks and the four
// in-place warps that carry them out.
#ifndef QRN_RESHAPE_SLIM_WARP_H
#define QRN_RESHAPE_SLIM_WARP_H

#include <stdint.h>

#include "detect/face_records.h"
#include "reshape/reshape_points.h"

// A disc around (x, y) whose pixels move by (dx, dy) at the centre, fading
// to nothing at the rim; one of dx, dy is 0.  radius2 is the value the
// radius was taken from, not the square of the rounded radius.
struct LocalShift {
    int32_t x, y;
    int32_t dx, dy;
    int32_t radius;
    int64_t radius2;
};

// The part of a shift's disc inside a width x height frame: block columns
// xs (even) .. xe (odd) and block rows ys (even) .. ye (odd), inclusive.
// Empty when xs > xe or ys > ye.  Every value lies inside the frame, so it
// fits the 16-bit window of frames up to 32767 pixels per side.
struct ShiftWindow {
    int32_t xs, xe, ys, ye;
    bool empty() const { return xs > xe || ys > ye; }
};
ShiftWindow shiftWindow(const LocalShift& shift, int32_t width, int32_t height);

// The order in which an in-place warp walks its blocks: toward larger or
// toward smaller coordinates.
enum class WarpDirection { kAscending, kDescending };

// In-place warps over the frame's window of shift; pixels moved by less
// than the cut-off thr (relative weight) are left alone.  Each reads every
// source pixel before it overwrites it when the direction suits the shift:
// kDescending for dx (or dy) > 0, kAscending for dx (or dy) < 0.
//   warpColumns: 2-pixel block columns along x (right to left when
//     descending), linear along x, nearest chroma pair.
//   warpRows: 2-pixel block rows along y (bottom to top when descending),
//     linear along y, chroma averaged.
void warpColumns(const FrameView& frame, const LocalShift& shift, float thr, WarpDirection direction);
void warpRows(const FrameView& frame, const LocalShift& shift, float thr, WarpDirection direction);

// The two cheek shifts of a face and its cut-off; false when the face is
// left alone (shift 0 or a rotation other than 0, 90, 180, 270).
struct CheekShifts {
    LocalShift a, b;
    float thr;
};
bool cheekShifts(const LandmarkShape& shape, int level, int rotation, CheekShifts* out);

// Draws in both cheeks of face in frame.  rotation is the turn from upright
// to the frame (0, 90, 180, 270).  A frame without planes or under 2 x 2,
// or a level without a shift, is left alone.
void slimFace(const FrameView& frame, const FaceInfo& face, int level, int rotation);

#endif
