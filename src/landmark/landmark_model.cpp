// Unpacking the embedded landmark model once per engine.
#include "landmark/landmark_model.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>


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

// Copies the kept bytes of chunk (the unpacked model's bytes at offset
// at .. at + n) into out.  Not inlined: inlined, GCC's bounds warning takes
// the table sizes for copies out of the chunk.
__attribute__((noinline)) void keepChunk(const uint8_t* chunk, size_t at, size_t n, const KeptRange* kept,
                                         size_t keptCount, uint8_t* out) {
    for (size_t i = 0; i < keptCount; ++i) {
        const KeptRange& r = kept[i];
        const size_t lo = std::max(at, r.from), hi = std::min(at + n, r.from + r.bytes);
        if (lo < hi) memcpy(out + r.to + (lo - r.from), chunk + (lo - at), hi - lo);
    }
}

}  // namespace

Status inflateModelStreams(const LandmarkBlobs& blobs, uint8_t* chunk, size_t chunkBytes, const KeptRange* kept,
                        size_t keptCount, uint8_t* out) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return Status::kLoadFailed;
    const uint8_t* in = blobs.packed;
    size_t remaining = blobs.packedBytes;
    size_t written = 0;
    int result = 0;
    while (remaining > 0 && result == 0) {
        if (inflateReset(&zs) != Z_OK) {
            result = -1;
            break;
        }
        // zlib counts in 32-bit units; the blob and the model are far smaller.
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
            keepChunk(chunk, written, produced, kept, keptCount, out);
            written += produced;
            if (rc == Z_BUF_ERROR && produced > 0) rc = Z_OK;  // the chunk was full
            if (rc != Z_OK && rc != Z_STREAM_END) result = -1;
        }
        const size_t used = remaining - zs.avail_in;
        in += used;
        remaining -= used;
    }
    inflateEnd(&zs);
    return (result == 0 && written == kUnpackedModelBytes) ? Status::kOk : Status::kLoadFailed;
}

bool modelIndicesValid(const int32_t* fa, const int32_t* fb, size_t nodes, const int32_t* anchors,
                       size_t anchorCount) {
    for (size_t i = 0; i < nodes; ++i) {
        if (fa[i] < 0 || fa[i] >= kFeaturesPerStage || fb[i] < 0 || fb[i] >= kFeaturesPerStage) return false;
    }
    for (size_t i = 0; i < anchorCount; ++i) {
        if (anchors[i] < 0 || anchors[i] >= kLandmarkPoints) return false;
    }
    return true;
}

