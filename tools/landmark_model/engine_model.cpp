/*
 * Converts the tables of a dlib shape model to the engine's integer layout, stores them as two
 * files and checks the result. map_model fills one byte buffer at fixed table offsets and keeps
 * the float thresholds apart. write_blobs saves the thresholds uncompressed and the buffer as
 * consecutive zlib streams, and verify_blobs reads both files back and compares them with the
 * model in memory. It therefore has to run after write_blobs, with the same model and directory.
 * All integer access to the buffer goes through put_i32 and get_i32, which fix the byte order.
 */
#include "engine_model.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace qrn_tool {

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// unsigned copy keeps the shifts well defined for negative values. The caller must have sized the
// buffer, as nothing is checked here.
void put_i32(std::vector<uint8_t>& buf, size_t byte_offset, int32_t v) {
  const uint32_t u = uint32_t(v);
  buf[byte_offset + 0] = uint8_t(u);
  buf[byte_offset + 1] = uint8_t(u >> 8);
  buf[byte_offset + 2] = uint8_t(u >> 16);
  buf[byte_offset + 3] = uint8_t(u >> 24);
}

int32_t get_i32(const std::vector<uint8_t>& buf, size_t byte_offset) {
  return int32_t(uint32_t(buf[byte_offset]) | uint32_t(buf[byte_offset + 1]) << 8 |
                 uint32_t(buf[byte_offset + 2]) << 16 | uint32_t(buf[byte_offset + 3]) << 24);
}

int32_t to_fixed_checked(double v) {
  // Written as a negated "less than" so that NaN, which fails every comparison, is rejected along
  // with values that are too large. Without it the cast below would be undefined for them.
  if (!(std::fabs(v) < 2147483647.0)) throw std::runtime_error("coordinate out of int32 range");
  return int32_t(v);
}

// Reference: 4096 is a power of two, so v * 4096.0f is exact in float and the
// only rounding is the truncation toward zero of the cast.
int32_t reference_fixed(float v) { return to_fixed_checked(double(v * 4096.0f)); }

// Rounds before the cast, which then has no fraction to cut off. In the default rounding mode
// halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t nearest(double v) { return to_fixed_checked(std::nearbyint(v)); }

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  // Closing flushes the buffered bytes, so a full disk may show up only here. The stream is
  // therefore tested again afterwards.
  out.close();
  if (!out) throw std::runtime_error("error writing " + path);
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("self-check failed: " + what);
}

// Starts with lo above hi, so the first value added sets both ends.
struct Range {
  int32_t lo = std::numeric_limits<int32_t>::max();
  int32_t hi = std::numeric_limits<int32_t>::min();
  void add(int32_t v) { lo = std::min(lo, v); hi = std::max(hi, v); }
};

}  // namespace

EngineModel map_model(const SourceModel& src, Mapping mapping, const Calibration& cal) {
  EngineModel out;
  // Thresholds are copied unchanged under both mappings; only coordinates are converted.
  out.thresholds = src.threshold;
  out.unpacked.assign(kUnpackedBytes, 0);
  auto& buf = out.unpacked;

  const size_t nodes = src.feature_a.size();
  for (size_t i = 0; i < nodes; ++i) {
    put_i32(buf, kFeatureAOffset + 4 * i, int32_t(src.feature_a[i]));
    put_i32(buf, kFeatureBOffset + 4 * i, int32_t(src.feature_b[i]));
  }
  for (size_t i = 0; i < src.anchor.size(); ++i)
    put_i32(buf, kAnchorOffset + 4 * i, int32_t(src.anchor[i]));

  // Absolute positions (mean shape) take the shift; differences (leaf
  // increments, feature offsets) only the scale.
  const double kx = kUnit * cal.sx;
  // kx and ky are the slopes of the two lines in absolute below. Adding a converted increment to a
  // converted mean-shape point thus matches converting their sum, apart from rounding.
  const double ky = kUnit * cal.sy / kBoxHeight;
  auto absolute = [&](float v, int axis) -> int32_t {
    // The reference mapping ignores cal and scales both axes alike, so 0.5 becomes 2048 on either.
    if (mapping == Mapping::kReference) return reference_fixed(v);
    return axis == 0 ? nearest(kUnit * (cal.ax + cal.sx * double(v)))
                     : nearest(kUnit * (cal.ay + cal.sy * double(v)) / kBoxHeight);
  };
  auto difference = [&](float v, int axis) -> int32_t {
    if (mapping == Mapping::kReference) return reference_fixed(v);
    return nearest((axis == 0 ? kx : ky) * double(v));
  };

  for (size_t i = 0; i < src.mean_shape.size(); ++i)
    put_i32(buf, kMeanShapeOffset + 4 * i, absolute(src.mean_shape[i], int(i & 1)));
  // Leaves hold x,y interleaved, so the axis is the parity of the index.
  for (size_t i = 0; i < src.leaf.size(); ++i)
    put_i32(buf, kLeafOffset + 4 * i, difference(src.leaf[i], int(i & 1)));
  for (size_t i = 0; i < src.offset.size(); ++i)
    put_i32(buf, kFeatureOffsetOffset + 4 * i, difference(src.offset[i], int(i & 1)));
  return out;
}

