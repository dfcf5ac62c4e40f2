// Eye enlargement: region size, warp map weights, sampling, snapshots,
// failures and the stage driver.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "reshape/eye_warp.h"
#include "support/reshape_support.h"
#include "support/test_support.h"

namespace {

// A face record whose warp maps are freed with it.
struct TestFace {
    FaceInfo info = FaceInfo();
    explicit TestFace(const LandmarkShape& shape) { info.ptFrame = shape; }
    ~TestFace() {
        free(info.eyeWarpMap[0]);
        free(info.eyeWarpMap[1]);
    }
};

// Eye A with corners (ax0, y) .. (ax1, y), eye B with corners (bx0, y) ..
// (bx1, y); the lid points lie on the corners, so each focus is a corner.
LandmarkShape eyesShape(int ax0, int ax1, int bx0, int bx1, int y) {
    LandmarkShape s = LandmarkShape();
    for (int i : {36, 37, 41}) setPoint(s, i, ax0, y);
    for (int i : {38, 39, 40}) setPoint(s, i, ax1, y);
    for (int i : {42, 43, 47}) setPoint(s, i, bx0, y);
    for (int i : {44, 45, 46}) setPoint(s, i, bx1, y);
    return s;
}

// The weight built for frame position (x, y) of a map with centre m and
// size n: the map is laid out from (xs, ys) but built from (x0, y0).
struct MapReader {
    const std::vector<int32_t>& map;
    EyeBlockBounds b;
    int x0, y0;
    int32_t at(int x, int y) const { return map[(size_t)(y - y0) * (b.xe - b.xs) + (x - x0)]; }
};

std::vector<int32_t> builtMap(IntPoint f1, IntPoint f2, IntPoint m, int n, int w, int h) {
    std::vector<int32_t> map(eyeBlockBounds(m, n, w, h).mapWeights(), -1);
    std::vector<uint32_t> scratch(eyeWarpScratchBytes(n) / 4 + 1);
    buildEyeWarpMap(map.data(), f1, f2, m, n, w, h, scratch.data());
    return map;
}

int g_allocCalls = 0;
int g_failAt = 0;
void* failingAlloc(size_t bytes) { return ++g_allocCalls == g_failAt ? nullptr : malloc(bytes); }

}  // namespace

// d = 40 between the foci; N = trunc(k * d) + 1 with k = level / 10 + 1.3
// in single precision (1.3f * 40 rounds to exactly 52).
TEST(EyeShapeTest, FociCentreAndSizeFromTheLevel) {
    const LandmarkShape s = eyesShape(100, 140, 200, 250, 100);
    const struct {
        int level;
        int n;
    } cases[] = {{0, 53}, {5, 73}, {10, 93}};
    for (const auto& c : cases) {
        const EyeShape a = eyeShape(s, 0, c.level);
        EXPECT_EQ(a.f1.x, 140);
        EXPECT_EQ(a.f2.x, 100);
        EXPECT_EQ(a.f1.y, 100);
        EXPECT_EQ(a.d, 40);
        EXPECT_EQ(a.m.x, 120);
        EXPECT_EQ(a.m.y, 100);
        EXPECT_EQ(a.n, c.n) << "level " << c.level;
    }
    const EyeShape b = eyeShape(s, 1, 10);
    EXPECT_EQ(b.f1.x, 250);
    EXPECT_EQ(b.f2.x, 200);
    EXPECT_EQ(b.d, 50);
    EXPECT_EQ(b.m.x, 225);
    EXPECT_EQ(b.n, 116);  // 2.3f * 50 = 115.0000
    // Foci a quarter of the way toward the lid midpoint, shifts truncating
    // toward minus infinity; the centre divides toward zero.
    LandmarkShape t = LandmarkShape();
    setPoint(t, 39, 10, -3);
    setPoint(t, 38, 0, 0);
    setPoint(t, 40, -7, 0);
    setPoint(t, 36, -20, 7);
    const EyeShape e = eyeShape(t, 0, 0);
    EXPECT_EQ(e.f1.x, (30 + (-7 >> 1)) >> 2);  // (30 - 4) >> 2 = 6
    EXPECT_EQ(e.f1.y, -9 >> 2);                // -3
    EXPECT_EQ(e.f2.x, -60 >> 2);
    EXPECT_EQ(e.f2.y, 21 >> 2);
    EXPECT_EQ(e.m.x, -17 / 6);  // -2
    EXPECT_EQ(e.m.y, 4 / 6);    // 0
}

