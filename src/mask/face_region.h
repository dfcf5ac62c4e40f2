// Face outlines, less the eyes, drawn from the landmarks at mask resolution.
#ifndef QRN_MASK_FACE_REGION_H
#define QRN_MASK_FACE_REGION_H

#include <stdint.h>

#include <opencv2/core.hpp>

#include "image/plane_view.h"
#include "landmark/landmark_model.h"

constexpr int kMaxPolygonPoints = 68;

struct MaskPolygon {
    int32_t count;
    cv::Point points[kMaxPolygonPoints];
};

struct FacePolygons {
    MaskPolygon faceOutline;  // jaw P0..P16, then forehead points F1 (beyond P24) and F2 (beyond P19)
    MaskPolygon eyeA;         // P36..P41
    MaskPolygon eyeB;         // P42..P47
};

// The polygons of one face from its 68 landmarks in mask pixels (x, y
// interleaved).  For rotation 90 or 270 the face's vertical axis runs along
// x, and the forehead points are moved along x; otherwise along y.
void buildFacePolygons(const int32_t* points, int rotation, FacePolygons* out);

// Fills polygon with value into the matrix.  Points at or beyond the right
// or bottom edge are moved onto it; the fill is clipped to the matrix on
// every side.
void fillPolygon(const PlaneView& matrix, const MaskPolygon& polygon, int value);

// Landmarks from a W x H frame to a cols x rows matrix: each coordinate
// times cols / W (or rows / H) in single precision, truncated toward zero.
void scaleLandmarksToMask(int W, int H, int cols, int rows, const LandmarkShape& landmarks,
                          int32_t scaled[kLandmarkCoords]);

// Scales one face's landmarks from a W x H frame to the matrix, fills its
// outline with 255 and then both eyes with 0.
void rasteriseFaceRegion(const PlaneView& matrix, const LandmarkShape& landmarks, int W, int H, int rotation);

#endif
