// Face-list entries <-> working-image faces.
#include "detect/face_list_mapping.h"

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include "detect/face_records.h"
#include "image/fb_image.h"

namespace {

// Caller coordinates beyond this magnitude cannot describe a face on a frame
// (sides are at most 32767) and would overflow once scaled.
constexpr int64_t kCoordLimit = 1 << 20;

bool coordInRange(int64_t v) { return v >= -kCoordLimit && v <= kCoordLimit; }

// Signs of the step from an entry's (x, y) to the face's opposite corner,
// along the frame's axes.
void oppositeCornerSigns(int rotation, int* sx, int* sy) {
    *sx = (rotation == 180 || rotation == 270) ? -1 : 1;
    *sy = (rotation == 90 || rotation == 180) ? -1 : 1;
}

}  // namespace

SFaceRect faceListEntryOfWorkRect(const FaceListGeometry& g, const cv::Rect& work) {
    if (!isRightAngle(g.rotation)) return SFaceRect{0, 0, 0, 0};
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    mapRotatedPoint(work.x, work.y, &X0, &Y0, g.workWidth, g.workHeight, g.frameWidth, g.frameHeight, g.rotation);
    mapRotatedPoint(work.x + work.width, work.y + work.height, &X1, &Y1, g.workWidth, g.workHeight, g.frameWidth,
                    g.frameHeight, g.rotation);
    return SFaceRect{X0, Y0, abs(X1 - X0), abs(Y1 - Y0)};
}

bool workRectOfFaceListEntry(const FaceListGeometry& g, const SFaceRect& e, cv::Rect* work) {
    if (!isRightAngle(g.rotation) || e.width <= 0 || e.height <= 0) return false;
    int sx = 1, sy = 1;
    oppositeCornerSigns(g.rotation, &sx, &sy);
    const int64_t x1 = (int64_t)e.x + (int64_t)sx * e.width;
    const int64_t y1 = (int64_t)e.y + (int64_t)sy * e.height;
    if (!coordInRange(e.x) || !coordInRange(e.y) || !coordInRange(x1) || !coordInRange(y1)) return false;
    // Frame to working image: the inverse rotation.
    const int rot = (360 - g.rotation) % 360;
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    mapRotatedPoint(e.x, e.y, &X0, &Y0, g.frameWidth, g.frameHeight, g.workWidth, g.workHeight, rot);
    mapRotatedPoint((int)x1, (int)y1, &X1, &Y1, g.frameWidth, g.frameHeight, g.workWidth, g.workHeight, rot);
    // Clipped to the working image so no later stage leaves the frame.
    const int left = std::max(std::min(X0, X1), 0);
    const int top = std::max(std::min(Y0, Y1), 0);
    const int right = std::min(std::max(X0, X1), g.workWidth);
    const int bottom = std::min(std::max(Y0, Y1), g.workHeight);
    if (right <= left || bottom <= top) return false;
    *work = cv::Rect(left, top, right - left, bottom - top);
    return true;
}

cv::Rect frameRectOfFaceListEntry(const SFaceRect& e, int rotation) {
    int sx = 1, sy = 1;
    oppositeCornerSigns(rotation, &sx, &sy);
    return cv::Rect(sx > 0 ? e.x : e.x - e.width, sy > 0 ? e.y : e.y - e.height, e.width, e.height);
}

SFaceRect faceListEntryOfFrameRect(const cv::Rect& r, int rotation) {
    int sx = 1, sy = 1;
    oppositeCornerSigns(rotation, &sx, &sy);
    return SFaceRect{sx > 0 ? r.x : r.x + r.width, sy > 0 ? r.y : r.y + r.height, r.width, r.height};
}