// falloff[s] = (65536 - s * step)^2 / 1024 with step = 65536 / N, on the
// ellipse of distance sum s <= N, distances through floor square roots.
TEST(EyeWarpMapTest, FalloffValuesAndEllipseBoundary) {
    const IntPoint f1{140, 100}, f2{100, 100}, m{120, 100};
    const int n = 93;  // step 704
    std::vector<int32_t> map = builtMap(f1, f2, m, n, 400, 300);
    MapReader r{map, eyeBlockBounds(m, n, 400, 300), 27, 7};
    EXPECT_EQ(r.b.xs, 28);
    EXPECT_EQ(r.b.ys, 8);
    EXPECT_EQ(r.b.xe, 212);
    EXPECT_EQ(r.b.ye, 192);
    EXPECT_EQ(r.at(120, 100), 1364224);  // s = 40: 37376^2 / 1024
    EXPECT_EQ(r.at(140, 100), 1364224);
    EXPECT_EQ(r.at(166, 100), 576);      // s = 92: 768^2 / 1024
    EXPECT_EQ(r.at(167, 100), 0);        // s = 94 > N
    EXPECT_EQ(r.at(74, 100), 576);
    EXPECT_EQ(r.at(73, 100), 0);
    EXPECT_EQ(r.at(120, 142), 576);      // 2 * floor(sqrt(2164)) = 92
    EXPECT_EQ(r.at(120, 143), 0);        // 2 * floor(sqrt(2249)) = 94
    EXPECT_EQ(r.at(120, 58), 576);
    EXPECT_EQ(r.at(141, 101), 1263376);  // floor(sqrt(2)) + floor(sqrt(1682)) = 42: 35968^2 / 1024
    for (int32_t w : map) EXPECT_GE(w, 0);

    // Coincident foci: the full weight 2^22 at the centre.
    std::vector<int32_t> round = builtMap({50, 50}, {50, 50}, {50, 50}, 10, 100, 100);  // step 6553
    MapReader c{round, eyeBlockBounds({50, 50}, 10, 100, 100), 40, 40};
    EXPECT_EQ(c.at(50, 50), 4194304);
    EXPECT_EQ(c.at(54, 50), 167895);  // s = 8: 13112^2 / 1024
    EXPECT_EQ(c.at(55, 50), 0);       // s = 10: 6^2 / 1024
    EXPECT_EQ(c.at(56, 50), 0);
}

// Every cell of maps of tilted, clipped and off-frame eyes against the
// weights computed straight from the definition: cell (r, c) holds the
// weight of frame position (x0 + c, y0 + r), 0 outside [x0, x1) x [y0, y1).
TEST(EyeWarpMapTest, EveryCellMatchesTheDefinition) {
    auto isqrt = [](int64_t v) {
        int64_t r = (int64_t)sqrt((double)v);
        while (r * r > v) --r;
        while ((r + 1) * (r + 1) <= v) ++r;
        return r;
    };
    const struct {
        IntPoint f1, f2, m;
        int n, w, h;
    } cases[] = {
        {{140, 100}, {100, 100}, {120, 100}, 93, 400, 300},
        {{131, 117}, {100, 98}, {115, 106}, 84, 400, 300},   // tilted
        {{20, 10}, {-15, 3}, {2, 6}, 90, 160, 120},          // cut by the top-left corner
        {{158, 119}, {190, 125}, {174, 122}, 75, 160, 120},  // cut by the bottom-right corner
        {{30, 30}, {31, 30}, {30, 30}, 1, 64, 64},
        {{30, 30}, {30, 30}, {30, 30}, 0, 64, 64},           // n below 1 counts as 1
    };
    for (const auto& c : cases) {
        const int n = std::max(c.n, 1);
        const std::vector<int32_t> map = builtMap(c.f1, c.f2, c.m, c.n, c.w, c.h);
        const EyeBlockBounds b = eyeBlockBounds(c.m, n, c.w, c.h);
        const int x0 = std::max(c.m.x - n, 1), y0 = std::max(c.m.y - n, 1);
        const int x1 = std::min(c.m.x + n, c.w), y1 = std::min(c.m.y + n, c.h);
        const int64_t step = 65536 / n, nn = (int64_t)n * n;
        for (int r = 0; r < b.ye - b.ys; ++r) {
            for (int col = 0; col < b.xe - b.xs; ++col) {
                const int x = x0 + col, y = y0 + r;
                int32_t want = 0;
                if (x < x1 && y < y1) {
                    const int64_t a = (int64_t)(x - c.f1.x) * (x - c.f1.x) + (int64_t)(y - c.f1.y) * (y - c.f1.y);
                    const int64_t e = (int64_t)(x - c.f2.x) * (x - c.f2.x) + (int64_t)(y - c.f2.y) * (y - c.f2.y);
                    const int64_t s = isqrt(std::min(a, nn)) + isqrt(std::min(e, nn));
                    if (s <= n) want = (int32_t)((65536 - s * step) * (65536 - s * step) / 1024);
                }
                ASSERT_EQ(map[(size_t)r * (b.xe - b.xs) + col], want) << "n " << n << " at " << x << "," << y;
            }
        }
    }
}

