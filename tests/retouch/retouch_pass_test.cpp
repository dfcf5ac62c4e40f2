// The one-pass retouching against the two effects' references one after the
// other (support/retouch_reference.h): lightening under the full-size
// striped cv::resize of the mask, then smoothing of the lightened frame.  Real photos and
// noise, blob and noise masks, levels, shifts, frame sizes with tails,
// strides beyond the width (padding untouched), the vector form against the
// portable one, runner slices against the calling thread.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/scratch_arena.h"
#include "mask/skin_classify.h"
#include "retouch/lighten_tables.h"
#include "retouch/retouch_pass.h"
#include "retouch/retouch_process.h"
#include "support/random_data.h"
#include "support/retouch_reference.h"
#include "support/test_support.h"

namespace {

// (m*c + (255 - m)*y + 127) / 255 for every luma y, curve value c and mask m.
TEST(RetouchPassTest, BlendArithmeticEqualsTheBlendForEveryInput) {
    int wrong = 0;
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < 256; ++y)
            for (int m = 0; m < 256; ++m)
                if (lightenBlendArith(y, c, m) != (m * c + (255 - m) * y + 127) / 255) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Every level's curve, all 65536 (y, m) pairs: the arithmetic on the curve
// gives the reference blend's byte.
TEST(RetouchPassTest, BlendArithmeticEqualsEveryLevelsReference) {
    for (int level = 1; level <= 30; ++level) {
        LightenTables t;
        buildLightenTables(t, level);
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int m = 0; m < 256; ++m)
                if (lightenBlendArith(y, t.curve[y], m) != referenceLightenBlend(y, t.curve[y], m)) ++wrong;
        EXPECT_EQ(wrong, 0) << "level " << level;
    }
}

struct Arena {
    ScratchArena arena = ScratchArena();
    explicit Arena(int64_t bytes) {
        EXPECT_NE(arenaAlloc(&arena, (size_t)(bytes > 0 ? bytes : 64)), nullptr);
        arena.used = 0;
    }
    ~Arena() { arenaRelease(&arena); }
};

cv::Mat blobMask(int cols, int rows, std::mt19937& rng, bool noise) {
    return randomMask(cols, rows, rng, noise ? 0 : 2, 5, 4);
}

// A luma plane of pitch x h (width w) from a photo or noise, the padding
// filled with a pattern of its own.
std::vector<uint8_t> lumaPlane(const cv::Mat& gray, int w, int h, int pitch, std::mt19937& rng) {
    std::vector<uint8_t> p((size_t)pitch * h);
    for (size_t k = 0; k < p.size(); ++k) p[k] = (uint8_t)(k * 37 + 11);
    cv::Mat img;
    if (!gray.empty()) cv::resize(gray, img, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[(size_t)y * pitch + x] = img.empty() ? (uint8_t)(rng() & 255) : img.at<uint8_t>(y, x);
    return p;
}

struct Case {
    int w, h, pitch;
    int lightLevel;   // 0: none
    int smoothLevel;  // 0: none
    int s;
    bool noiseMask;
};

// The two references on a copy: full-size striped mask and per-pixel
// blend, then the smoothing from its rules.
std::vector<uint8_t> twoStages(std::vector<uint8_t> luma, const Case& c, cv::Mat& mask) {
    const PlaneView lv{luma.data(), c.pitch, c.w, c.h};
    const ConstPlaneView mv{mask.ptr<uint8_t>(0), (int32_t)mask.step[0], mask.cols, mask.rows};
    if (c.lightLevel != 0) {
        cv::Mat full(c.h, c.w, CV_8UC1);
        referenceMaskStretch(mv, matView(full), 8);
        LightenTables t;
        buildLightenTables(t, c.lightLevel);
        referenceLighten(matView(full), lv, t.curve);
    }
    if (c.smoothLevel != 0) referenceSmooth(mv, lv, c.smoothLevel, c.s);
    return luma;
}

std::vector<uint8_t> onePass(std::vector<uint8_t> luma, const Case& c, cv::Mat& mask, bool portable,
                             CQRNParallel* runner, int pieces) {
    const PlaneView lv{luma.data(), c.pitch, c.w, c.h};
    const ConstPlaneView mv{mask.ptr<uint8_t>(0), (int32_t)mask.step[0], mask.cols, mask.rows};
    LightenTables t;
    if (c.lightLevel != 0) buildLightenTables(t, c.lightLevel);
    const SkinRetouchRequest req = {mv, lv, c.lightLevel != 0 ? t.curve : nullptr, 8, c.smoothLevel, c.s};
    Arena a(skinRetouchScratchBytes(c.w, c.h, mask.cols, mask.rows, c.s, c.lightLevel != 0, c.smoothLevel != 0));
    // The portable forms through the dispatcher's mask.
    const int32_t previous = setCpuMask(portable ? 0 : kCpuAllFeatures);
    EXPECT_EQ(skin_retouch_process(req, RunOptions{runner, pieces, arenaCursor(a.arena)}), Status::kOk);
    setCpuMask(previous);
    return luma;
}

int firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return (int)k;
    return -1;
}

