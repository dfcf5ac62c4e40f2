// The fitted stages of the landmark model, unpacked once and shared by the
// engines of the process.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "landmark/landmark_model.h"

namespace {

// Where each kept table lies in the unpacked model and in the fitted one.
const KeptRange kKept[] = {
    {kNodeFeatureAOffset, kFittedNodeFeatureAOffset, kFittedNodeTableBytes},
    {kNodeFeatureBOffset, kFittedNodeFeatureBOffset, kFittedNodeTableBytes},
    {kAnchorLandmarkOffset, kFittedAnchorLandmarkOffset, kFittedAnchorBytes},
    {kMeanShapeOffset, kFittedMeanShapeOffset, kMeanShapeBytes},
    {kLeafDeltaOffset, kFittedLeafDeltaOffset, kFittedLeafBytes},
    {kAnchorOffsetOffset, kFittedAnchorOffsetOffset, kFittedOffsetBytes},
};

uint8_t* allocateFittedBuffer() {
    // The fit reads leaves all over the table: on 2 MiB pages (where the
    // system grants them) it does not stall on address translation.
    constexpr size_t kHugePage = 2u << 20;
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, kFittedModelBytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, kFittedModelBytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return (uint8_t*)p;
}

struct SharedModel {
    const uint8_t* packed;
    size_t packedBytes;
    const float* thresholds;
    uint8_t* data;
    LandmarkModel model;
    int holders;
};

// The process's shared models (in practice one: the embedded blob).  Never
// destroyed, so an engine torn down during exit still finds it.
struct Registry {
    std::mutex mutex;
    std::vector<SharedModel> models;
};
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

bool sameBlobs(const SharedModel& m, const LandmarkBlobs& b) {
    return m.packed == b.packed && m.packedBytes == b.packedBytes && m.thresholds == b.thresholds;
}

}  // namespace

Status unpackFittedLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model) {
    if (blobs.packed == nullptr || blobs.thresholds == nullptr || out == nullptr || model == nullptr)
        return Status::kBadArgument;
    uint8_t* chunk = (uint8_t*)malloc(kModelStreamBytes);
    if (chunk == nullptr) return Status::kNoMemory;
    const Status rc = inflateModelStreams(blobs, chunk, kModelStreamBytes, kKept, sizeof kKept / sizeof kKept[0], out);
    free(chunk);
    if (!ok(rc) || !modelIndicesValid(reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureAOffset),
                                      reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureBOffset),
                                      kFittedNodeTableBytes / 4,
                                      reinterpret_cast<const int32_t*>(out + kFittedAnchorLandmarkOffset),
                                      kFittedAnchorBytes / 4))
        return Status::kLoadFailed;
    model->meanShape = reinterpret_cast<const int32_t*>(out + kFittedMeanShapeOffset);
    model->nodeFeatureA = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureAOffset);
    model->nodeFeatureB = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureBOffset);
    model->nodeThreshold = blobs.thresholds;  // the first stages lead the table
    model->leafDelta = reinterpret_cast<const int32_t*>(out + kFittedLeafDeltaOffset);
    model->anchorLandmark = reinterpret_cast<const int32_t*>(out + kFittedAnchorLandmarkOffset);
    model->anchorOffset = reinterpret_cast<const int32_t*>(out + kFittedAnchorOffsetOffset);
    return Status::kOk;
}

Status acquireSharedLandmarkModel(const LandmarkBlobs& blobs, uint8_t** data, LandmarkModel* model) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (SharedModel& m : reg.models) {
        if (sameBlobs(m, blobs)) {
            ++m.holders;
            *data = m.data;
            *model = m.model;
            return Status::kOk;
        }
    }
    // Unpacked under the lock: engines created meanwhile wait for this one.
    SharedModel m{blobs.packed, blobs.packedBytes, blobs.thresholds, allocateFittedBuffer(), LandmarkModel(), 1};
    if (m.data == nullptr) return Status::kNoMemory;
    if (!ok(unpackFittedLandmarkModel(blobs, m.data, &m.model))) {
        free(m.data);
        return Status::kLoadFailed;
    }
    reg.models.push_back(m);
    *data = m.data;
    *model = m.model;
    return Status::kOk;
}

void releaseSharedLandmarkModel(const uint8_t* data) {
    if (data == nullptr) return;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (size_t i = 0; i < reg.models.size(); ++i) {
        if (reg.models[i].data != data) continue;
        if (--reg.models[i].holders == 0) {
            free(reg.models[i].data);
            reg.models.erase(reg.models.begin() + (long)i);
        }
        return;
    }
}

int sharedLandmarkModelHolders(const LandmarkBlobs& blobs) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const SharedModel& m : reg.models)
        if (sameBlobs(m, blobs)) return m.holders;
    return 0;
}
