// The retouching stages on an engine: levels and preview scaling, log
// lines, a missing mask, padded pitches, and the effect on real photos.
#include <math.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "retouch/lighten_tables.h"
#include "support/test_support.h"

namespace {

// An engine that was never initialised, with a frame of its own and a skin
// mask set by the test: enough for the two retouching stages.
struct StageEngine {
    std::unique_ptr<CFaceBeautyEngine> engine{new CFaceBeautyEngine()};
    std::vector<uint8_t> pixels;  // luma, chroma, then guard bytes
    FbImage frame = FbImage();
    int width, height, pitch;
    static constexpr size_t kGuard = 4096;

    StageEngine(int w, int h, int p, unsigned seed) : width(w), height(h), pitch(p) {
        pixels.resize((size_t)p * h * 3 / 2 + kGuard);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < p; ++x)
                pixels[(size_t)y * p + x] = (uint8_t)std::min(255, 60 + (x + y) % 120 + (int)(rng() % 31));
        for (size_t k = (size_t)p * h; k < pixels.size(); ++k) pixels[k] = (uint8_t)(k * 7);
        frame.format = FB_FORMAT_NV21;
        frame.width = w;
        frame.height = h;
        frame.plane[0] = pixels.data();
        frame.plane[1] = pixels.data() + (size_t)p * h;
        frame.pitch[0] = frame.pitch[1] = p;
        EngineProbe(*engine).bindFrame(&frame);
        engine->m_nMode = FB_MODE_CAPTURE;
        engine->m_nMaskShift = 3;
        setMask(255);
    }
    void setMask(int value) {
        EngineProbe(*engine).setSkinMask(((height >> 3) + 1) & ~1, (((width >> 3) + 15) / 16) * 16, (uint8_t)value);
    }
    void levels(int smooth, int lighten) {
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = (uint32_t)smooth;
        l.u32LightenLevel = (uint32_t)lighten;
        engine->SetParam(&l);
    }
    std::vector<uint8_t> luma() const { return std::vector<uint8_t>(pixels.begin(), pixels.begin() + (size_t)pitch * height); }
    std::vector<uint8_t> rest() const { return std::vector<uint8_t>(pixels.begin() + (size_t)pitch * height, pixels.end()); }
};

}  // namespace

TEST(RetouchStageTest, LevelZeroDoesNothingAndLogsNothing) {
    StageEngine s(640, 480, 640, 1);
    s.levels(1, 3);  // both derive to 0
    const std::vector<uint8_t> before = s.pixels;
    LogCapture log;
    EXPECT_EQ(s.engine->skinLight(), Status::kOk);
    EXPECT_EQ(s.engine->skinSmooth(), Status::kOk);
    EXPECT_EQ(s.pixels, before);
    EXPECT_TRUE(log.lines().empty());
}

TEST(RetouchStageTest, CaptureFrameIsRetouchedWithItsLogLines) {
    StageEngine s(640, 480, 640, 2);
    s.levels(100, 100);
    const std::vector<uint8_t> luma = s.luma(), rest = s.rest();
    LogCapture log;
    s.engine->skinLight();
    EXPECT_EQ(log.count("skinLight 1771 resize use time"), 1);
    EXPECT_EQ(log.count("skinLight 1789 use time"), 1);
    EXPECT_EQ(log.count("average="), 1);
    s.engine->skinSmooth();
    EXPECT_EQ(log.count("skinSmooth 1858 use time"), 1);
    EXPECT_FALSE(log.contains("skin_smooth_process error"));
    EXPECT_NE(s.luma(), luma);
    EXPECT_EQ(s.rest(), rest);  // chroma and everything behind the planes
}

// The full-resolution mask reaches every row: under a mask of 255 every
// luma pixel takes the curve's value, and the row padding stays as it was.
TEST(RetouchStageTest, LighteningUnderAFullMaskCoversEveryRow) {
    for (int h : {720, 1080, 90, 34}) {
        StageEngine s(1280, h, 1296, 3);
        s.levels(0, 100);
        const std::vector<uint8_t> luma = s.luma();
        s.engine->skinLight();
        const LightenTables& t = s.engine->m_lightenTables;
        const std::vector<uint8_t> out = s.luma();
        for (size_t p = 0; p < out.size(); ++p) {
            const bool padding = (int)(p % (size_t)s.pitch) >= s.width;
            ASSERT_EQ(out[p], padding ? luma[p] : t.curve[luma[p]]) << h << " " << p;
        }
    }
}

