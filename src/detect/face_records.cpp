// Level scaling by tracking strength, the search region and the
// working-image <-> frame mapping.
#include "detect/face_records.h"

#include <stdlib.h>

#include <algorithm>

#include "landmark/landmark_fit.h"

namespace {

// float -> pixel: widened to double and rounded to the nearest integer,
// halves away from zero, so that a point and its mirror image round alike
// (adding 0.5 and truncating toward zero would round -2.7 to -2).
inline int roundHalfAway(float v) {
    // Widening matters just below a half: 0.49999997f + 0.5f would round up to 1 in float, while
    // the double sum stays below 1 and truncates to 0.
    const double d = (double)v;
    return d >= 0.0 ? (int)(d + 0.5) : -(int)(0.5 - d);
}

}  // namespace

int scaleLevelByStrength(int level, int strength) {
    // Level 35 at strength 5 gives 17.5, which plus 0.5 truncates to 18; at strength 10 the level
    // comes back unchanged.
    const float k = (float)(strength / 10.0);
    return (int)((double)((float)level * k) + 0.5);
}

cv::Rect getSearchRegion(const std::vector<cv::Rect>& faces, int width, int height, float factorX,
                         float factorY) {
    if (faces.empty()) return cv::Rect(0, 0, width, height);
    // The bounds start inverted, so the first face inside the image replaces all four.
    int minX = width, minY = height, maxX = 0, maxY = 0;
    for (const cv::Rect& f : faces) {
        minX = std::min(minX, f.x);
        minY = std::min(minY, f.y);
        maxX = std::max(maxX, f.x + f.width);
        maxY = std::max(maxY, f.y + f.height);
    }
    // A union from x 100 to 202 gives hx 51 and cx 151; with factor 2, ex is 102 and the edges are
    // 49 and 253, widened below to 48 and 254.
    int hx = (maxX - minX) / 2;
    int hy = (maxY - minY) / 2;
    int cx = minX + hx;
    int cy = minY + hy;
    int ex = (int)(factorX * (float)hx);
    int ey = (int)(factorY * (float)hy);
    int x0 = cx - ex, y0 = cy - ey, x1 = cx + ex, y1 = cy + ey;
    if (x0 > 0 && (x0 & 1)) x0 -= 1;
    if (y0 > 0 && (y0 & 1)) y0 -= 1;
    if (x1 > 0 && (x1 & 1)) x1 += 1;
    if (y1 > 0 && (y1 & 1)) y1 += 1;
    // Clamping last keeps the region inside the image; one wholly outside collapses to zero width
    // or height, which faceDetectPreview tests for before copying.
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

void storeLandmarkFit(FaceInfo& face, const LandmarkShape& fit) {
    if (!face.bLandmarksValid) {
        face.ptWork = fit;
        face.bLandmarksValid = 1;
        return;
    }
    blendLandmarks(face.ptWork.pt, fit.pt, landmarkBoxOf(face.rcWork).w);
}

void mapRotatedPoint(int x, int y, int* outX, int* outY, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                     int rot) {
    float sx, sy;
    if (rot == 0 || rot == 180) {
        sx = (float)dstWidth / (float)srcWidth;
        sy = (float)dstHeight / (float)srcHeight;
    } else if (rot == 90 || rot == 270) {
        sx = (float)dstWidth / (float)srcHeight;
        sy = (float)dstHeight / (float)srcWidth;
    } else {
        return;
    }
    float X, Y;
    switch (rot) {
        case 0:
            X = sx * (float)x;
            Y = sy * (float)y;
            break;
        case 90:
            X = sx * (float)y;
            Y = sy * (float)(srcWidth - x);
            break;
        case 180:
            X = (float)dstWidth - sx * (float)x;
            Y = (float)dstHeight - sy * (float)y;
            break;
        default:  // 270
            X = sx * (float)(srcHeight - y);
            Y = sy * (float)x;
            break;
    }
    *outX = roundHalfAway(X);
    *outY = roundHalfAway(Y);
    }

Status mapFaceInfoToFrame(const FbImage* frame, const FbImage* work, FaceInfo* faceInfos, int n) {
    if (frame == nullptr || work == nullptr || faceInfos == nullptr) return Status::kBadArgument;
    const int dw = frame->width, dh = frame->height;
    const int sw = work->width, sh = work->height;
    const int rot = frame->rotation;
    for (int i = 0; i < n; ++i) {
        FaceInfo& f = faceInfos[i];
        f.bLandmarksValid = 1;
        int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        mapRotatedPoint(f.rcWork.x, f.rcWork.y, &X0, &Y0, sw, sh, dw, dh, rot);
        mapRotatedPoint(f.rcWork.x + f.rcWork.width, f.rcWork.y + f.rcWork.height, &X1, &Y1, sw, sh, dw, dh, rot);
        f.rcFrame = cv::Rect(std::min(X0, X1), std::min(Y0, Y1), std::abs(X1 - X0), std::abs(Y1 - Y0));
        for (int k = 0; k < kLandmarkPoints; ++k) {
            mapRotatedPoint(f.ptWork.pt[2 * k], f.ptWork.pt[2 * k + 1], &f.ptFrame.pt[2 * k], &f.ptFrame.pt[2 * k + 1],
                            sw, sh, dw, dh, rot);
        }
    }
    return Status::kOk;
}
