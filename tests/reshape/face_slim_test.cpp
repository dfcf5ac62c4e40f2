// Face slimming: cheek shifts, windows, the four in-place warps against a
// copy-based reference, the rotations and the stage driver.
#include <math.h>

#include <algorithm>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "reshape/slim_warp.h"
#include "support/reshape_faces.h"
#include "support/test_support.h"

namespace {

void slim(SplitFrame& frame, const LandmarkShape& shape, int level, int rotation) {
    FaceInfo face = FaceInfo();
    face.ptFrame = shape;
    slimFace(frame.view, face, level, rotation);
}

enum class Warp { kRightToLeft, kLeftToRight, kBottomUp, kTopDown };

void runWarp(Warp w, SplitFrame& f, const LocalShift& s, float thr) {
    switch (w) {
        case Warp::kRightToLeft: warpColumns(f.view, s, thr, WarpDirection::kDescending); break;
        case Warp::kLeftToRight: warpColumns(f.view, s, thr, WarpDirection::kAscending); break;
        case Warp::kBottomUp: warpRows(f.view, s, thr, WarpDirection::kDescending); break;
        case Warp::kTopDown: warpRows(f.view, s, thr, WarpDirection::kAscending); break;
    }
}

int clampInt(int64_t v, int lo, int hi) { return (int)std::min<int64_t>(std::max<int64_t>(v, lo), hi); }

// The warps written block by block from a copy of the frame: every value
// is read from src, so the order of the blocks does not matter.
void referenceWarp(Warp warp, const SplitFrame& src, SplitFrame& dst, const LocalShift& s, float thr) {
    const int W = src.w, H = src.h;
    const ShiftWindow win = shiftWindow(s, W, H);
    auto Y = [&](int x, int y) { return (int)src.luma[(size_t)y * W + x]; };
    auto U = [&](int x, int r) { return (int)src.chroma[(size_t)r * W + x]; };
    for (int y = win.ys; y + 1 <= win.ye; y += 2) {
        for (int xl = win.xs; xl + 1 <= win.xe; xl += 2) {
            const int xr = xl + 1;
            if (warp == Warp::kRightToLeft || warp == Warp::kLeftToRight) {
                const int64_t R2 = std::max<int64_t>(s.radius2, 1);
                const int T = (int)(256.0f * thr + 0.5f);
                const int wx = warp == Warp::kRightToLeft ? xr : xl;
                const int64_t r2 = (int64_t)(wx - s.x) * (wx - s.x) + (int64_t)(y - s.y) * (y - s.y);
                if (r2 > R2) continue;
                const int w = (int)((float)(R2 - r2) * (256.0f / (float)R2) + 0.5f);
                if (w < T) continue;
                const int64_t D = (int64_t)w * s.dx * w;
                const int64_t p = xl - (D >> 16);
                const int f = (int)((D >> 8) & 255);
                const int a = clampInt(p, 0, W - 1), b = clampInt(p + 1, 0, W - 1), e = clampInt(p - 1, 0, W - 1);
                for (int row = y; row <= y + 1; ++row) {
                    dst.Y(xr, row) = (uint8_t)((f * Y(a, row) + (256 - f) * Y(b, row)) >> 8);
                    dst.Y(xl, row) = (uint8_t)((f * Y(e, row) + (256 - f) * Y(a, row)) >> 8);
                }
                const int pair = (warp == Warp::kRightToLeft ? a : e) & ~1;
                dst.C(xl, y / 2) = (uint8_t)U(pair, y / 2);
                dst.C(xr, y / 2) = (uint8_t)U(pair + 1, y / 2);
            } else {
                const int64_t r2 = (int64_t)(xl - s.x) * (xl - s.x) + (int64_t)(y - s.y) * (y - s.y);
                if (r2 > s.radius2) continue;
                const int64_t q2 = (int64_t)(xl - s.x - s.dx) * (xl - s.x - s.dx) + (int64_t)(y - s.y - s.dy) * (y - s.y - s.dy);
                const int64_t num = s.radius2 - r2;
                const float k = num + q2 == 0 ? 0.0f : (float)num / ((float)num + (float)q2);
                if (fabsf(k) < thr) continue;
                const float v = (float)y - k * k * (float)s.dy;
                const int i = (int)floorf(v);
                const int f = (int)(256.0f * (v - floorf(v)));
                const int r0 = clampInt(i, 0, H - 1), r1 = clampInt(i + 1, 0, H - 1), rr2 = clampInt(i + 2, 0, H - 1);
                for (int x = xl; x <= xr; ++x) {
                    dst.Y(x, y) = (uint8_t)(((256 - f) * Y(x, r0) + f * Y(x, r1)) >> 8);
                    dst.Y(x, y + 1) = (uint8_t)(((256 - f) * Y(x, r1) + f * Y(x, rr2)) >> 8);
                    const int upper = ((256 - f) * U(x, r0 / 2) + f * U(x, r1 / 2)) >> 8;
                    const int lower = ((256 - f) * U(x, r1 / 2) + f * U(x, rr2 / 2)) >> 8;
                    dst.C(x, y / 2) = (uint8_t)((upper + lower) >> 1);
                }
            }
        }
    }
}

}  // namespace