// Derived level 4 (caller levels 14..16) lifts: under a full mask no value
// from 32 up gets darker and the mid-tones get lighter (the old strength
// code 0 kept them, and its blend took one level off everything above 128).
TEST(RetouchStageTest, LighteningAtLevelFourLiftsTheFrame) {
    StageEngine s(640, 480, 640, 4);
    s.levels(0, 14);  // derived 4
    ASSERT_EQ(s.engine->m_stStrength.u32LightenLevel, 4u);
    const std::vector<uint8_t> luma = s.luma();
    s.engine->skinLight();
    const std::vector<uint8_t> out = s.luma();
    size_t lifted = 0, mid = 0;
    for (size_t p = 0; p < out.size(); ++p) {
        ASSERT_GE(out[p], luma[p]) << p;  // the frame's values are 60..210
        if (luma[p] >= 96 && luma[p] <= 192) {
            ++mid;
            lifted += out[p] > luma[p];
        }
    }
    EXPECT_EQ(lifted, mid);
    EXPECT_GT(mid, out.size() / 4);
}

TEST(RetouchStageTest, MissingMaskSkipsBothStages) {
    for (bool nullMask : {false, true}) {
        StageEngine s(640, 480, 640, 5);
        s.levels(100, 100);
        EngineProbe(*s.engine).invalidateSkinMask(nullMask);
        const std::vector<uint8_t> before = s.pixels;
        LogCapture log;
        s.engine->skinLight();
        s.engine->skinSmooth();
        EXPECT_EQ(s.pixels, before);
        EXPECT_EQ(log.count("Error: beauty skin_smooth_process error!"), 1);
        EXPECT_EQ(log.count("skinSmooth 1858 use time"), 1);
    }
}

// Preview: the retouching levels follow tracking slot 0; strength 0 gives
// level 0, so the frame stays while the timing lines are still written.
TEST(RetouchStageTest, PreviewStrengthZeroKeepsTheFrameAndLogs) {
    StageEngine s(640, 480, 640, 6);
    s.engine->m_nMode = FB_MODE_PREVIEW;
    s.levels(100, 100);
    s.engine->m_trackedFaces[0].strength = 0;
    const std::vector<uint8_t> before = s.pixels;
    LogCapture log;
    s.engine->skinLight();
    s.engine->skinSmooth();
    EXPECT_EQ(s.pixels, before);
    EXPECT_EQ(log.count("skinLight 1771 resize use time"), 1);
    EXPECT_EQ(log.count("skinLight 1789 use time"), 1);
    EXPECT_EQ(log.count("skinSmooth 1858 use time"), 1);
    EXPECT_FALSE(log.contains("error"));
}

// Half strength in preview gives the level rounded from half: lightening at
// derived 30 and strength 5 is lightening at 15.
TEST(RetouchStageTest, PreviewStrengthScalesTheLevel) {
    StageEngine preview(640, 480, 640, 7), capture(640, 480, 640, 7);
    preview.engine->m_nMode = FB_MODE_PREVIEW;
    preview.levels(0, 100);
    preview.engine->m_trackedFaces[0].bActive = 1;  // a held face at half strength
    preview.engine->m_trackedFaces[0].strength = 5;
    capture.levels(0, 50);  // derived 15
    preview.engine->skinLight();
    capture.engine->skinLight();
    EXPECT_EQ(preview.engine->m_lightenTables.key, lightenStrengthCode(15));
    EXPECT_EQ(preview.luma(), capture.luma());
}

// Pitch wider than the width: lightening works over whole rows, smoothing
// over the width; neither writes outside the planes.
TEST(RetouchStageTest, PaddedPitchStaysInsideThePlanes) {
    StageEngine s(1000, 702, 1088, 8);
    s.levels(100, 100);
    const std::vector<uint8_t> rest = s.rest();
    s.engine->skinLight();
    s.engine->skinSmooth();
    EXPECT_EQ(s.rest(), rest);
}

// Frames whose reduced image is smaller than the filter window: unchanged by
// smoothing, no error.
TEST(RetouchStageTest, TinyFramesAreNotSmoothed) {
    for (int h : {8, 16, 20}) {
        StageEngine s(64, h, 64, 9);
        s.levels(100, 0);
        const std::vector<uint8_t> before = s.pixels;
        LogCapture log;
        s.engine->skinSmooth();
        EXPECT_EQ(s.pixels, before);
        EXPECT_FALSE(log.contains("error"));
    }
}

// The arena of an earlier, smaller frame grows for this frame's smoothing;
// the smoothed frame is the same as with room to spare.
TEST(RetouchStageTest, SmoothingGrowsAnArenaThatIsTooSmall) {
    StageEngine small(1280, 720, 1280, 10), roomy(1280, 720, 1280, 10);
    small.levels(100, 0);
    roomy.levels(100, 0);
    ASSERT_EQ(arenaCreate(16, 16, &small.engine->m_scratchArena), Status::kOk);
    ASSERT_EQ(arenaCreate(1280, 720, &roomy.engine->m_scratchArena), Status::kOk);
    LogCapture log;
    small.engine->skinSmooth();
    roomy.engine->skinSmooth();
    EXPECT_FALSE(log.contains("error"));
    EXPECT_EQ(small.luma(), roomy.luma());
    EXPECT_NE(small.luma(), StageEngine(1280, 720, 1280, 10).luma());
}
