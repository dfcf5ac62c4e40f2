/*
 * Converts landmark models between packed and unpacked form and fits faces with them. Packed data
 * is a run of zlib streams laid end to end: one function cuts an unpacked model into such streams,
 * another walks them to record their sizes, and a third inflates them into the caller's buffer,
 * checks the indices and points the model's views there. That buffer and the threshold blob must
 * therefore outlive the model.
 */
#include "support/landmark_support.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "landmark/landmark_fit.h"

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends to streams as it goes, so after a false result the entries of the streams before the
// damaged one remain.
bool listStreams(const uint8_t* data, size_t size, std::vector<StreamInfo>& streams) {
    std::vector<uint8_t> sink(1 << 16);
    size_t offset = 0;
    while (offset < size) {
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        if (inflateInit(&zs) != Z_OK) return false;
        zs.next_in = const_cast<Bytef*>(data + offset);
        // Offers all remaining input; inflate stops at the end of its own stream, and what is left
        // in avail_in tells where the next one starts.
        zs.avail_in = (uInt)(size - offset);
        size_t produced = 0;
        int rc;
        do {
            zs.next_out = sink.data();
            zs.avail_out = (uInt)sink.size();
            rc = inflate(&zs, Z_NO_FLUSH);
            produced += sink.size() - zs.avail_out;
        } while (rc == Z_OK);
        size_t used = (size - offset) - zs.avail_in;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return false;
        streams.push_back(StreamInfo{{data[offset], data[offset + 1]}, used, produced});
        offset += used;
    }
    return true;
}

std::vector<uint8_t> packModel(const std::vector<uint8_t>& unpacked) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < unpacked.size(); at += kModelStreamBytes) {
        uLong n = (uLong)std::min(kModelStreamBytes, unpacked.size() - at);
        std::vector<uint8_t> chunk(compressBound(n));
        // Holds the room available on entry to compress2 and the compressed size afterwards; only
        // that many bytes are appended.
        uLongf chunkBytes = chunk.size();
        compress2(chunk.data(), &chunkBytes, unpacked.data() + at, n, 1);  // fast; any level unpacks
        out.insert(out.end(), chunk.begin(), chunk.begin() + chunkBytes);
    }
    return out;
}

Status unpackLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model) {
    if (blobs.packed == nullptr || blobs.thresholds == nullptr || out == nullptr || model == nullptr)
        return Status::kBadArgument;
    uint8_t* chunk = (uint8_t*)malloc(kModelStreamBytes);
    if (chunk == nullptr) return Status::kNoMemory;
    const KeptRange all = {0, 0, kUnpackedModelBytes};
    const Status rc = inflateModelStreams(blobs, chunk, kModelStreamBytes, &all, 1, out);
    free(chunk);
    const size_t nodes = (size_t)kModelStages * kTreesPerStage * kNodesPerTree;
    // The indices are checked before any view is set, so on failure model is untouched, although
    // out may already have been written.
    if (!ok(rc) || !modelIndicesValid(reinterpret_cast<const int32_t*>(out + kNodeFeatureAOffset),
                                      reinterpret_cast<const int32_t*>(out + kNodeFeatureBOffset), nodes,
                                      reinterpret_cast<const int32_t*>(out + kAnchorLandmarkOffset),
                                      (size_t)kModelStages * kFeaturesPerStage))
        return Status::kLoadFailed;

    model->meanShape = reinterpret_cast<const int32_t*>(out + kMeanShapeOffset);
    model->nodeFeatureA = reinterpret_cast<const int32_t*>(out + kNodeFeatureAOffset);
    model->nodeFeatureB = reinterpret_cast<const int32_t*>(out + kNodeFeatureBOffset);
    // The thresholds come from their own blob and are not part of the inflated data.
    model->nodeThreshold = blobs.thresholds;
    model->leafDelta = reinterpret_cast<const int32_t*>(out + kLeafDeltaOffset);
    model->anchorLandmark = reinterpret_cast<const int32_t*>(out + kAnchorLandmarkOffset);
    model->anchorOffset = reinterpret_cast<const int32_t*>(out + kAnchorOffsetOffset);
    return Status::kOk;
}

int fitFaceRecord(const ConstPlaneView& grey, FaceInfo& face, const LandmarkModel& model) {
    LandmarkShape fit;
    const int rc = fitLandmarks(grey, face.rcWork, &fit, model);
    // A failed fit leaves the record as it was.
    if (rc == 0) storeLandmarkFit(face, fit);
    return rc;
}
