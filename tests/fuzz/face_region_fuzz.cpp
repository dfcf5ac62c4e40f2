// Fuzz target: the face region drawn from landmarks anywhere (inside the
// frame, beyond it, at the int32 extremes) into a mask-sized matrix whose
// rows may be padded.  Every write stays inside the matrix: padding bytes
// keep their value, and each cell is 0, 255 or what it was.
#include <math.h>
#include <stdint.h>

#include "fuzz_input.h"
#include "mask/face_region.h"
#include "mask/skin_classify.h"

namespace {

constexpr uint8_t kUntouched = 0x5A;

// The kernel on a view over the caller's buffer (rows step bytes apart) for
// a frame of W x H.
void rasterise(int W, int H, int cols, int rows, int step, const LandmarkShape& shape, FuzzBuffer& buf,
               int rotation) {
    rasteriseFaceRegion(PlaneView{buf.data(), step, cols, rows}, shape, W, H, rotation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const int W = in.u8() < 240 ? in.range(16, 1920) : in.range(1, 32767);
    const int H = in.u8() < 240 ? in.range(16, 1920) : in.range(1, 32767);
    // The matrix: the mask geometry of the frame, or any size.
    const uint8_t geo = in.u8();
    int cols, rows;
    if (geo < 160) {
        const SkinMaskGeometry g = skinMaskGeometry(W, H);
        cols = g.cols;
        rows = g.rows;
    } else {
        cols = in.range(1, 512);
        rows = in.range(1, 512);
    }
    if (cols < 1 || rows < 1) return 0;
    const int step = cols + (geo % 4 == 0 ? 0 : in.u8() % 33);
    const uint8_t rot = in.u8();
    const int rotation = rot < 240 ? 90 * (rot % 4) : in.i32();
    LandmarkShape shape;
    const int spread = in.u8() % 4;  // how far beyond the frame points reach
    for (int k = 0; k < kLandmarkPoints; ++k) {
        shape.pt[2 * k] = in.coord(-spread * W / 2, W + spread * W / 2);
        shape.pt[2 * k + 1] = in.coord(-spread * H / 2, H + spread * H / 2);
    }

    const size_t bytes = (size_t)(rows - 1) * step + cols;  // the last row unpadded
    FuzzBuffer buf(bytes);
    memset(buf.data(), kUntouched, bytes);
    rasterise(W, H, cols, rows, step, shape, buf, rotation);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = buf.data() + (size_t)r * step;
        for (int c = 0; c < cols; ++c)
            fuzzCheck(row[c] == 0 || row[c] == 255 || row[c] == kUntouched, "region cells are 0, 255 or untouched");
        if (r + 1 < rows)
            for (int c = cols; c < step; ++c) fuzzCheck(row[c] == kUntouched, "row padding untouched");
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    // A face of 68 points on a circle around the centre of the frame.
    auto face = [](int W, int H, int geo, int rot, int spread, double cx, double cy, double r) {
        FuzzSeedBytes b;
        b.u8(0).range(16, W).u8(0).range(16, H).u8(geo);
        if (geo % 4 != 0) b.u8(7);
        b.u8(rot).u8(spread);
        for (int k = 0; k < kLandmarkPoints; ++k) {
            const double a = 6.2831853 * k / kLandmarkPoints;
            const int x = (int)(cx + r * cos(a)), y = (int)(cy + r * sin(a));
            b.coord(-spread * W / 2, x).coord(-spread * H / 2, y);
        }
        return b.b;
    };
    s.push_back({"face_in_640x480", face(640, 480, 0, 0, 0, 320, 240, 100)});
    s.push_back({"face_padded_rows_rot90", face(640, 480, 1, 1, 0, 320, 240, 150)});
    s.push_back({"face_cut_by_left_edge", face(1280, 720, 2, 2, 1, 10, 360, 300)});
    s.push_back({"face_beyond_frame_rot270", face(320, 240, 3, 3, 3, 400, 300, 200)});
    return s;
}
