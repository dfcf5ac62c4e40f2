// The embedded 68-point landmark model: sizes, layout and read-only views.
#ifndef QRN_LANDMARK_LANDMARK_MODEL_H
#define QRN_LANDMARK_LANDMARK_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "common/status.h"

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

// A table kept from the unpacked model: bytes at offset from of the
// unpacked model land at offset to of the output.
struct KeptRange {
    size_t from;
    size_t to;
    size_t bytes;
};

// Inflates every stream of blobs.packed one chunk (chunkBytes of scratch) at
// a time and copies the bytes of each kept range into out.  kOk when the
// streams inflate to exactly kUnpackedModelBytes, else kLoadFailed.
Status inflateModelStreams(const LandmarkBlobs& blobs, uint8_t* chunk, size_t chunkBytes, const KeptRange* kept,
                        size_t keptCount, uint8_t* out);

// Every index the tree walk follows stays inside its table: nodes entries
// of the two feature tables, anchors entries of the anchor table.
bool modelIndicesValid(const int32_t* featureA, const int32_t* featureB, size_t nodes, const int32_t* anchors,
                       size_t anchorCount);

// The part of the model the fit reads: the tables of the first
// kFittedStages stages, each laid out as in the unpacked model (stage-major,
// so the fit indexes them the same way), one after the other.
constexpr size_t kFittedNodeTableBytes = (size_t)kFittedStages * kTreesPerStage * kNodesPerTree * 4;
constexpr size_t kFittedAnchorBytes = (size_t)kFittedStages * kFeaturesPerStage * 4;
constexpr size_t kMeanShapeBytes = (size_t)kLandmarkCoords * 4;
constexpr size_t kFittedLeafBytes = (size_t)kFittedStages * kTreesPerStage * kLeavesPerTree * kLandmarkCoords * 4;
constexpr size_t kFittedOffsetBytes = (size_t)kFittedStages * kFeaturesPerStage * 2 * 4;
constexpr size_t kFittedNodeFeatureAOffset = 0;
constexpr size_t kFittedNodeFeatureBOffset = kFittedNodeFeatureAOffset + kFittedNodeTableBytes;
constexpr size_t kFittedAnchorLandmarkOffset = kFittedNodeFeatureBOffset + kFittedNodeTableBytes;
constexpr size_t kFittedMeanShapeOffset = kFittedAnchorLandmarkOffset + kFittedAnchorBytes;
constexpr size_t kFittedLeafDeltaOffset = kFittedMeanShapeOffset + kMeanShapeBytes;
constexpr size_t kFittedAnchorOffsetOffset = kFittedLeafDeltaOffset + kFittedLeafBytes;
constexpr size_t kFittedModelBytes = kFittedAnchorOffsetOffset + kFittedOffsetBytes;  // 13,254,544

// Inflates every stream of blobs.packed (the whole model is checked: it must
// inflate to exactly kUnpackedModelBytes) but keeps only the fitted stages,
// in out (kFittedModelBytes bytes); fills model's views over out and
// blobs.thresholds.  kOk; kBadArgument for a missing blob or buffer,
// kNoMemory without scratch, kLoadFailed when a stream is damaged or the
// data does not fit exactly.
Status unpackFittedLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model);

// The engines of one process share one read-only fitted model per blob:
// the first acquire unpacks it, the last release frees it; safe from any
// thread.  acquire returns kOk with *data and *model set, kNoMemory when
// the model's buffer cannot be had, kLoadFailed when the blob does not
// unpack (nothing is held then).
Status acquireSharedLandmarkModel(const LandmarkBlobs& blobs, uint8_t** data, LandmarkModel* model);
// Gives up one hold on the model at data (null: nothing).
void releaseSharedLandmarkModel(const uint8_t* data);
// Engines holding the model of blobs (for tests).
int sharedLandmarkModelHolders(const LandmarkBlobs& blobs);

#endif