void checkCase(const Case& c, const cv::Mat& gray, unsigned seed, CQRNParallel& runner) {
    std::mt19937 rng(seed);
    const SkinMaskGeometry g = skinMaskGeometry(c.w, c.h);
    // The engine's mask geometry, or one whose grid does not divide the frame.
    const int cols = seed % 3 == 2 ? std::max(1, c.w / 7) : g.cols;
    const int rows = seed % 3 == 2 ? std::max(1, c.h / 9) : g.rows;
    cv::Mat wide = blobMask(cols + 5, rows, rng, c.noiseMask);
    cv::Mat mask = wide(cv::Rect(0, 0, cols, rows));  // a mask stride beyond its width
    const std::vector<uint8_t> luma = lumaPlane(gray, c.w, c.h, c.pitch, rng);
    const std::vector<uint8_t> expect = twoStages(luma, c, mask);
    const std::vector<uint8_t> portable = onePass(luma, c, mask, true, nullptr, 1);
    const std::vector<uint8_t> vector = onePass(luma, c, mask, false, nullptr, 1);
    const std::vector<uint8_t> sliced = onePass(luma, c, mask, false, &runner, 4);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " pitch " + std::to_string(c.pitch) +
                             " light " + std::to_string(c.lightLevel) + " smooth " + std::to_string(c.smoothLevel) +
                             " s " + std::to_string(c.s) + " seed " + std::to_string(seed);
    EXPECT_EQ(firstDifference(portable, expect), -1) << "portable: " << what;
    EXPECT_EQ(firstDifference(vector, expect), -1) << "vector: " << what;
    EXPECT_EQ(firstDifference(sliced, expect), -1) << "runner: " << what;
    if (c.lightLevel != 0 || c.smoothLevel != 0) {
        EXPECT_NE(expect, luma) << "the case changes nothing: " << what;
    }
}

}  // namespace

TEST(RetouchPassTest, OnePassEqualsLighteningThenSmoothingOnNoise) {
    CQRNParallel runner;
    runner.Init(3);
    const cv::Mat none;
    const Case cases[] = {
        {640, 480, 640, 20, 70, 3, false},  {640, 480, 672, 30, 100, 3, true}, {366, 238, 400, 7, 55, 3, false},
        {250, 110, 250, 1, 9, 3, true},     {519, 386, 531, 15, 0, 3, false},  {519, 386, 519, 0, 80, 3, false},
        {300, 200, 308, 12, 60, 2, false},  {300, 200, 300, 25, 40, 1, true},  {1000, 700, 1016, 18, 100, 3, false},
        {1282, 722, 1290, 10, 64, 3, false}, {64, 48, 64, 30, 100, 3, true},   {96, 40, 100, 20, 100, 3, false},
    };
    unsigned seed = 1;
    for (const Case& c : cases) checkCase(c, none, seed++, runner);
}

// Real photos at the engine's sizes and off-grid ones, both effects, each
// alone, at several levels.
TEST(RetouchPassTest, OnePassEqualsLighteningThenSmoothingOnPhotos) {
    REQUIRE_TESTDATA();
    CQRNParallel runner;
    runner.Init(3);
    unsigned seed = 100;
    for (const char* name : {"faces/misc/obama-1080p.jpg", "faces/misc/two_people.jpg", "faces/misc/astronaut.png"}) {
        const cv::Mat bgr = loadTestPhoto(name);
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        const Case cases[] = {{1920, 1080, 1920, 30, 100, 3, false}, {1280, 720, 1344, 8, 35, 3, false},
                              {1080, 1440, 1088, 22, 0, 3, false},   {1078, 1918, 1080, 0, 90, 3, false},
                              {4000, 3000, 4000, 16, 80, 3, false},  {722, 482, 736, 3, 12, 3, true}};
        for (const Case& c : cases) checkCase(c, gray, seed++, runner);
    }
}

// Room for the lightening only: the frame is lightened as by the
// lightening alone and the call says the smoothing had no room; room for
// nothing: the frame stays.
TEST(RetouchPassTest, WithRoomForTheLighteningOnlyTheLighteningRuns) {
    std::mt19937 rng(3);
    const int w = 640, h = 480;
    const SkinMaskGeometry g = skinMaskGeometry(w, h);
    cv::Mat mask = blobMask(g.cols, g.rows, rng, false);
    const ConstPlaneView mv{mask.ptr<uint8_t>(0), (int32_t)mask.step[0], mask.cols, mask.rows};
    const std::vector<uint8_t> luma = lumaPlane(cv::Mat(), w, h, w, rng);
    LightenTables t;
    buildLightenTables(t, 20);
    const int64_t lightBytes = skinRetouchScratchBytes(w, h, g.cols, g.rows, 3, true, false);
    std::vector<uint8_t> lightened = luma, both = luma;
    {
        Arena a(lightBytes);
        const SkinRetouchRequest light = {mv, packedView(lightened.data(), w, h), t.curve, 8, 0, 3};
        ASSERT_EQ(skin_retouch_process(light, RunOptions{nullptr, 1, arenaCursor(a.arena)}), Status::kOk);
    }
    Arena a(lightBytes);
    a.arena.capacity = (uint64_t)lightBytes;
    const SkinRetouchRequest req = {mv, packedView(both.data(), w, h), t.curve, 8, 70, 3};
    EXPECT_EQ(skin_retouch_process(req, RunOptions{nullptr, 1, arenaCursor(a.arena)}), Status::kNoMemory);
    EXPECT_EQ(both, lightened);
    EXPECT_NE(both, luma);
    std::vector<uint8_t> none = luma;
    ScratchArena empty = ScratchArena();
    const SkinRetouchRequest light = {mv, packedView(none.data(), w, h), t.curve, 8, 0, 3};
    EXPECT_EQ(skin_retouch_process(light, RunOptions{nullptr, 1, arenaCursor(empty)}), Status::kNoMemory);
    EXPECT_EQ(none, luma);
}