// Level 22 and a cheek distance of 200 at rotation 0: t = 400 * 22 + 500 =
// 9300, d = 9.  At the centre of A's disc pixels take the value 9 pixels to
// their left, at the centre of B's 9 pixels to their right.
TEST(SlimFaceTest, WorkedExampleOnARamp) {
    const LandmarkShape shape = cheekShape({300, 300}, {500, 300}, {300, 100}, {300, 300});
    CheekShifts c;
    ASSERT_TRUE(cheekShifts(shape, 22, 0, &c));
    EXPECT_EQ(c.a.dx, 9);
    EXPECT_EQ(c.a.dy, 0);
    EXPECT_EQ(c.b.dx, -9);
    EXPECT_EQ(c.a.radius, 100);
    EXPECT_EQ(c.a.radius2, 10000);
    EXPECT_EQ(c.b.x, 500);
    EXPECT_FLOAT_EQ(c.thr, (float)sqrt(0.1 / 9));

    SplitFrame frame(800, 600);
    frame.fill([](int x, int) { return (uint8_t)x; }, [](int x, int) { return (uint8_t)(x / 2); });
    const SplitFrame before = frame;
    slim(frame, shape, 22, 0);
    for (int y : {300, 301}) {
        EXPECT_EQ(frame.Y(300, y), before.Y(291, y));
        EXPECT_EQ(frame.Y(301, y), before.Y(292, y));
        EXPECT_EQ(frame.Y(500, y), before.Y(509, y));
        EXPECT_EQ(frame.Y(501, y), before.Y(510, y));
    }
    EXPECT_EQ(frame.C(300, 150), before.C(290, 150));  // the pair of column 291
    EXPECT_EQ(frame.C(500, 150), before.C(508, 150));  // the pair of column 508 = e rounded down
    // Nothing outside the two discs changes.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const int ax = x - 300, bx = x - 500, dy = y - 300;
            if (std::min(ax * ax, bx * bx) + dy * dy > 10400) {
                ASSERT_EQ(frame.Y(x, y), before.Y(x, y)) << x << "," << y;
            }
        }
}

// A shift of 0 (level 0, a narrow face) and rotations other than the four
// leave the face alone; t = 2 * 2 * 22 + 500 = 588 gives d = 0.
TEST(SlimFaceTest, NoShiftLeavesTheFace) {
    SplitFrame frame(400, 300);
    frame.fillNoise(2);
    const SplitFrame before = frame;
    slim(frame, cheekShape({150, 150}, {250, 150}, {150, 50}, {150, 150}), 0, 0);
    slim(frame, cheekShape({199, 150}, {201, 150}, {150, 50}, {150, 150}), 22, 0);
    CheekShifts c;
    EXPECT_FALSE(cheekShifts(cheekShape({199, 150}, {201, 150}, {150, 50}, {150, 150}), 22, 0, &c));
    for (int rot : {45, -90, 360}) slim(frame, cheekShape({150, 150}, {250, 150}, {150, 50}, {150, 150}), 22, rot);
    EXPECT_TRUE(frame == before);
}

