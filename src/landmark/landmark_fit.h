// Cascade-of-regression-trees fit of 68 landmarks inside a face box.
#ifndef QRN_LANDMARK_LANDMARK_FIT_H
#define QRN_LANDMARK_LANDMARK_FIT_H

#include "detect/face_records.h"
#include "image/plane_view.h"
#include "landmark/landmark_model.h"

// A face box: the detected rectangle made 10 % taller.
struct LandmarkBox {
    int32_t x, y, w, h;
};
LandmarkBox landmarkBoxOf(const cv::Rect& rc);

// Fits face.rcWork's landmarks on the grey image into face.ptWork, blended 4:1 with the previous fit when
// face.bLandmarksValid is set.  Returns 0, or -1 without a model: the
// fit's answer is fixed as this integer pair (the stage does not examine
// it), so it is not a Status.
int fitLandmarks(const ConstPlaneView& grey, FaceInfo& face, const LandmarkModel& model);

// The similarity that carries mean-shape offsets into the frame of shape:
// transform (4 floats) and its scale.
void alignToMean(const int32_t* shape, const int32_t* meanShape, float transform[4], float* scale);

// Samples the stage's 500 features of the grey image around shape.
void sampleFeatures(const ConstPlaneView& grey, const LandmarkBox& box,
                    const int32_t* anchors, const int32_t* offsets, const float transform[4], float scale,
                    const int32_t* shape, int32_t* features);

#endif
