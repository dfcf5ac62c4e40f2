#include "mask/face_region.h"

#include <math.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

// Landmarks of faces cut by the frame edge lie outside it; these bounds keep
// every coordinate and the sums below far from int overflow.
constexpr int32_t kCoordLimit = 1 << 28;

int32_t clampCoord(int64_t v) { return (int32_t)std::min<int64_t>(std::max<int64_t>(v, -kCoordLimit), kCoordLimit); }

int32_t scaleCoord(int32_t v, float s) {
    const float f = (float)v * s;
    if (!(f > -(float)kCoordLimit)) return -kCoordLimit;
    if (!(f < (float)kCoordLimit)) return kCoordLimit;
    return (int32_t)f;  // truncated toward zero
}

// Sutherland-Hodgman clip of a closed polygon to the half-plane
// coordinate axis >= limit; out holds up to 2 * n points.  Returns the count.
int clipBelow(const cv::Point* in, int n, int axis, int limit, cv::Point* out) {
    auto coord = [axis](const cv::Point& p) { return axis == 0 ? p.x : p.y; };
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const cv::Point& a = in[i];
        const cv::Point& b = in[(i + 1) % n];
        const bool aIn = coord(a) >= limit, bIn = coord(b) >= limit;
        if (aIn) out[m++] = a;
        if (aIn != bIn) {
            const double t = (double)(limit - coord(a)) / (double)(coord(b) - coord(a));
            const double other = axis == 0 ? a.y + t * (b.y - a.y) : a.x + t * (b.x - a.x);
            const int o = (int)lround(other);
            out[m++] = axis == 0 ? cv::Point(limit, o) : cv::Point(o, limit);
        }
    }
    return m;
}

void setPolygon(MaskPolygon& polygon, const int32_t* points, int first, int last) {
    polygon.count = 0;
    for (int i = first; i <= last; ++i)
        polygon.points[polygon.count++] = cv::Point(clampCoord(points[2 * i]), clampCoord(points[2 * i + 1]));
}

}  // namespace

void buildFacePolygons(const int32_t* p, int rotation, FacePolygons* out) {
    auto X = [p](int i) { return (int64_t)clampCoord(p[2 * i]); };
    auto Y = [p](int i) { return (int64_t)clampCoord(p[2 * i + 1]); };
    cv::Point f1, f2;
    if (rotation == 90 || rotation == 270) {
        f1 = cv::Point(clampCoord(X(24) - (X(8) - X(24)) / 5), clampCoord((Y(16) + Y(26)) / 2));
        f2 = cv::Point(clampCoord(X(19) - (X(8) - X(19)) / 5), clampCoord((Y(0) + Y(17)) / 2));
    } else {
        f1 = cv::Point(clampCoord((X(16) + X(26)) / 2), clampCoord(Y(24) - (Y(8) - Y(24)) / 5));
        f2 = cv::Point(clampCoord((X(0) + X(17)) / 2), clampCoord(Y(19) - (Y(8) - Y(19)) / 5));
    }
    for (cv::Point* f : {&f1, &f2}) {
        f->x = std::max(f->x, 0);
        f->y = std::max(f->y, 0);
    }
    setPolygon(out->faceOutline, p, 0, 16);
    out->faceOutline.points[out->faceOutline.count++] = f1;
    out->faceOutline.points[out->faceOutline.count++] = f2;
    setPolygon(out->eyeA, p, 36, 41);
    setPolygon(out->eyeB, p, 42, 47);
}

void fillPolygon(const PlaneView& matrix, const MaskPolygon& polygon, int value) {
    const int cols = matrix.width, rows = matrix.height;
    if (matrix.data == nullptr || cols < 1 || rows < 1 || polygon.count < 1) return;
    const int count = std::min(polygon.count, kMaxPolygonPoints);
    cv::Point points[kMaxPolygonPoints];
    for (int i = 0; i < count; ++i) {
        points[i].x = std::min(clampCoord(polygon.points[i].x), cols - 1);
        points[i].y = std::min(clampCoord(polygon.points[i].y), rows - 1);
    }
    // The fill's cost grows with how far points lie outside the matrix, so
    // points far beyond the left or top edge (faces cut by the frame edge
    // with wild landmarks) are first clipped away at a line well outside it;
    // what lies inside the matrix does not change.
    const int far = 4 * std::max(cols, rows) + 64;
    cv::Point clippedX[2 * kMaxPolygonPoints], clipped[4 * kMaxPolygonPoints];
    const int nx = clipBelow(points, count, 0, -far, clippedX);
    const int n = clipBelow(clippedX, nx, 1, -far, clipped);
    if (n < 1) return;
    const cv::Point* contours[1] = {clipped};
    const int counts[1] = {n};
    cv::Mat image(rows, cols, CV_8UC1, matrix.data, (size_t)matrix.stride);
    cv::fillPoly(image, contours, counts, 1, cv::Scalar(value), cv::LINE_8, 0, cv::Point(0, 0));
    }

void scaleLandmarksToMask(int W, int H, int cols, int rows, const LandmarkShape& landmarks,
                          int32_t scaled[kLandmarkCoords]) {
    const float sx = (float)((double)cols / W);
    const float sy = (float)((double)rows / H);
    for (int i = 0; i < kLandmarkCoords; i += 2) {
        scaled[i] = scaleCoord(landmarks.pt[i], sx);
        scaled[i + 1] = scaleCoord(landmarks.pt[i + 1], sy);
    }
}

void rasteriseFaceRegion(const PlaneView& matrix, const LandmarkShape& landmarks, int W, int H, int rotation) {
    const int cols = matrix.width, rows = matrix.height;
    if (W < 1 || H < 1 || cols < 1 || rows < 1) return;
    int32_t scaled[kLandmarkCoords];
    scaleLandmarksToMask(W, H, cols, rows, landmarks, scaled);
    FacePolygons polygons;
    buildFacePolygons(scaled, rotation, &polygons);
    fillPolygon(matrix, polygons.faceOutline, 255);
    fillPolygon(matrix, polygons.eyeB, 0);
    fillPolygon(matrix, polygons.eyeA, 0);
    }
