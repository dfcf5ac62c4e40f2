// Unpacking the embedded landmark model once per engine.
#include "landmark/landmark_model.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <zlib.h>

#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

extern "C" {
// The threshold table is little-endian float32 data, 64-byte aligned.
extern const float qrn_landmark_thresholds[];
extern const uint8_t qrn_landmark_model[];
extern const uint64_t qrn_landmark_model_bytes;
}

LandmarkBlobs embeddedLandmarkBlobs() {
    return LandmarkBlobs{qrn_landmark_thresholds, qrn_landmark_model, (size_t)qrn_landmark_model_bytes};
}

namespace {

// Every index the tree walk follows must stay inside its table.
bool indicesValid(const uint8_t* out) {
    const int32_t* fa = reinterpret_cast<const int32_t*>(out + kNodeFeatureAOffset);
    const int32_t* fb = reinterpret_cast<const int32_t*>(out + kNodeFeatureBOffset);
    const int32_t* anchors = reinterpret_cast<const int32_t*>(out + kAnchorLandmarkOffset);
    const size_t nodes = (size_t)kModelStages * kTreesPerStage * kNodesPerTree;
    for (size_t i = 0; i < nodes; ++i) {
        if (fa[i] < 0 || fa[i] >= kFeaturesPerStage || fb[i] < 0 || fb[i] >= kFeaturesPerStage) return false;
    }
    for (size_t i = 0; i < (size_t)kModelStages * kFeaturesPerStage; ++i) {
        if (anchors[i] < 0 || anchors[i] >= kLandmarkPoints) return false;
    }
    return true;
}

}  // namespace

int unpackLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model) {
    if (blobs.packed == nullptr || blobs.thresholds == nullptr || out == nullptr || model == nullptr) return -1;
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return -1;

    const uint8_t* in = blobs.packed;
    size_t remaining = blobs.packedBytes;
    size_t written = 0;
    int result = 0;
    while (remaining > 0) {
        if (inflateReset(&zs) != Z_OK) {
            result = -1;
            break;
        }
        // zlib counts in 32-bit units; the blob and the model are far smaller.
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = (uInt)remaining;
        zs.next_out = out + written;
        zs.avail_out = (uInt)(kUnpackedModelBytes - written);
        int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END) {
            result = -1;  // damaged stream, or more data than the model holds
            break;
        }
        size_t used = remaining - zs.avail_in;
        in += used;
        remaining -= used;
        written = kUnpackedModelBytes - zs.avail_out;
    }
    inflateEnd(&zs);
    if (result != 0 || written != kUnpackedModelBytes || !indicesValid(out)) return -1;

    model->meanShape = reinterpret_cast<const int32_t*>(out + kMeanShapeOffset);
    model->nodeFeatureA = reinterpret_cast<const int32_t*>(out + kNodeFeatureAOffset);
    model->nodeFeatureB = reinterpret_cast<const int32_t*>(out + kNodeFeatureBOffset);
    model->nodeThreshold = blobs.thresholds;
    model->leafDelta = reinterpret_cast<const int32_t*>(out + kLeafDeltaOffset);
    model->anchorLandmark = reinterpret_cast<const int32_t*>(out + kAnchorLandmarkOffset);
    model->anchorOffset = reinterpret_cast<const int32_t*>(out + kAnchorOffsetOffset);
    return 0;
}

int CFaceBeautyEngine::InitLandMarkInfo() { return InitLandMarkInfo(embeddedLandmarkBlobs()); }

int CFaceBeautyEngine::InitLandMarkInfo(const LandmarkBlobs& blobs) {
    releaseSharedLandmarkModel(m_pLandmarkData);
    m_pLandmarkData = nullptr;
    m_landmarkModel = LandmarkModel();
    const int rc = acquireSharedLandmarkModel(blobs, &m_pLandmarkData, &m_landmarkModel);
    if (rc == 2) {
        QRN_LOGE("%s-%d:malloc failed \n", "InitLandMarkInfo", 1619);
    } else if (rc != 0) {
        QRN_LOGE("%s-%d:Load shape data failed \n", "InitLandMarkInfo", 1631);
    }
    return rc;
}