// Each rotation picks its pair of warps: the shift runs along x for 0 and
// 180 and along y for 90 and 270, and moves both cheeks toward each other.
TEST(SlimFaceTest, RotationsChooseTheWarps) {
    struct Case {
        int rotation;
        IntPoint r, l;
        Warp a, b;
    } cases[] = {
        {0, {300, 300}, {500, 300}, Warp::kRightToLeft, Warp::kLeftToRight},
        {180, {500, 300}, {300, 300}, Warp::kLeftToRight, Warp::kRightToLeft},
        {90, {400, 200}, {400, 400}, Warp::kBottomUp, Warp::kTopDown},
        {270, {400, 400}, {400, 200}, Warp::kTopDown, Warp::kBottomUp},
    };
    for (const Case& c : cases) {
        const bool horizontal = c.rotation == 0 || c.rotation == 180;
        const LandmarkShape shape = cheekShape(c.r, c.l, {c.r.x, c.r.y - 200}, c.r);
        CheekShifts s;
        ASSERT_TRUE(cheekShifts(shape, 22, c.rotation, &s));
        const int d = horizontal ? s.a.dx : s.a.dy;
        EXPECT_EQ(std::abs(d), 9);
        // The content of each disc moves toward the other cheek.
        const int toward = horizontal ? (c.l.x > c.r.x ? 1 : -1) : (c.l.y > c.r.y ? 1 : -1);
        EXPECT_EQ(d, 9 * toward) << "rotation " << c.rotation;

        SplitFrame noise(800, 600);
        noise.fillNoise(c.rotation + 1);
        SplitFrame expected = noise;
        runWarp(c.a, expected, s.a, s.thr);
        runWarp(c.b, expected, s.b, s.thr);
        SplitFrame got = noise;
        slim(got, shape, 22, c.rotation);
        EXPECT_TRUE(got == expected) << "rotation " << c.rotation;
        EXPECT_FALSE(got == noise);

        // A pattern constant along the shift axis does not change.
        SplitFrame across(800, 600);
        if (horizontal)
            across.fill([](int, int y) { return (uint8_t)(y * 3); }, [](int, int r) { return (uint8_t)(r * 5); });
        else
            across.fill([](int x, int) { return (uint8_t)(x * 3); }, [](int x, int) { return (uint8_t)(x * 5); });
        const SplitFrame acrossBefore = across;
        slim(across, shape, 22, c.rotation);
        EXPECT_TRUE(across == acrossBefore) << "rotation " << c.rotation;
    }
    // The vertical worked value: at A's centre for rotation 90, k = 10000 /
    // (10000 + 81), v = 200 - 9 k^2, sampled between rows 191 and 192.
    SplitFrame ramp(800, 600);
    ramp.fill([](int, int y) { return (uint8_t)y; }, [](int, int r) { return (uint8_t)r; });
    slim(ramp, cheekShape({400, 200}, {400, 400}, {400, 0}, {400, 200}), 22, 90);
    const float k = 10000.0f / (10000.0f + 81.0f);
    const float v = 200.0f - k * k * 9.0f;
    const int f = (int)(256.0f * (v - floorf(v)));
    ASSERT_EQ((int)floorf(v), 191);
    EXPECT_EQ(ramp.Y(400, 200), ((256 - f) * 191 + f * 192) >> 8);
    EXPECT_EQ(ramp.Y(400, 201), ((256 - f) * 192 + f * 193) >> 8);
}

