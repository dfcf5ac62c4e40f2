// Skin smoothing over plain buffers: filter parameters, the block
// expansion, the mask grid, scratch limits and where the pass's slices run.
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/scratch_arena.h"
#include "retouch/retouch_process.h"
#include "support/retouch_reference.h"
#include "support/test_support.h"

namespace {

// Scratch memory over a buffer of the test's own.
struct TestArena {
    std::vector<uint8_t> block;
    ScratchArena arena;
    explicit TestArena(int64_t bytes) : block((size_t)bytes + 64), arena() {
        // On a 64-byte boundary, so that the fill levels are predictable.
        arena.base = block.data() + ((64 - ((uintptr_t)block.data() & 63)) & 63);
        arena.capacity = (decltype(arena.capacity))bytes;
        arena.used = 0;
    }
};

// A luma plane of pitch x height with row noise over a smooth ramp.
std::vector<uint8_t> noisyLuma(int pitch, int height, unsigned seed, int lo = 40, int hi = 210) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v((size_t)pitch * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < pitch; ++x) {
            const int base = lo + (hi - lo) * (x + y) / (pitch + height);
            v[(size_t)y * pitch + x] = (uint8_t)std::min(255, std::max(0, base + (int)(rng() % 41) - 20));
        }
    return v;
}

constexpr int kRunnerThreads = 6;

int maskRowsOf(int height) { return ((height >> 3) + 1) & ~1; }
int maskColsOf(int pitch) { return (((pitch >> 3) + 15) / 16) * 16; }

struct Frame {
    int W, H, S;
    std::vector<uint8_t> luma, mask;
    int maskStride, maskRows;
    Frame(int w, int h, int s, unsigned seed) : W(w), H(h), S(s) {
        luma = noisyLuma(S, H, seed);
        maskStride = maskColsOf(W);
        maskRows = maskRowsOf(H);
        mask.assign((size_t)maskStride * maskRows, 255);
    }
    ConstPlaneView maskView() const { return packedView(mask.data(), maskStride, maskRows); }
    PlaneView lumaView() { return PlaneView{luma.data(), S, W, H}; }
    // The pass's slices on a runner of six threads in six pieces.
    Status smooth(int level, TestArena& arena) {
        static CQRNParallel runner;
        static const int started = runner.Init(kRunnerThreads);
        (void)started;
        return skin_smooth_process(maskView(), lumaView(), level, 3,
                                   RunOptions{&runner, kRunnerThreads, arenaCursor(arena.arena)});
    }
};

}  // namespace

TEST(SkinSmoothTest, FilterParametersFollowTheFrameSize) {
    struct Case {
        int w, h, radius;
        float eps;
    };
    const Case cases[] = {{960, 960, 8, 400.0f},  {1280, 720, 8, 225.0f},  {1920, 1080, 24, 225.0f},
                          {1200, 1000, 8, 225.0f}, {961, 10, 8, 225.0f},    {720, 1281, 24, 225.0f},
                          {640, 480, 8, 400.0f},   {1280, 1280, 8, 225.0f}, {4000, 3000, 24, 225.0f}};
    for (const Case& c : cases) {
        const SmoothFilterParams p = smoothFilterParams(c.w, c.h);
        EXPECT_EQ(p.radius, c.radius) << c.w << "x" << c.h;
        EXPECT_EQ(p.eps, c.eps) << c.w << "x" << c.h;
    }
}

// The whole filter against its element-wise rules, on frames of both radii,
// with padded pitch, a grid that does not coincide with the blocks and a
// mask of every value.
TEST(SkinSmoothTest, MatchesTheElementWiseRules) {
    struct Case {
        int w, h, pitch, level;
    };
    const Case cases[] = {{320, 240, 320, 64}, {300, 200, 320, 70}, {1296, 144, 1312, 35}, {272, 88, 288, 1}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        Frame f(c.w, c.h, c.pitch, seed++);
        std::mt19937 rng(seed);
        for (auto& m : f.mask) m = (uint8_t)(rng() % 3 == 0 ? 0 : rng());
        std::vector<uint8_t> expected = f.luma;
        referenceSmooth(f.maskView(), PlaneView{expected.data(), c.pitch, c.w, c.h}, c.level, 3);
        TestArena arena(smoothScratchBytes(c.w, c.h, 3));
        ASSERT_EQ(f.smooth(c.level, arena), Status::kOk);
        EXPECT_EQ(arena.arena.used, 0u);
        EXPECT_TRUE(f.luma == expected) << c.w << "x" << c.h;
    }
}

