// QRN face-beauty engine: faces found by the camera, handed to
// QRNFaceBeautyProcessWithFaces instead of the engine's own search.
//
// Android's Camera2 reports the faces of a frame in CaptureResult
// STATISTICS_FACES (Face.getBounds()) in pixels of the sensor's active array
// (SENSOR_INFO_ACTIVE_ARRAY_SIZE), and the frame shows the crop region of
// that array (CaptureResult SCALER_CROP_REGION), scaled to the stream's size
// and, where the stream's aspect ratio differs from the crop region's, cut
// further to the stream's aspect ratio about the crop region's centre.  Both
// rectangles are in the sensor's orientation, as the frame is before the
// rotation turns it upright; a front camera's frames and faces are not
// mirrored (only its on-screen preview is).
#ifndef QRN_CAMERA_FACES_H
#define QRN_CAMERA_FACES_H

#include <stdint.h>

#include "qrn_facebeauty.h"

namespace qrn_camera_faces_detail {

// Coordinates and sizes beyond this magnitude describe no camera frame.
const int64_t kLimit = int64_t(1) << 20;

// num / den rounded to the nearest integer, halves away from zero; den > 0.
inline int64_t divideRounded(int64_t num, int64_t den) {
    return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

inline bool inRange(int64_t v) { return v >= -kLimit && v <= kLimit; }

inline int64_t clamped(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

}  // namespace qrn_camera_faces_detail

// Maps a face rectangle from active-array pixels to the face-list entry of a
// frame for QRNFaceBeautyProcessWithFaces.
//
//   activeRect   the face, active-array pixels (x, y = left, top)
//   cropRegion   SCALER_CROP_REGION of the same capture result, active-array
//                pixels (the whole array when the app sets none)
//   frameWidth, frameHeight
//                the frame's size as it is handed to the engine (sensor
//                orientation; the image width, not the row stride)
//   rotation     the rotation handed with the frame (0, 90, 180, 270)
//
// The frame shows the part of the crop region of its own aspect ratio about
// the crop region's centre, at scale s = max(W / cw, H / ch) (W x H the
// frame, cw x ch the crop region); where the two aspect ratios agree that is
// the whole crop region.  Each corner (a, b) of the face goes to
//
//   x' = (a - cx - cw / 2) * s + W / 2,   y' = (b - cy - ch / 2) * s + H / 2
//
// computed exactly (64-bit) and rounded to the nearest pixel, halves away
// from zero, then clipped to the frame: a face reaching out of the frame
// gives the part inside it.  The corner that is the upright face's upper
// left becomes x, y (rotation 0: left, top; 90: left, bottom; 180: right,
// bottom; 270: right, top), width and height are the extents along the
// frame's axes.  A face with nothing inside the frame (a digital zoom can
// put a reported face far outside it), a face without area, a crop region or
// frame without area, a rotation other than the four, or a value beyond 2^20
// gives {0, 0, 0, 0}, which the engine drops.
inline SFaceRect qrnFaceRectFromActiveArray(SFaceRect activeRect, SFaceRect cropRegion, int32_t frameWidth,
                                            int32_t frameHeight, int32_t rotation) {
    using namespace qrn_camera_faces_detail;
    const SFaceRect none = {0, 0, 0, 0};
    const int64_t ax = activeRect.x, ay = activeRect.y, aw = activeRect.width, ah = activeRect.height;
    const int64_t cx = cropRegion.x, cy = cropRegion.y, cw = cropRegion.width, ch = cropRegion.height;
    const int64_t W = frameWidth, H = frameHeight;
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return none;
    if (aw <= 0 || ah <= 0 || cw <= 0 || ch <= 0 || W <= 0 || H <= 0) return none;
    if (!inRange(ax) || !inRange(ay) || !inRange(ax + aw) || !inRange(ay + ah) || !inRange(cx) || !inRange(cy) ||
        !inRange(cw) || !inRange(ch) || !inRange(W) || !inRange(H))
        return none;
    // s = num / den: the frame's width fills the crop region's when the
    // frame is relatively wider (W / cw >= H / ch), else its height does.
    const bool widthFills = W * ch >= H * cw;
    const int64_t num = widthFills ? W : H;
    const int64_t den = widthFills ? cw : ch;
    // x' = ((2 (a - cx) - cw) num + W den) / (2 den), likewise y'; with every
    // value within 2^20 the products stay below 2^45.  A tiny crop region
    // scales by up to 2^20, so a corner may lie far beyond 32 bits: clipped
    // to the frame before it is narrowed.
    const int64_t left = clamped(divideRounded((2 * (ax - cx) - cw) * num + W * den, 2 * den), 0, W);
    const int64_t right = clamped(divideRounded((2 * (ax + aw - cx) - cw) * num + W * den, 2 * den), 0, W);
    const int64_t top = clamped(divideRounded((2 * (ay - cy) - ch) * num + H * den, 2 * den), 0, H);
    const int64_t bottom = clamped(divideRounded((2 * (ay + ah - cy) - ch) * num + H * den, 2 * den), 0, H);
    if (right <= left || bottom <= top) return none;
    SFaceRect out;
    out.width = (int32_t)(right - left);
    out.height = (int32_t)(bottom - top);
    out.x = (int32_t)((rotation == 180 || rotation == 270) ? right : left);
    out.y = (int32_t)((rotation == 90 || rotation == 180) ? bottom : top);
    return out;
}

#endif