// Hand-placed weights: a half pull, a quarter pull with a negative
// offset, and a block whose top-left weight is 0 keeping its chroma.
TEST(EyeWarpApplyTest, SamplesTheSnapshotTowardTheCentre) {
    SplitFrame frame(64, 64);
    frame.fill([](int x, int y) { return (uint8_t)(2 * x + y); }, [](int x, int r) { return (uint8_t)(x * 7 + r * 3); });
    const SplitFrame before = frame;
    const IntPoint m{32, 32};
    const int n = 8;
    const EyeBlockBounds b = eyeBlockBounds(m, n, 64, 64);
    ASSERT_EQ(b.xs, 24);
    ASSERT_EQ(b.ys, 24);
    std::vector<int32_t> map(b.mapWeights(), 0);
    const int mw = b.xe - b.xs;
    map[(28 - 24) * mw + (30 - 24)] = 1 << 21;  // top-left of block (30, 28)
    map[(29 - 24) * mw + (35 - 24)] = 1 << 20;  // bottom-right of block (34, 28)
    applyEyeWarpMap(before.view, frame.view, IntPoint{0, 0}, m, n, map.data());

    SplitFrame expected = before;
    expected.Y(30, 28) = 2 * 31 + 30;  // (30, 28) + (2, 4) / 2, no fraction
    expected.C(30, 14) = before.chroma[15 * 64 + 30];
    expected.C(31, 14) = before.chroma[15 * 64 + 31];
    // (35, 29) + (-3, 3) / 4 = (34.25, 29.75): sx = 34, fx = 64, sy = 29, fy = 192.
    // ((192 * 97 + 64 * 99) * 64 + (192 * 98 + 64 * 100) * 192) >> 16 = 98.
    expected.Y(35, 29) = 98;
    EXPECT_TRUE(frame == expected);
}

// Centres beyond the frame: samples are clamped so that their 2 x 2
// neighbourhood stays inside (buffers of exact size catch any overrun).
TEST(EyeWarpApplyTest, SamplesNearTheBorderAreClamped) {
    struct Case {
        IntPoint m;
        int n, sx, sy;
    } cases[] = {{{-20, 50}, 30, 0, 50}, {{70, 70}, 30, 62, 62}, {{30, -5}, 12, 30, 0}, {{-1, 65}, 6, 0, 62}};
    for (const Case& c : cases) {
        SplitFrame frame(64, 64);
        frame.fillNoise(7);
        const SplitFrame before = frame;
        const EyeBlockBounds b = eyeBlockBounds(c.m, c.n, 64, 64);
        ASSERT_FALSE(b.empty());
        std::vector<int32_t> map(b.mapWeights(), kEyeFullWeight);
        applyEyeWarpMap(before.view, frame.view, IntPoint{0, 0}, c.m, c.n,
                        map.data());
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= b.xs && x < b.xe && y >= b.ys && y < b.ye;
                const uint8_t v = inside ? before.luma[c.sy * 64 + c.sx] : before.luma[y * 64 + x];
                ASSERT_EQ(frame.Y(x, y), v) << x << "," << y;
            }
        }
        for (int r = 0; r < 32; ++r) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= b.xs && x < b.xe && 2 * r >= b.ys && 2 * r < b.ye;
                const uint8_t v = inside ? before.chroma[(c.sy / 2) * 64 + (c.sx & ~1) + (x & 1)] : before.chroma[r * 64 + x];
                ASSERT_EQ(frame.C(x, r), v) << x << "," << r;
            }
        }
    }
}

