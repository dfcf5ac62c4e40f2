// Landmark model helpers of the tests: blobs from files, synthetic models.
#ifndef QRN_TEST_LANDMARK_SUPPORT_H
#define QRN_TEST_LANDMARK_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "detect/face_records.h"
#include "image/plane_view.h"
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

// The whole model, every stage, as the converter lays it out: inflates the
// zlib streams of blobs.packed into out (kUnpackedModelBytes bytes) and
// fills model's views over out and blobs.thresholds.  kOk; kBadArgument for
// a missing blob or buffer, kNoMemory without scratch, kLoadFailed when a
// stream is damaged or the data does not fit out exactly.  The engine keeps
// only the fitted stages (unpackFittedLandmarkModel).
Status unpackLandmarkModel(const LandmarkBlobs& blobs, uint8_t* out, LandmarkModel* model);

// The landmark stage on one record: the fit of face.rcWork stored in face
// (storeLandmarkFit).  fitLandmarks' answer.
int fitFaceRecord(const ConstPlaneView& grey, FaceInfo& face, const LandmarkModel& model);

// Packs an unpacked model (kUnpackedModelBytes) into 1 MiB zlib streams
// (fast compression, so the headers differ from the shipped blob's).
std::vector<uint8_t> packModel(const std::vector<uint8_t>& unpacked);

#endif