// In place, each warp reads every source pixel before overwriting it: the
// result equals the warp computed from a copy, for discs inside the frame
// and cut by each of its borders.
TEST(SlimWarpTest, InPlaceEqualsTheCopyBasedReference) {
    struct Case {
        Warp warp;
        int dx, dy;
    } warps[] = {{Warp::kRightToLeft, 9, 0}, {Warp::kLeftToRight, -9, 0}, {Warp::kBottomUp, 0, 9}, {Warp::kTopDown, 0, -9},
                 {Warp::kRightToLeft, 37, 0}, {Warp::kLeftToRight, -37, 0}, {Warp::kBottomUp, 0, 37}, {Warp::kTopDown, 0, -37},
                 {Warp::kRightToLeft, 1, 0}, {Warp::kTopDown, 0, -1}};
    const IntPoint centres[] = {{160, 120}, {5, 120}, {316, 120}, {160, 3}, {160, 238}, {-20, -30}, {330, 250}};
    for (const Case& c : warps) {
        for (const IntPoint& p : centres) {
            for (int64_t radius2 : {2500, 6399}) {
                const LocalShift s{p.x, p.y, c.dx, c.dy, (int)sqrt((double)radius2), radius2};
                const float thr = (float)sqrt(0.1 / std::abs(c.dx + c.dy));
                SplitFrame frame(320, 240);
                frame.fillNoise((uint32_t)(p.x * 7 + p.y + c.dx + 3 * c.dy));
                const SplitFrame before = frame;
                SplitFrame expected = before;
                referenceWarp(c.warp, before, expected, s, thr);
                runWarp(c.warp, frame, s, thr);
                EXPECT_TRUE(frame == expected) << "warp " << (int)c.warp << " shift " << c.dx << "," << c.dy << " centre "
                                               << p.x << "," << p.y << " r2 " << radius2;
            }
        }
    }
}

// The window stays inside the frame: with xs rounded up, xs + rx0 + rx1
// can reach the width of an odd-sized frame, and is capped at W - 1.
TEST(SlimWarpTest, WindowStaysInsideTheFrame) {
    struct Case {
        int w, h, x, y, radius, xs, xe, ys, ye;
    } cases[] = {
        {101, 75, 99, 73, 6, 94, 99, 68, 73},    // 94 + 6 + 1 = 101 capped at 100, then 99
        {100, 80, 98, 78, 6, 92, 99, 72, 79},
        {100, 80, 50, 40, 10, 40, 59, 30, 49},
        {100, 80, -50, -20, 100, 0, 49, 0, 79},  // rx0 = -50: the part right of column 0
        {100, 80, -150, 40, 100, 0, -1, 0, 79},   // wholly outside: empty
        {100, 80, 300, 40, 100, 200, 99, 0, 79},
    };
    for (const Case& c : cases) {
        const LocalShift s{c.x, c.y, 5, 0, c.radius, (int64_t)c.radius * c.radius};
        const ShiftWindow w = shiftWindow(s, c.w, c.h);
        EXPECT_EQ(w.xs, std::min(c.xs, c.w)) << c.x;
        EXPECT_EQ(w.xe, c.xe) << c.x;
        EXPECT_EQ(w.ys, c.ys) << c.y;
        EXPECT_EQ(w.ye, c.ye) << c.y;
        // Every warp on exactly sized planes, shifts of both signs.
        for (int sign : {1, -1}) {
            SplitFrame frame(c.w, c.h);
            frame.fillNoise(4);
            for (Warp warp : {Warp::kRightToLeft, Warp::kLeftToRight})
                runWarp(warp, frame, LocalShift{c.x, c.y, 7 * sign, 0, c.radius, (int64_t)c.radius * c.radius}, 0.1f);
            for (Warp warp : {Warp::kBottomUp, Warp::kTopDown})
                runWarp(warp, frame, LocalShift{c.x, c.y, 0, 7 * sign, c.radius, (int64_t)c.radius * c.radius}, 0.1f);
        }
    }
}