// Both eyes read the snapshot taken before either changed: where their
// regions overlap, eye B's pixels replace eye A's.
TEST(EyePairTest, OverlappingEyesBothSampleTheSnapshot) {
    SplitFrame frame(320, 240);
    frame.fillNoise(3);
    const SplitFrame before = frame;
    const LandmarkShape shape = eyesShape(100, 140, 130, 170, 120);
    TestFace face(shape);
    ASSERT_EQ(enlargeEyePair(frame.view, &face.info, 10), Status::kOk);
    ASSERT_NE(face.info.eyeWarpMap[0], nullptr);
    ASSERT_NE(face.info.eyeWarpMap[1], nullptr);

    SplitFrame expected = before, chained = before;
    for (int e = 0; e < 2; ++e) {
        const EyeShape eye = eyeShape(shape, e, 10);
        const std::vector<int32_t> map = builtMap(eye.f1, eye.f2, eye.m, (int)eye.n, 320, 240);
        applyEyeWarpMap(before.view, expected.view, IntPoint{0, 0}, eye.m, (int)eye.n, map.data());
        const SplitFrame input = chained;  // the chained form reads the previous eye's result
        applyEyeWarpMap(input.view, chained.view, IntPoint{0, 0}, eye.m,
                        (int)eye.n, map.data());
    }
    EXPECT_TRUE(frame == expected);
    EXPECT_FALSE(frame == chained);
    EXPECT_FALSE(frame == before);
}

// Arguments, planes and allocations: each failure has its code, and only
// what was done before it stays written.
TEST(EyePairTest, FailuresReturnTheirCodes) {
    SplitFrame frame(320, 240);
    frame.fillNoise(5);
    const SplitFrame before = frame;
    const LandmarkShape shape = eyesShape(60, 100, 200, 240, 120);
    TestFace face(shape);
    EXPECT_EQ(enlargeEyePair(frame.view, nullptr, 10), Status::kBadArgument);
    FrameView noImage = frame.view;
    noImage.luma.width = noImage.chroma.width = 0;
    EXPECT_EQ(enlargeEyePair(noImage, &face.info, 10), Status::kBadArgument);
    for (int p = 0; p < 2; ++p) {
        FbImage missing = frame.image;
        missing.plane[p] = nullptr;
        EXPECT_EQ(enlargeEyePair(frameViewOf(missing), &face.info, 10), Status::kBadArgument);
    }
    EXPECT_TRUE(frame == before);

    // Allocations in order: snapshot, map A, map-build scratch A, map B, scratch B.
    SplitFrame eyeAOnly = before;
    {
        TestFace a(eyesShape(60, 100, -5000, -4960, 120));  // eye B far outside: writes nothing
        ASSERT_EQ(enlargeEyePair(eyeAOnly.view, &a.info, 10, EyeSnapshotArea::kWholeFrame), Status::kOk);
    }
    const struct {
        int failAt;
        bool eyeAWritten;
    } cases[] = {{1, false}, {2, false}, {3, false}, {4, true}, {5, true}};
    for (EyeSnapshotArea area : {EyeSnapshotArea::kReadable, EyeSnapshotArea::kWholeFrame}) {
        for (const auto& c : cases) {
            SplitFrame f = before;
            TestFace t(shape);
            g_allocCalls = 0;
            g_failAt = c.failAt;
            EXPECT_EQ(enlargeEyePair(f.view, &t.info, 10, area, failingAlloc), Status::kNoMemory)
                << "allocation " << c.failAt;
            EXPECT_TRUE(f == (c.eyeAWritten ? eyeAOnly : before)) << "allocation " << c.failAt;
            EXPECT_EQ(t.info.eyeWarpMap[1], nullptr);
            // The next face is processed as usual.
            g_failAt = 0;
            EXPECT_EQ(enlargeEyePair(f.view, &t.info, 10, area, failingAlloc), Status::kOk);
        }
    }
    // An eye region far beyond any frame is refused, the frame left alone.
    TestFace huge(eyesShape(0, 100000, 200, 240, 120));
    EXPECT_EQ(enlargeEyePair(frame.view, &huge.info, 10), Status::kRefused);
    EXPECT_TRUE(frame == before);
}

