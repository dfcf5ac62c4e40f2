// The dlib 68-point shape predictor, read into flat arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrn_tool {

// Model geometry shared by the dlib source and the engine format.
constexpr int kStages = 15;
constexpr int kTrees = 500;         // per stage
constexpr int kSplits = 15;         // split nodes per tree (depth 4)
constexpr int kLeaves = 16;         // leaves per tree
constexpr int kFeatures = 500;      // feature pixels per stage
constexpr int kPoints = 68;
constexpr int kCoords = 2 * kPoints;  // x,y interleaved

// All coordinates in dlib's unit square over the face box.
struct SourceModel {
  std::vector<float> mean_shape;    // [68][2]
  std::vector<uint32_t> feature_a;  // [stage][tree][node]  (dlib idx1)
  std::vector<uint32_t> feature_b;  // [stage][tree][node]  (dlib idx2)
  std::vector<float> threshold;     // [stage][tree][node]
  std::vector<float> leaf;          // [stage][tree][leaf][136]
  std::vector<uint32_t> anchor;     // [stage][feature]
  std::vector<float> offset;        // [stage][feature][2]
};

// Reads a dlib shape_predictor file. Throws std::runtime_error when the file
// is unreadable or its structure is not 15 x 500 trees of depth 4 with 500
// features per stage and 68 points.
SourceModel load_source_model(const std::string& path);

}  // namespace qrn_tool
