// Face slimming kernels: local shifts of the two cheeks and the four
// in-place warps that carry them out.
#ifndef QRN_RESHAPE_SLIM_WARP_H
#define QRN_RESHAPE_SLIM_WARP_H

#include <stdint.h>

#include "detect/face_records.h"
#include "reshape/reshape_planes.h"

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

// In-place warps over the frame's window of shift; pixels moved by less
// than the cut-off thr (relative weight) are left alone.  Each reads every
// source pixel before it overwrites it.
//   RightToLeft: dx > 0, blocks right to left, linear along x, nearest chroma pair.
//   LeftToRight: dx < 0, blocks left to right, linear along x, nearest chroma pair.
//   BottomUp:    dy > 0, block rows bottom to top, linear along y, chroma averaged.
//   TopDown:     dy < 0, block rows top to bottom, linear along y, chroma averaged.
void warpColumnsRightToLeft(const PlanePair& frame, const LocalShift& shift, float thr);
void warpColumnsLeftToRight(const PlanePair& frame, const LocalShift& shift, float thr);
void warpRowsBottomUp(const PlanePair& frame, const LocalShift& shift, float thr);
void warpRowsTopDown(const PlanePair& frame, const LocalShift& shift, float thr);

// The two cheek shifts of a face and its cut-off; false when the face is
// left alone (shift 0 or a rotation other than 0, 90, 180, 270).
struct CheekShifts {
    LocalShift a, b;
    float thr;
};
bool cheekShifts(const LandmarkShape& shape, int level, int rotation, CheekShifts* out);

// Draws in both cheeks of face in the frame of frameView.  rotation is the
// turn from upright to the frame (0, 90, 180, 270).  Returns 0.
int slimFace(const FbImageView* frameView, const FaceInfo* face, int level, int rotation);

#endif