TEST(SkinSmoothTest, ZeroMaskOrLevelLeavesTheFrame) {
    Frame f(640, 480, 640, 2);
    const std::vector<uint8_t> before = f.luma;
    TestArena arena(smoothScratchBytes(640, 480, 3));
    EXPECT_EQ(f.smooth(0, arena), Status::kOk);
    EXPECT_EQ(f.luma, before);
    std::fill(f.mask.begin(), f.mask.end(), 0);
    EXPECT_EQ(f.smooth(70, arena), Status::kOk);
    EXPECT_EQ(f.luma, before);
}

TEST(SkinSmoothTest, FlatFrameIsUnchanged) {
    for (int v : {0, 17, 128, 255}) {
        Frame f(640, 360, 640, 3);
        std::fill(f.luma.begin(), f.luma.end(), (uint8_t)v);
        TestArena arena(smoothScratchBytes(640, 360, 3));
        EXPECT_EQ(f.smooth(70, arena), Status::kOk);
        EXPECT_EQ(f.luma, std::vector<uint8_t>(f.luma.size(), (uint8_t)v)) << v;
    }
}

// Mask 255: L = 64 gives the filtered value, L = 32 half of the difference
// rounded toward minus infinity.
TEST(SkinSmoothTest, FullMaskTakesTheFilteredValueAndHalfOfIt) {
    Frame full(640, 480, 640, 4), half(640, 480, 640, 4);
    const std::vector<uint8_t> y = full.luma;
    TestArena arena(smoothScratchBytes(640, 480, 3));
    ASSERT_EQ(full.smooth(64, arena), Status::kOk);
    ASSERT_EQ(half.smooth(32, arena), Status::kOk);
    int changed = 0;
    for (size_t p = 0; p < y.size(); ++p) {
        const int d = full.luma[p] - y[p];
        ASSERT_EQ(half.luma[p], y[p] + (d >= 0 ? d / 2 : -((-d + 1) / 2))) << p;
        changed += d != 0;
    }
    EXPECT_GT(changed, (int)y.size() / 2);
}

TEST(SkinSmoothTest, BottomAndRightMarginsStayUnchanged) {
    Frame f(1000, 700, 1024, 5);  // Hs = 86, Ws = 124
    const std::vector<uint8_t> before = f.luma;
    TestArena arena(smoothScratchBytes(1000, 700, 3));
    ASSERT_EQ(f.smooth(70, arena), Status::kOk);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 1024; ++x) {
            const size_t p = (size_t)y * 1024 + x;
            if (y >= 688 || x >= 992) { ASSERT_EQ(f.luma[p], before[p]) << y << "," << x; }
        }
    EXPECT_NE(f.luma, before);
}

// Portrait 1080 x 1920: the mask has 144 columns over 1080 pixels, so mask
// column 100 starts at frame column 750.  The block whose centre lies there
// is the first one smoothed, not block 100.
TEST(SkinSmoothTest, PortraitFrameReadsTheMaskCellAtTheBlockCentre) {
    Frame f(1080, 1920, 1080, 6);
    for (int r = 0; r < f.maskRows; ++r)
        for (int c = 0; c < f.maskStride; ++c) f.mask[(size_t)r * f.maskStride + c] = c >= 100 ? 255 : 0;
    const std::vector<uint8_t> before = f.luma;
    TestArena arena(smoothScratchBytes(1080, 1920, 3));
    ASSERT_EQ(f.smooth(70, arena), Status::kOk);
    auto blockChanged = [&](int bx) {
        for (int y = 800; y < 1000; ++y)
            for (int x = 8 * bx; x < 8 * bx + 8; ++x)
                if (f.luma[(size_t)y * 1080 + x] != before[(size_t)y * 1080 + x]) return true;
        return false;
    };
    for (int bx = 80; bx < 94; ++bx) EXPECT_FALSE(blockChanged(bx)) << bx;
    for (int bx = 94; bx < 134; ++bx) EXPECT_TRUE(blockChanged(bx)) << bx;
}

// Where the grids coincide (pitch a multiple of 128, height of 16) block
// (i, j) reads mask cell (i, j).
TEST(SkinSmoothTest, CoincidentGridsReadTheirOwnCell) {
    Frame f(1024, 512, 1024, 7);
    std::fill(f.mask.begin(), f.mask.end(), 0);
    const int bi = 33, bj = 77;
    f.mask[(size_t)bi * f.maskStride + bj] = 255;
    const std::vector<uint8_t> before = f.luma;
    TestArena arena(smoothScratchBytes(1024, 512, 3));
    ASSERT_EQ(f.smooth(70, arena), Status::kOk);
    int changed = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const size_t p = (size_t)y * 1024 + x;
            if (y / 8 != bi || x / 8 != bj) { ASSERT_EQ(f.luma[p], before[p]); }
            changed += f.luma[p] != before[p];
        }
    EXPECT_GT(changed, 0);
}