void print_summary(const EngineModel& model) {
  const auto& buf = model.unpacked;
  Range mx, my, off, leaf;
  // A point takes 8 bytes, x in the first four and y in the next four.
  for (int p = 0; p < kPoints; ++p) {
    mx.add(get_i32(buf, kMeanShapeOffset + 8 * p));
    my.add(get_i32(buf, kMeanShapeOffset + 8 * p + 4));
  }
  // Offsets and leaf increments are each summed up in one range over both axes.
  for (size_t i = 0; i < size_t(kStages) * kFeatures * 2; ++i)
    off.add(get_i32(buf, kFeatureOffsetOffset + 4 * i));
  for (size_t i = 0; i < size_t(kStages) * kTrees * kLeaves * kCoords; ++i)
    leaf.add(get_i32(buf, kLeafOffset + 4 * i));
  // The first threshold seeds both ends, so the table must not be empty.
  float tlo = model.thresholds[0], thi = model.thresholds[0];
  for (float t : model.thresholds) { tlo = std::min(tlo, t); thi = std::max(thi, t); }
  // The literal byte offsets follow from 8 bytes per point: point 8 starts at 64 and point 30 at
  // 240, each with its y four bytes later.
  std::printf("mean shape x %d..%d, y %d..%d; point 8 (%d, %d), point 30 (%d, %d)\n",
              mx.lo, mx.hi, my.lo, my.hi, get_i32(buf, kMeanShapeOffset + 64),
              get_i32(buf, kMeanShapeOffset + 68), get_i32(buf, kMeanShapeOffset + 240),
              get_i32(buf, kMeanShapeOffset + 244));
  std::printf("feature offsets %d..%d; leaf increments %d..%d; thresholds %g..%g\n", off.lo,
              off.hi, leaf.lo, leaf.hi, double(tlo), double(thi));
}

void write_blobs(const EngineModel& model, const std::string& dir) {
  // Runs before any file is opened, so a model of the wrong size leaves existing files untouched.
  if (model.thresholds.size() * sizeof(float) != kThresholdBytes ||
      model.unpacked.size() != kUnpackedBytes)
    throw std::runtime_error("model tables have the wrong size");

  std::vector<uint8_t> thresholds(kThresholdBytes);
  for (size_t i = 0; i < model.thresholds.size(); ++i) {
    uint32_t bits;
    // Copies the float's bit pattern rather than its value, so no rounding takes place and put_i32
    // can fix the byte order.
    std::memcpy(&bits, &model.thresholds[i], 4);
    put_i32(thresholds, 4 * i, int32_t(bits));
  }
  write_file(dir + "/landmark_thresholds.bin", thresholds.data(), thresholds.size());

  std::vector<uint8_t> packed;
  // Each chunk becomes a complete zlib stream of its own, and the last one holds whatever remains.
  // No lengths are stored between them: a reader learns where a stream ends by inflating it.
  for (size_t pos = 0; pos < kUnpackedBytes; pos += kChunkBytes) {
    const uLong n = uLong(std::min(kChunkBytes, kUnpackedBytes - pos));
    uLongf bound = compressBound(n);
    std::vector<uint8_t> z(bound);
    // bound goes in as the capacity of z and comes back as the compressed length, which is why the
    // insert below uses it instead of z.size().
    if (compress2(z.data(), &bound, model.unpacked.data() + pos, n, 9) != Z_OK)
      throw std::runtime_error("zlib compression failed");
    packed.insert(packed.end(), z.begin(), z.begin() + std::ptrdiff_t(bound));
  }
  write_file(dir + "/landmark_model.zbin", packed.data(), packed.size());
}

