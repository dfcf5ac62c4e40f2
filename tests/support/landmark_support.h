// Landmark model helpers of the tests: blobs from files, synthetic models.
#ifndef QRN_TEST_LANDMARK_SUPPORT_H
#define QRN_TEST_LANDMARK_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "landmark/landmark_model.h"

// The bytes of a file, or empty.
std::vector<uint8_t> readFileBytes(const std::string& path);

// Sizes of the zlib streams of a packed model and what each inflates to;
// false when a stream does not inflate.
struct StreamInfo {
    uint8_t header[2];
    size_t packedBytes;
    size_t inflatedBytes;
};
bool listStreams(const uint8_t* data, size_t size, std::vector<StreamInfo>& streams);

// Packs an unpacked model (kUnpackedModelBytes) into 1 MiB zlib streams
// (fast compression, so the headers differ from the shipped blob's).
std::vector<uint8_t> packModel(const std::vector<uint8_t>& unpacked);

#endif
