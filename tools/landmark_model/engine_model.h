// Mapping of the dlib model onto the engine's fixed-point landmark model and
// the two blobs the engine embeds.
#pragma once

#include "source_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qrn_tool {

// Unpacked engine model: every element a little-endian int32.
constexpr size_t kFeatureAOffset = 0;
constexpr size_t kFeatureBOffset = 450000;
constexpr size_t kAnchorOffset = 900000;
constexpr size_t kMeanShapeOffset = 930000;
constexpr size_t kLeafOffset = 930544;
constexpr size_t kFeatureOffsetOffset = 66210544;
constexpr size_t kUnpackedBytes = 66270544;
constexpr size_t kThresholdBytes = 450000;  // [15][500][15] float32
constexpr size_t kChunkBytes = 1u << 20;    // one zlib stream per MiB
constexpr int kChunkCount = 64;

constexpr int32_t kUnit = 4096;      // engine coordinates: 1/4096 of the face box
constexpr double kBoxHeight = 1.1;   // engine box height / detector box height

// u = 4096 (ax + sx s), v = 4096 (ay + sy t) / 1.1 for a dlib unit-square
// point (s, t) relative to the Haar detector box.
struct Calibration {
  double ax, ay, sx, sy;
};

// Fitted with `qrn_landmark_convert fit` on 41 faces of the shared test
// photos (haarcascade_frontalface_alt2, see README.md).
constexpr Calibration kDefaultCalibration = {0.046480, 0.110073, 0.877607, 0.863544};

enum class Mapping {
  kReference,   // v = trunc(4096 t): dlib's unit square laid on the engine box
  kCalibrated,  // the affine map above, rounded to nearest
};

struct EngineModel {
  std::vector<float> thresholds;   // [15][500][15]
  std::vector<uint8_t> unpacked;   // kUnpackedBytes
};

EngineModel map_model(const SourceModel& src, Mapping mapping, const Calibration& cal);

// Prints the ranges of the mapped coordinates.
void print_summary(const EngineModel& model);

// Writes DIR/landmark_thresholds.bin and DIR/landmark_model.zbin.
void write_blobs(const EngineModel& model, const std::string& dir);

// Reads both blobs back from DIR and checks their framing (64 level-9 zlib
// streams of 1 MiB, the last 210,256 bytes), the value ranges of the index
// tables and that the content equals `model`. Throws std::runtime_error.
void verify_blobs(const EngineModel& model, const std::string& dir);

}  // namespace qrn_tool