void verify_blobs(const EngineModel& model, const std::string& dir) {
  const std::vector<uint8_t> thresholds = read_file(dir + "/landmark_thresholds.bin");
  check(thresholds.size() == kThresholdBytes, "threshold table is 450,000 bytes");
  for (size_t i = 0; i < model.thresholds.size(); ++i) {
    const uint32_t bits = uint32_t(get_i32(thresholds, 4 * i));
    float t;
    std::memcpy(&t, &bits, 4);
    // Compares bytes, not values, so 0.0 and -0.0 count as different and a NaN equals its own
    // copy.
    check(std::memcmp(&t, &model.thresholds[i], 4) == 0, "thresholds read back equal");
  }

  const std::vector<uint8_t> packed = read_file(dir + "/landmark_model.zbin");
  std::vector<uint8_t> unpacked;
  unpacked.reserve(kUnpackedBytes);
  // The spare byte exposes a stream that is too long. One extra byte makes produced differ from
  // expected, and more than that keeps inflate from reaching Z_STREAM_END.
  std::vector<uint8_t> chunk(kChunkBytes + 1);
  size_t pos = 0;
  int streams = 0;
  while (pos < packed.size()) {
    check(packed.size() - pos >= 2 && packed[pos] == 0x78 && packed[pos + 1] == 0xDA,
          "stream " + std::to_string(streams) + " has a level-9 zlib header");
    z_stream zs{};
    check(inflateInit(&zs) == Z_OK, "inflateInit");
    zs.next_in = const_cast<Bytef*>(packed.data() + pos);
    // Offers the whole rest of the file. inflate stops at the end of its own stream, and total_in
    // then tells how far pos has to move to reach the next one.
    zs.avail_in = uInt(packed.size() - pos);
    zs.next_out = chunk.data();
    zs.avail_out = uInt(chunk.size());
    const int rc = inflate(&zs, Z_FINISH);
    // The totals are saved and the inflate state is released before the checks, because check
    // throws and would otherwise leak that state.
    const size_t produced = zs.total_out;
    const size_t consumed = zs.total_in;
    inflateEnd(&zs);
    check(rc == Z_STREAM_END, "stream " + std::to_string(streams) + " inflates completely");
    // Every stream but the last must fill a whole chunk. With 64 streams, the last one holds what
    // 63 full chunks leave over.
    const size_t expected = streams < kChunkCount - 1 ? kChunkBytes : kUnpackedBytes - (kChunkCount - 1) * kChunkBytes;
    check(produced == expected, "stream " + std::to_string(streams) + " inflates to " +
                                    std::to_string(expected) + " bytes");
    unpacked.insert(unpacked.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(produced));
    pos += consumed;
    ++streams;
  }
  check(streams == kChunkCount, "64 zlib streams");
  check(unpacked.size() == kUnpackedBytes, "unpacked model is 66,270,544 bytes");
  check(unpacked == model.unpacked, "unpacked model equals the converted model");

  // The comparison above shows only that the files match the model. These loops test the values
  // themselves, since a split index outside the feature table or an anchor outside the points
  // would refer to an entry that does not exist.
  for (size_t i = 0; i < size_t(kStages) * kTrees * kSplits; ++i) {
    const int32_t a = get_i32(unpacked, kFeatureAOffset + 4 * i);
    const int32_t b = get_i32(unpacked, kFeatureBOffset + 4 * i);
    check(a >= 0 && a < kFeatures && b >= 0 && b < kFeatures, "feature indices in 0..499");
  }
  for (size_t i = 0; i < size_t(kStages) * kFeatures; ++i) {
    const int32_t a = get_i32(unpacked, kAnchorOffset + 4 * i);
    check(a >= 0 && a < kPoints, "anchors in 0..67");
  }
  std::printf("self-check passed: %zu + %zu bytes, %d streams, %zu bytes unpacked\n",
              thresholds.size(), packed.size(), streams, unpacked.size());
}

}  // namespace qrn_tool
