// Fuzz target: skin smoothing.  The whole filter (block samples, integral
// images, window sums, box means, block expansion) runs on a luma plane of
// any size and pitch under a mask of any geometry: nothing is read or
// written past the plane or the mask, and every byte outside the covered
// rectangle (the reduced image's blocks) keeps its value.  The retouching
// pass's block expansion, vector form and portable form, equals the
// reference on coefficients in the ranges the filter gives (gain 0..256,
// offset 0..256 * 255), all leaving every byte outside the band's blocks
// alone.
#include <stdint.h>

#include <algorithm>

#include "common/scratch_arena.h"
#include "fuzz_input.h"
#include "mask/skin_classify.h"
#include "retouch/retouch_pass.h"
#include "retouch/retouch_process.h"
#include "support/retouch_reference.h"

namespace {

ScratchArena g_arena = {};

int readSide(FuzzReader& in, int largest) {
    const uint8_t mode = in.u8();
    if (mode < 200) return 1 + in.u16() % 320;
    return in.range(1, largest);
}

void checkUntouchedOutside(const FuzzBuffer& now, const std::vector<uint8_t>& before, int pitch, int rows,
                           int coveredCols, int coveredRows, const char* what) {
    for (int y = 0; y < rows; ++y) {
        const size_t row = (size_t)y * pitch;
        const int from = y < coveredRows ? coveredCols : 0;
        for (int x = from; x < pitch; ++x) fuzzCheck(now.data()[row + x] == before[row + x], what);
    }
}

// The whole filter on a luma view (width x height, rows pitch bytes apart)
// and a mask view (rows x stride cells).
void wholeFilter(FuzzReader& in) {
    const int width = readSide(in, 3000);
    int height = readSide(in, 3000);
    height = std::max(1, std::min(height, (1 << 20) / width));
    const int pitch = width + (in.u8() % 4 == 0 ? 0 : in.u8() % 65);
    // Blocks of 2, 4 or 8 pixels (the engine's are 8).  2-pixel blocks on a
    // frame above 1280 on a side take a 25 x 25 window, whose variance sum
    // (N * sum of squares, N = 625) leaves int: those frames get 4-pixel
    // blocks.
    int s = 1 + in.u8() % 3;
    if (s == 1 && (width > 1280 || height > 1280)) s = 2;
    const uint8_t lv = in.u8();
    const int level = lv < 250 ? lv % 65 : in.i32() % 1000;
    int maskStride, maskRows;
    const uint8_t geo = in.u8();
    if (geo < 160) {
        const SkinMaskGeometry g = skinMaskGeometry(width, height);
        maskStride = g.cols;
        maskRows = g.rows;
    } else {
        maskStride = in.range(1, 512);
        maskRows = in.range(1, 512);
    }
    const uint32_t seed = in.u32();
    FuzzBuffer luma((size_t)pitch * height);
    luma.fill(in.rest(), in.left() / 2, seed);
    FuzzBuffer mask(maskStride > 0 && maskRows > 0 ? (size_t)maskStride * maskRows : 1);
    mask.fill(in.rest() + in.left() / 2, in.left() - in.left() / 2, seed ^ 0x5bd1e995u);
    if (geo & 1)
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = mask[i] < 128 ? 0 : 255;  // a mask as classified
    const std::vector<uint8_t> before = luma.copy();

    arenaReset(&g_arena);
    const int64_t need = smoothScratchBytes(std::max(width, pitch), height, s);
    if (need > 0 && (uint64_t)need > g_arena.capacity) {
        arenaAlloc(&g_arena, (size_t)need);
        arenaReset(&g_arena);
    }
    // Every band on the calling thread (no runner): many inputs a second.
    const Status rc = skin_smooth_process(ConstPlaneView{mask.data(), maskStride, maskStride, maskRows},
                                          PlaneView{luma.data(), pitch, width, height}, level, s,
                                          RunOptions{nullptr, 1, arenaCursor(g_arena)});
    fuzzCheck(rc == Status::kOk || rc == Status::kNoMemory || rc == Status::kBadArgument, "smoothing result");
    if (!ok(rc)) {
        fuzzCheck(luma.copy() == before, "a refused smoothing leaves the plane");
        return;
    }
    const int coveredCols = ((std::min(width, pitch) >> s) & ~1) << s;
    const int coveredRows = ((height >> s) & ~1) << s;
    checkUntouchedOutside(luma, before, pitch, height, coveredCols, coveredRows,
                          "smoothing leaves bytes outside the covered blocks");
}

// One band of block expansion: the retouching pass with smoothing alone,
// portable against vector, both against the reference.
void bandTwins(FuzzReader& in) {
    const int shift = in.u8() % 4 == 0 ? 1 + in.u8() % 2 : 3;
    const int hs = 1 + in.u8() % 40, ws = 1 + in.u8() % 160;
    const int coveredWidth = ws << shift;
    // The frame's width (which the mask columns divide) covers the blocks;
    // its rows are padded by a few bytes more.
    const int width = coveredWidth + in.u8() % 40;
    const int pitch = width + (hs % 5) * 3;
    const int frameRows = (hs << shift) + in.u8() % 8;
    const int rowBegin = in.u8() % hs;
    const int rowEnd = rowBegin + 1 + in.u8() % (hs - rowBegin);
    const int level = in.u8() % 65;
    const int maskStride = in.range(1, 200);
    const int maskRows = in.range(1, 100);
    const uint32_t seed = in.u32();
    const size_t coeffs = (size_t)(hs + 1) * (ws + 1);
    std::vector<int32_t> pa(coeffs), pb(coeffs);
    uint32_t r = seed;
    for (size_t i = 0; i < coeffs; ++i) {
        r = r * 1664525u + 1013904223u;
        pa[i] = (int32_t)((r >> 8) % 257);
        r = r * 1664525u + 1013904223u;
        pb[i] = (int32_t)((r >> 8) % (256 * 255 + 1));
    }
    FuzzBuffer mask((size_t)maskStride * maskRows);
    mask.fill(in.rest(), in.left(), seed ^ 77u);
    FuzzBuffer lumaA((size_t)pitch * frameRows), lumaB(lumaA.size()), lumaR(lumaA.size());
    lumaA.fill(in.rest(), in.left(), seed ^ 99u);
    memcpy(lumaB.data(), lumaA.data(), lumaA.size());
    memcpy(lumaR.data(), lumaA.data(), lumaA.size());
    const std::vector<uint8_t> before = lumaA.copy();
    const ConstPlaneView maskView{mask.data(), maskStride, maskStride, maskRows};

    const SmoothBlocks band{maskView, PlaneView{lumaR.data(), pitch, width, frameRows}, pa.data(), pb.data(), ws,
                            rowBegin, rowEnd, level, shift};
    SmoothingBandPass pass(band, hs);
    pass.run(PlaneView{lumaA.data(), pitch, width, frameRows}, false);
    // The vector form, for 8 x 8 blocks, where this processor runs it.
    const bool vector = shift == 3 && cpuRuns(kRetouchVectorIsa);
    if (vector) pass.run(PlaneView{lumaB.data(), pitch, width, frameRows}, true);
    if (vector) fuzzCheck(memcmp(lumaA.data(), lumaB.data(), lumaA.size()) == 0, "vector band equals portable band");
    referenceExpandBlocks(band);
    fuzzCheck(memcmp(lumaA.data(), lumaR.data(), lumaA.size()) == 0, "portable band equals the reference");
    // Only the band's block rows, and in them only the covered columns.
    const int top = rowBegin << shift, bottom = rowEnd << shift;
    for (int y = 0; y < frameRows; ++y) {
        const size_t row = (size_t)y * pitch;
        const int from = (y >= top && y < bottom) ? coveredWidth : 0;
        for (int x = from; x < pitch; ++x) {
            fuzzCheck(lumaA.data()[row + x] == before[row + x], "portable band writes its blocks only");
            if (vector) fuzzCheck(lumaB.data()[row + x] == before[row + x], "vector band writes its blocks only");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    if (in.u8() & 1) {
        bandTwins(in);
    } else {
        wholeFilter(in);
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    auto whole = [](int width, int height, int pad, int shift, int level, int geo, uint32_t seed) {
        FuzzSeedBytes b;
        b.u8(0).u8(0).u16(width - 1).u8(0).u16(height - 1).u8(pad ? 1 : 0);
        if (pad) b.u8(pad);
        b.u8(shift - 1).u8(level).u8(geo);
        if (geo >= 160) b.range(1, 40).range(1, 30);
        b.i32(seed).noise(2048, seed);
        return b.b;
    };
    s.push_back({"whole_320x240_s3", whole(320, 240, 0, 3, 40, 0, 1)});
    s.push_back({"whole_300x200_padded_s2", whole(300, 200, 20, 2, 64, 1, 2)});
    s.push_back({"whole_97x61_s1_odd_mask", whole(97, 61, 3, 1, 30, 161, 3)});
    s.push_back({"whole_64x64_level0", whole(64, 64, 0, 3, 0, 0, 4)});
    auto band = [](int shift, int hs, int ws, int pad, int level, uint32_t seed) {
        FuzzSeedBytes b;
        b.u8(1);
        if (shift == 3) b.u8(1); else b.u8(0).u8(shift - 1);
        b.u8(hs - 1).u8(ws - 1).u8(pad).u8(3).u8(0).u8(hs).u8(level).range(1, 40).range(1, 30).i32(seed);
        b.noise(1024, seed);
        return b.b;
    };
    s.push_back({"band_8x8_blocks", band(3, 20, 60, 8, 48, 5)});
    s.push_back({"band_4x4_blocks", band(2, 12, 33, 0, 64, 6)});
    s.push_back({"band_narrow", band(3, 3, 1, 13, 20, 7)});
    return s;
}