// The readable-rectangle snapshot gives the same frame as the whole-frame
// one, for eyes inside, across each edge and corner and outside the frame.
TEST(EyePairTest, ReadableSnapshotMatchesTheWholeFrame) {
    const int offsets[][2] = {{0, 0},     {-150, 0}, {150, 0},   {0, -120}, {0, 100},
                              {-170, -115}, {160, 110}, {-400, 0}, {0, 500}};
    for (int odd = 0; odd < 2; ++odd) {
        for (const auto& o : offsets) {
            SplitFrame a(320 + odd, 240 + odd), b(320 + odd, 240 + odd);
            a.fillNoise(11);
            b.fillNoise(11);
            const LandmarkShape shape = shiftedShape(eyesShape(110, 150, 175, 215, 120), o[0], o[1]);
            TestFace fa(shape), fb(shape);
            EXPECT_EQ(enlargeEyePair(a.view, &fa.info, 10, EyeSnapshotArea::kReadable), Status::kOk);
            EXPECT_EQ(enlargeEyePair(b.view, &fb.info, 10, EyeSnapshotArea::kWholeFrame), Status::kOk);
            EXPECT_TRUE(a == b) << "offset " << o[0] << "," << o[1];
        }
    }
}

namespace {

// An engine without a classifier, holding one face with synthetic eyes.
struct EyeEngine {
    CFaceBeautyEngine engine;
    SplitFrame frame{320, 240};
    EyeEngine(int mode, int strength, int trackingStrength) {
        engine.m_nMode = mode;
        engine.m_stStrength.u32EnlargeEyeLevel = (uint32_t)strength;
        frame.fillNoise(9);
        EngineProbe(engine).bindFrame(&frame.image);
        engine.m_vecFaces.push_back(cv::Rect(0, 0, 100, 100));
        engine.m_activeIndex[0] = 3;
        engine.m_trackedFaces[3].strength = trackingStrength;
        engine.m_faceInfo[0].ptFrame = eyesShape(60, 100, 200, 240, 120);
    }
};

}  // namespace

// Preview scaling: a tracking strength of 0 gives level 0, which still
// enlarges (k = 1.3); a derived strength of 0 turns the stage off.
TEST(EyesLargerTest, LevelsScaledByTrackingAndTheSwitch) {
    auto run = [](int mode, int strength, int tracking) {
        EyeEngine e(mode, strength, tracking);
        SplitFrame out = e.frame;
        LogCapture log;
        e.engine.eyesLarger();
        EXPECT_EQ(log.count("eyesLarger 1694 use time"), strength == 0 ? 0 : 1);
        SplitFrame result = e.frame;
        return std::make_pair(result, out);
    };
    auto direct = [](int level) {
        EyeEngine e(FB_MODE_CAPTURE, 10, 10);
        TestFace face(e.engine.m_faceInfo[0].ptFrame);
        enlargeEyePair(e.frame.view, &face.info, level);
        return SplitFrame(e.frame);
    };
    auto off = run(FB_MODE_PREVIEW, 0, 10);
    EXPECT_TRUE(off.first == off.second);
    auto zero = run(FB_MODE_PREVIEW, 10, 0);
    EXPECT_FALSE(zero.first == zero.second);
    EXPECT_TRUE(zero.first == direct(0));
    EXPECT_TRUE(run(FB_MODE_PREVIEW, 10, 5).first == direct(5));     // 10 * 0.5 + 0.5
    EXPECT_TRUE(run(FB_MODE_PREVIEW, 3, 5).first == direct(2));      // 1.5 + 0.5 = 2
    EXPECT_TRUE(run(FB_MODE_CAPTURE, 10, 0).first == direct(10));    // capture ignores tracking
}

// Each call replaces both maps; the engine frees the last ones when it is
// destroyed (the sanitizer build checks for leaks).
TEST(EyesLargerTest, MapsAreReplacedAndFreedWithTheEngine) {
    EyeEngine e(FB_MODE_CAPTURE, 10, 10);
    for (int i = 0; i < 3; ++i) e.engine.eyesLarger();
    EXPECT_NE(e.engine.m_faceInfo[0].eyeWarpMap[0], nullptr);
    EXPECT_NE(e.engine.m_faceInfo[0].eyeWarpMap[1], nullptr);
}
