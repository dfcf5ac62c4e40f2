// The embedded 68-point landmark model: sizes, layout and read-only views.
#ifndef QRN_LANDMARK_LANDMARK_MODEL_H
#define QRN_LANDMARK_LANDMARK_MODEL_H

#include <stddef.h>
#include <stdint.h>

constexpr int kLandmarkPoints = 68;
constexpr int kLandmarkCoords = 2 * kLandmarkPoints;  // 136
constexpr int kModelStages = 15;
constexpr int kTreesPerStage = 500;
constexpr int kNodesPerTree = 15;
constexpr int kLeavesPerTree = 16;
constexpr int kFeaturesPerStage = 500;
constexpr int kFittedStages = 3;

// Byte offsets of the tables inside the unpacked model.
constexpr size_t kNodeFeatureAOffset = 0;
constexpr size_t kNodeFeatureBOffset = 450000;
constexpr size_t kAnchorLandmarkOffset = 900000;
constexpr size_t kMeanShapeOffset = 930000;
constexpr size_t kLeafDeltaOffset = 930544;
constexpr size_t kAnchorOffsetOffset = 66210544;
constexpr size_t kUnpackedModelBytes = 66270544;
constexpr size_t kThresholdTableBytes = 450000;
constexpr size_t kModelStreamBytes = 1048576;  // every stream but the last inflates to this

// 68 points, x and y interleaved.
struct LandmarkShape {
    int32_t pt[kLandmarkCoords];
};

// Views into the unpacked model and the threshold table; they own nothing.
struct LandmarkModel {
    const int32_t* meanShape;
    const int32_t* nodeFeatureA;
    const int32_t* nodeFeatureB;
    const float* nodeThreshold;
    const int32_t* leafDelta;
    const int32_t* anchorLandmark;
    const int32_t* anchorOffset;
};

// The two blobs carried in the library.
struct LandmarkBlobs {
    const float* thresholds;  // kThresholdTableBytes bytes
    const uint8_t* packed;    // zlib streams
    size_t packedBytes;
};
LandmarkBlobs embeddedLandmarkBlobs();

// Inflates the zlib streams of blobs.packed into out (kUnpackedModelBytes
// bytes) and fills model's views over out and blobs.thresholds.  Returns 0,
// or -1 when a stream is damaged or the data does not fit out exactly.
int unpackLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model);

#endif
