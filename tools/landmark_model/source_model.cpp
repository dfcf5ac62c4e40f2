/*
 * Reads a serialized dlib shape predictor into the flat vectors of SourceModel. The stream is
 * first deserialized into dlib's nested containers, then the outer sizes are checked, and then two
 * passes flatten the data: one over the trees, one over the feature pixels. Later code finds
 * elements by arithmetic alone, so each size is checked before its elements are appended, and a
 * mismatch throws instead of shifting what follows.
 */
#include "source_model.h"

#include <dlib/image_processing/shape_predictor.h>

#include <fstream>
#include <stdexcept>

namespace qrn_tool {

namespace {

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("unexpected model structure: " + what);
}

}  // namespace

SourceModel load_source_model(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);

  // shape_predictor keeps its members private; read them in the order its
  // own deserialize() does.
  int version = 0;
  // A column vector whose length comes from the file, hence the later check against kCoords (136).
  dlib::matrix<float, 0, 1> initial_shape;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  std::vector<std::vector<unsigned long>> anchor_idx;
  std::vector<std::vector<dlib::vector<float, 2>>> deltas;
  try {
    dlib::deserialize(version, in);
    // This runtime_error is not a serialization_error, so it passes the handler below without the
    // path prefix.
    if (version != 1) throw std::runtime_error("unsupported shape_predictor version");
    dlib::deserialize(initial_shape, in);
    dlib::deserialize(forests, in);
    dlib::deserialize(anchor_idx, in);
    dlib::deserialize(deltas, in);
  } catch (const dlib::serialization_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }

  // The outer sizes come first because the last loop indexes anchor_idx[st] and deltas[st]
  // directly.
  require(initial_shape.size() == kCoords, "68 points");
  require(forests.size() == kStages, "15 stages");
  require(anchor_idx.size() == kStages && deltas.size() == kStages, "15 feature sets");

  SourceModel m;
  m.mean_shape.assign(initial_shape.begin(), initial_shape.end());
  // 15 * 500 * 15 = 112,500 split nodes. Node n of tree t in stage s lands at (s * 500 + t) * 15 +
  // n; stage 1, tree 2, node 3 is entry 7533 in feature_a, feature_b and threshold alike.
  const size_t nodes = size_t(kStages) * kTrees * kSplits;
  m.feature_a.reserve(nodes);
  m.feature_b.reserve(nodes);
  m.threshold.reserve(nodes);
  m.leaf.reserve(size_t(kStages) * kTrees * kLeaves * kCoords);
  for (const auto& forest : forests) {
    require(forest.size() == kTrees, "500 trees per stage");
    for (const auto& tree : forest) {
      require(tree.splits.size() == kSplits, "15 splits per tree");
      require(tree.leaf_values.size() == kLeaves, "16 leaves per tree");
      for (const auto& s : tree.splits) {
        // The range test precedes the cast to uint32_t, so a large index can't be cut down to a
        // plausible one.
        require(s.idx1 < kFeatures && s.idx2 < kFeatures, "feature index < 500");
        m.feature_a.push_back(uint32_t(s.idx1));
        m.feature_b.push_back(uint32_t(s.idx2));
        m.threshold.push_back(s.thresh);
      }
      for (const auto& leaf : tree.leaf_values) {
        require(leaf.size() == kCoords, "136 values per leaf");
        m.leaf.insert(m.leaf.end(), leaf.begin(), leaf.end());
      }
    }
  }
  for (int st = 0; st < kStages; ++st) {
    require(anchor_idx[st].size() == kFeatures && deltas[st].size() == kFeatures,
            "500 features per stage");
    for (int f = 0; f < kFeatures; ++f) {
      // An anchor names one of the 68 shape points. Anchors take one entry per feature and offsets
      // two, so feature f of stage st has its x at 2 * (st * 500 + f).
      require(anchor_idx[st][f] < kPoints, "anchor < 68");
      m.anchor.push_back(uint32_t(anchor_idx[st][f]));
      m.offset.push_back(deltas[st][f].x());
      m.offset.push_back(deltas[st][f].y());
    }
  }
  return m;
}

}  // namespace qrn_tool
