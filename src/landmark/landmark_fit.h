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

// The similarity that carries mean-shape offsets into the frame of shape:
// transform (4 floats) and its scale.
void alignToMean(const int32_t* shape, const int32_t* meanShape, float transform[4], float* scale);

// Samples the stage's 500 features of the grey image around shape.
void sampleFeatures(const ConstPlaneView& grey, const LandmarkBox& box,
                    const int32_t* anchors, const int32_t* offsets, const float transform[4], float scale,
                    const int32_t* shape, int32_t* features);

#endif