TEST(SkinSmoothTest, ReducedImageSmallerThanTheWindowIsSkipped) {
    struct Case {
        int w, h;
    };
    // Radius 1 needs 3 reduced rows and columns, radius 3 needs 7.
    const Case cases[] = {{16, 16}, {8, 8}, {640, 16}, {16, 480}, {1300, 48}, {40, 1400}};
    for (const Case& c : cases) {
        Frame f(c.w, c.h, c.w, 8);
        const std::vector<uint8_t> before = f.luma;
        TestArena arena(4096);
        EXPECT_EQ(f.smooth(70, arena), Status::kOk) << c.w << "x" << c.h;
        EXPECT_EQ(f.luma, before) << c.w << "x" << c.h;
        EXPECT_EQ(smoothScratchBytes(c.w, c.h, 3), 0);
    }
}

TEST(SkinSmoothTest, ScratchTooSmallFailsBeforeTouchingTheFrame) {
    Frame f(1280, 720, 1280, 9);
    const std::vector<uint8_t> before = f.luma;
    // From a 64-byte boundary the filter needs all but the last 64 bytes.
    const int64_t need = smoothScratchBytes(1280, 720, 3);
    for (int64_t bytes : {(int64_t)0, need / 2, need - 65}) {
        TestArena arena(bytes);
        EXPECT_EQ(f.smooth(70, arena), Status::kNoMemory) << bytes;
        EXPECT_EQ(arena.arena.used, 0u);
        EXPECT_EQ(f.luma, before);
    }
    {
        TestArena arena(need - 64);
        EXPECT_EQ(f.smooth(70, arena), Status::kOk);
        f.luma = before;
    }
    // Behind what is already in use, as behind the mask's integral image.
    TestArena arena(need + 1000);
    arena.arena.used = 1000 - 7;
    EXPECT_EQ(f.smooth(70, arena), Status::kOk);
    EXPECT_EQ(arena.arena.used, 1000u - 7);
    EXPECT_NE(f.luma, before);
}

TEST(SkinSmoothTest, MissingMaskOrPlaneIsAnError) {
    Frame f(640, 480, 640, 10);
    const std::vector<uint8_t> before = f.luma;
    TestArena arena(smoothScratchBytes(640, 480, 3));
    ConstPlaneView noMask = f.maskView();
    noMask.data = nullptr;
    PlaneView noLuma = f.lumaView();
    noLuma.data = nullptr;
    const RunOptions here{nullptr, 1, arenaCursor(arena.arena)};
    EXPECT_EQ(skin_smooth_process(noMask, f.lumaView(), 70, 3, here), Status::kBadArgument);
    EXPECT_EQ(skin_smooth_process(f.maskView(), noLuma, 70, 3, here), Status::kBadArgument);
    EXPECT_EQ(f.luma, before);
}

// The frame is smoothed the same wherever the pass's slices run: on the
// calling thread (no runner), on a runner with fewer threads than pieces,
// and on one with a thread for every piece; the same runner serves one
// call after another.
TEST(SkinSmoothTest, SlicesRunOnTheRunnerOrTheCaller) {
    Frame f(640, 480, 640, 11);
    std::mt19937 rng(11);
    for (auto& m : f.mask) m = (uint8_t)(rng() % 3 == 0 ? 0 : rng());
    const std::vector<uint8_t> before = f.luma;
    std::vector<uint8_t> expected = before;
    referenceSmooth(f.maskView(), PlaneView{expected.data(), 640, 640, 480}, 64, 3);
    ASSERT_NE(expected, before);
    CQRNParallel two, six;
    ASSERT_EQ(two.Init(2), 0);
    ASSERT_EQ(six.Init(kRunnerThreads), 0);
    TestArena arena(smoothScratchBytes(640, 480, 3));
    for (CQRNParallel* runner : {(CQRNParallel*)nullptr, &two, &six, &six}) {
        f.luma = before;
        const RunOptions run{runner, runner == &two ? 3 : kRunnerThreads, arenaCursor(arena.arena)};
        ASSERT_EQ(skin_smooth_process(f.maskView(), f.lumaView(), 64, 3, run), Status::kOk);
        EXPECT_EQ(f.luma, expected);
    }
}

// The whole filter with every slice on the calling thread smooths the frame
// the same as with the slices on the runner.
TEST(SkinSmoothTest, FilterWithoutThreadsGivesTheSameFrame) {
    Frame threads(640, 480, 640, 13), none(640, 480, 640, 13);
    TestArena arena(smoothScratchBytes(640, 480, 3));
    ASSERT_EQ(threads.smooth(70, arena), Status::kOk);
    ASSERT_EQ(skin_smooth_process(none.maskView(), none.lumaView(), 70, 3, RunOptions{nullptr, 1, arenaCursor(arena.arena)}),
              Status::kOk);
    EXPECT_EQ(none.luma, threads.luma);
    EXPECT_NE(none.luma, Frame(640, 480, 640, 13).luma);
}
