// Cascade-of-regression-trees fit of 68 landmarks inside a face box.
#ifndef QRN_LANDMARK_LANDMARK_FIT_H
#define QRN_LANDMARK_LANDMARK_FIT_H

#include <opencv2/core/types.hpp>

#include "image/plane_view.h"
#include "landmark/landmark_model.h"

// A face box: the detected rectangle made 10 % taller.
struct LandmarkBox {
    int32_t x, y, w, h;
};
LandmarkBox landmarkBoxOf(const cv::Rect& rc);

// Fits the landmarks of the face rectangle rc (working-image pixels) on the
// grey image into *shape, in working-image pixels; the stage stores them in
// the face's record (storeLandmarkFit, detect/face_records.h).  Returns 0,
// or -1 without a model or image (shape untouched): the fit's answer is
// fixed as this integer pair, so it is not a Status.
int fitLandmarks(const ConstPlaneView& grey, const cv::Rect& rc, LandmarkShape* shape, const LandmarkModel& model);

// Weights of a new fit against a face's stored points, in 1/256: a still
// face keeps about four fifths of its stored points (steady landmarks), a
// moving one follows its fit (no lag behind the face).  The shift that
// decides is the eye centre's (the mean of points 36-47) from the stored
// points to the fit, in 1/1024 of the face box width: up to kStillShift
// (2.1 %) the weight is kStillFitWeight, from kMovingShift (6.25 %) on it is
// full, in between it grows linearly (rounded to the nearest).
constexpr int32_t kFullFitWeight = 256;
constexpr int32_t kStillFitWeight = 51;
constexpr int32_t kStillShift = 22;
constexpr int32_t kMovingShift = 64;
constexpr int kFirstEyePoint = 36;
constexpr int kEyePoints = 12;
int32_t landmarkFitWeight(const int32_t* stored, const int32_t* fit, int32_t boxWidth);

// stored[c] += weight * (fit[c] - stored[c]) / 256 for the 136 coordinates,
// rounded to the nearest (halves away from zero, so no direction is
// favoured), with the weight of landmarkFitWeight.
void blendLandmarks(int32_t* stored, const int32_t* fit, int32_t boxWidth);

// The similarity that carries mean-shape offsets into the frame of shape:
// transform (4 floats) and its scale.
void alignToMean(const int32_t* shape, const int32_t* meanShape, float transform[4], float* scale);

// Samples the stage's 500 features of the grey image around shape.
void sampleFeatures(const ConstPlaneView& grey, const LandmarkBox& box,
                    const int32_t* anchors, const int32_t* offsets, const float transform[4], float scale,
                    const int32_t* shape, int32_t* features);

#endif