// Near the top edge at frame rotation 90 (rows warped bottom-up), v = y -
// k^2 * sy falls below 0: with floor every sample interpolates between
// real rows, so a bright ramp keeps every pixel inside its range (no
// extrapolated byte that wraps to black).
TEST(FacesSlenderTest, RowWarpNearTheTopEdgeDoesNotExtrapolate) {
    CFaceBeautyEngine engine;
    engine.m_nMode = FB_MODE_CAPTURE;
    engine.m_stStrength.u32SlendLevel = 22;
    SplitFrame frame(640, 480);
    // 240, 200, 160, ... down the first rows, 40 below: adjacent rows as
    // far apart as the worked fault (240 and 200 becoming 274, stored 18).
    frame.fill([](int, int y) { return (uint8_t)std::max(40, 240 - 40 * y); },
               [](int, int r) { return (uint8_t)std::max(40, 240 - 80 * r); });
    frame.image.rotation = 90;
    EngineProbe(engine).bindFrame(&frame.image);
    engine.m_vecFaces.push_back(cv::Rect(0, 0, 100, 100));
    // Rotation 90 is warped as 270: cheek B lies near row 0 and is warped bottom-up.
    engine.m_faceInfo[0].ptFrame = cheekShape({300, 204}, {300, 4}, {300, 404}, {300, 204});
    const SplitFrame before = frame;
    {
        LogCapture log;
        engine.facesSlender();
        EXPECT_EQ(log.count("facesSlender 1713 use time"), 1);
        EXPECT_EQ(log.count("changeframe=0"), 1);
    }
    EXPECT_FALSE(frame == before);
    for (uint8_t v : frame.luma) ASSERT_GE(v, 40);
    for (uint8_t v : frame.luma) ASSERT_LE(v, 240);
    for (uint8_t v : frame.chroma) ASSERT_GE(v, 40);
    // Each column stays ordered from bright to dark as the ramp was.
    for (int x = 0; x < 640; ++x)
        for (int y = 0; y + 1 < 480; ++y) ASSERT_GE(frame.Y(x, y), frame.Y(x, y + 1)) << x << "," << y;
}

// The stage scales each face's level by its tracking strength in preview
// mode, maps the frame rotation to the warp rotation, and is off at a
// derived strength of 0.
TEST(FacesSlenderTest, LevelsAndRotationOfTheStage) {
    auto run = [](int mode, int strength, int tracking, int frameRotation) {
        CFaceBeautyEngine engine;
        engine.m_nMode = mode;
        engine.m_stStrength.u32SlendLevel = (uint32_t)strength;
        SplitFrame frame(640, 480);
        frame.fillNoise(6);
        frame.image.rotation = frameRotation;
        EngineProbe(engine).bindFrame(&frame.image);
        engine.m_vecFaces.push_back(cv::Rect(0, 0, 100, 100));
        engine.m_activeIndex[0] = 2;
        engine.m_trackedFaces[2].strength = tracking;
        engine.m_faceInfo[0].ptFrame = syntheticFace((360 - frameRotation) % 360, 320, 240, 120);
        LogCapture log;
        engine.facesSlender();
        EXPECT_EQ(log.count("facesSlender 1713"), strength == 0 ? 0 : 1);
        return SplitFrame(frame);
    };
    auto direct = [](int level, int rotation, int frameRotation) {
        SplitFrame frame(640, 480);
        frame.fillNoise(6);
        slim(frame, syntheticFace((360 - frameRotation) % 360, 320, 240, 120), level, rotation);
        return frame;
    };
    for (int rot : {0, 90, 180, 270}) {
        const int turn = (360 - rot) % 360;
        EXPECT_TRUE(run(FB_MODE_CAPTURE, 22, 0, rot) == direct(22, turn, rot)) << rot;
        EXPECT_FALSE(direct(22, turn, rot) == direct(0, turn, rot)) << rot;
    }
    EXPECT_TRUE(run(FB_MODE_PREVIEW, 22, 5, 0) == direct(11, 0, 0));  // 22 * 0.5 + 0.5
    EXPECT_TRUE(run(FB_MODE_PREVIEW, 22, 0, 0) == direct(0, 0, 0));
    EXPECT_TRUE(run(FB_MODE_PREVIEW, 0, 10, 0) == direct(0, 0, 0));
}
