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
struct KeptRange {
    size_t from;  // offset in the unpacked model
    size_t to;    // offset in the fitted model
    size_t bytes;
};
const KeptRange kKept[] = {
    {kNodeFeatureAOffset, kFittedNodeFeatureAOffset, kFittedNodeTableBytes},
    {kNodeFeatureBOffset, kFittedNodeFeatureBOffset, kFittedNodeTableBytes},
    {kAnchorLandmarkOffset, kFittedAnchorLandmarkOffset, kFittedAnchorBytes},
    {kMeanShapeOffset, kFittedMeanShapeOffset, kMeanShapeBytes},
    {kLeafDeltaOffset, kFittedLeafDeltaOffset, kFittedLeafBytes},
    {kAnchorOffsetOffset, kFittedAnchorOffsetOffset, kFittedOffsetBytes},
};

// Copies the kept bytes of chunk (the unpacked model's bytes at offset
// at .. at + n) into out.  Not inlined: inlined, GCC's bounds warning takes
// the table sizes for copies out of the 1 MiB chunk.
__attribute__((noinline)) void keepChunk(const uint8_t* chunk, size_t at, size_t n, uint8_t* out) {
    for (const KeptRange& r : kKept) {
        const size_t lo = std::max(at, r.from), hi = std::min(at + n, r.from + r.bytes);
        if (lo < hi) memcpy(out + r.to + (lo - r.from), chunk + (lo - at), hi - lo);
    }
}

bool fittedIndicesValid(const uint8_t* out) {
    const int32_t* fa = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureAOffset);
    const int32_t* fb = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureBOffset);
    const int32_t* anchors = reinterpret_cast<const int32_t*>(out + kFittedAnchorLandmarkOffset);
    for (size_t i = 0; i < kFittedNodeTableBytes / 4; ++i) {
        if (fa[i] < 0 || fa[i] >= kFeaturesPerStage || fb[i] < 0 || fb[i] >= kFeaturesPerStage) return false;
    }
    for (size_t i = 0; i < kFittedAnchorBytes / 4; ++i) {
        if (anchors[i] < 0 || anchors[i] >= kLandmarkPoints) return false;
    }
    return true;
}

// Inflates the streams through chunk, handing each filled piece to keepChunk.
int inflateKept(const LandmarkBlobs& blobs, uint8_t* chunk, size_t chunkBytes, uint8_t* out) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return -1;
    const uint8_t* in = blobs.packed;
    size_t remaining = blobs.packedBytes;
    size_t written = 0;
    int result = 0;
    while (remaining > 0 && result == 0) {
        if (inflateReset(&zs) != Z_OK) {
            result = -1;
            break;
        }
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = (uInt)remaining;
        int rc = Z_OK;
        while (rc == Z_OK) {
            // One byte more room than the model has left, so that a stream
            // ending exactly at the model's end can finish: a blob that
            // inflates to more fails below.
            if (written > kUnpackedModelBytes) {
                result = -1;
                break;
            }
            const size_t room = std::min(chunkBytes, kUnpackedModelBytes - written + 1);
            zs.next_out = chunk;
            zs.avail_out = (uInt)room;
            rc = inflate(&zs, Z_NO_FLUSH);
            const size_t produced = room - zs.avail_out;
            keepChunk(chunk, written, produced, out);
            written += produced;
            if (rc == Z_BUF_ERROR && produced > 0) rc = Z_OK;  // the chunk was full
            if (rc != Z_OK && rc != Z_STREAM_END) result = -1;
        }
        const size_t used = remaining - zs.avail_in;
        in += used;
        remaining -= used;
    }
    inflateEnd(&zs);
    return (result == 0 && written == kUnpackedModelBytes) ? 0 : -1;
}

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

int unpackFittedLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model) {
    if (blobs.packed == nullptr || blobs.thresholds == nullptr || out == nullptr || model == nullptr) return -1;
    uint8_t* chunk = (uint8_t*)malloc(kModelStreamBytes);
    if (chunk == nullptr) return -1;
    int rc = inflateKept(blobs, chunk, kModelStreamBytes, out);
    free(chunk);
    if (rc != 0 || !fittedIndicesValid(out)) return -1;
    model->meanShape = reinterpret_cast<const int32_t*>(out + kFittedMeanShapeOffset);
    model->nodeFeatureA = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureAOffset);
    model->nodeFeatureB = reinterpret_cast<const int32_t*>(out + kFittedNodeFeatureBOffset);
    model->nodeThreshold = blobs.thresholds;  // the first stages lead the table
    model->leafDelta = reinterpret_cast<const int32_t*>(out + kFittedLeafDeltaOffset);
    model->anchorLandmark = reinterpret_cast<const int32_t*>(out + kFittedAnchorLandmarkOffset);
    model->anchorOffset = reinterpret_cast<const int32_t*>(out + kFittedAnchorOffsetOffset);
    return 0;
}

int acquireSharedLandmarkModel(const LandmarkBlobs& blobs, uint8_t** data, LandmarkModel* model) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (SharedModel& m : reg.models) {
        if (sameBlobs(m, blobs)) {
            ++m.holders;
            *data = m.data;
            *model = m.model;
            return 0;
        }
    }
    // Unpacked under the lock: engines created meanwhile wait for this one.
    SharedModel m{blobs.packed, blobs.packedBytes, blobs.thresholds, allocateFittedBuffer(), LandmarkModel(), 1};
    if (m.data == nullptr) return 2;
    if (unpackFittedLandmarkModel(blobs, m.data, &m.model) != 0) {
        free(m.data);
        return 100;
    }
    reg.models.push_back(m);
    *data = m.data;
    *model = m.model;
    return 0;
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
