// Face records: tracking slots, per-face landmark records and the mapping of
// points between the working image and the frame.
#ifndef QRN_DETECT_FACE_RECORDS_H
#define QRN_DETECT_FACE_RECORDS_H

#include <stdint.h>

#include <opencv2/core/types.hpp>
#include <vector>

#include "common/status.h"

#include "image/fb_image.h"
#include "landmark/landmark_model.h"

constexpr int kMaxTrackedFaces = 10;
constexpr int kHoldFrames = 30;
constexpr int kFullStrength = 10;

struct TrackedFace {
    int32_t bActive;
    int32_t holdFrames;
    int32_t strength;  // 0..10
    cv::Rect rc;       // smoothed face, working-image pixels
};

struct FaceInfo {
    cv::Rect rcWork;        // working-image pixels
    LandmarkShape ptWork;   // landmarks, working-image pixels
    cv::Rect rcFrame;       // frame pixels, top-left corner
    LandmarkShape ptFrame;  // landmarks, frame pixels (may lie outside the frame)
    uint8_t bLandmarksValid;
    int32_t* eyeWarpMap[2];
};

// Stores a landmark fit of face.rcWork (working-image pixels) in the face's
// record: the first fit of the record as it is, a later one blended with
// the landmarks it holds (blendLandmarks, landmark/landmark_fit.h), and
// marks them valid.
void storeLandmarkFit(FaceInfo& face, const LandmarkShape& fit);

// A stage level scaled by a tracking strength (0..10): level times
// strength / 10 in single precision, plus 0.5, truncated.  The preview fades
// of every effect stage, reshaping and retouching alike.
int scaleLevelByStrength(int level, int strength);

// The part of a W x H image around faces, enlarged by fx, fy about the union
// box and with even corners; the whole image when faces is empty.
cv::Rect getSearchRegion(const std::vector<cv::Rect>& faces, int width, int height, float factorX,
                         float factorY);

// Maps (x, y) of a srcWidth x srcHeight source image into (*outX, *outY) of a
// dstWidth x dstHeight destination image of which the source is the copy
// scaled and rotated clockwise by rot, rounded to the nearest pixel (halves
// away from zero, for negative results too).  Writes nothing for a rotation
// other than 0, 90, 180, 270.
void mapRotatedPoint(int x, int y, int* outX, int* outY, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                     int rot);

// Maps rcWork and ptWork of the first n records into rcFrame and ptFrame.
// Frame coordinates span its width and height (the row padding is no part
// of the picture).  kBadArgument for a missing argument.
Status mapFaceInfoToFrame(const FbImage* frame, const FbImage* work, FaceInfo* faceInfos, int n);

#endif
