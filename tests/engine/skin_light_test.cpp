// Skin lightening: the tone curve, its mask blend, the table cache and the
// slices of the lightening worker.
#include <memory>
#include <random>
#include <vector>

#include "qrn_parallel.h"
#include "retouch/lighten_tables.h"
#include "retouch/retouch_level.h"
#include "retouch/skin_light_worker.h"
#include "support/test_support.h"

namespace {

// Builds straight through buildLightenTables, without the key check of ensureLightenTables, so
// each call returns a freshly computed set that the caller owns.
std::unique_ptr<LightenTables> tablesFor(int level) {
    std::unique_ptr<LightenTables> t(new LightenTables());
    buildLightenTables(*t, level);
    return t;
}

}  // namespace

TEST(SkinLightTest, CurveReferenceValues) {
    const int at[] = {0, 7, 8, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255};
    struct Row {
        int level;
        int curve[13];
    };
    // Level 4 is the identity. The other levels lift the midtones and pull the darkest values
    // down: level 30 maps 128 to 191 but 16 to 7. Both ends stay fixed, at 0 and 255.
    const Row rows[] = {
        {1, {0, 5, 6, 16, 34, 69, 102, 135, 166, 197, 227, 242, 255}},
        {4, {0, 7, 8, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255}},
        {5, {0, 3, 4, 14, 34, 71, 105, 138, 169, 199, 228, 242, 255}},
        {10, {0, 0, 1, 13, 36, 78, 115, 149, 179, 206, 232, 244, 255}},
        {30, {0, 0, 0, 7, 44, 106, 153, 191, 217, 234, 248, 252, 255}},
    };
    for (const Row& row : rows) {
        auto t = tablesFor(row.level);
        for (int k = 0; k < 13; ++k) EXPECT_EQ(t->curve[at[k]], row.curve[k]) << "L " << row.level << " i " << at[k];
        EXPECT_EQ(t->key, lightenStrengthCode(row.level));
    }
}

TEST(SkinLightTest, StrengthCodes) {
    // The codes checked here fit 5 x (level - 4) up to level 4 and 5 x level from 5 on, so the
    // code jumps from 0 to 25 between levels 4 and 5.
    EXPECT_EQ(lightenStrengthCode(1), -15);
    EXPECT_EQ(lightenStrengthCode(4), 0);
    EXPECT_EQ(lightenStrengthCode(5), 25);
    EXPECT_EQ(lightenStrengthCode(30), 150);
    // A real code equal to the not-built marker would make a new, unfilled table set pass for a
    // finished one.
    for (int level = 1; level <= 30; ++level) EXPECT_NE(lightenStrengthCode(level), kLightenTablesNotBuilt);
}

TEST(SkinLightTest, BlendUnderMaskZeroAndFull) {
    for (int level : {1, 4, 10, 30}) {
        auto t = tablesFor(level);
        for (int y = 0; y < 256; ++y) {
            // Mask 0 keeps the luma up to rounding: weights add up to 255 but the shift divides by
            // 256, so y = 255 gives (65025 + 128) >> 8 = 254.
            EXPECT_EQ(t->blend[y * 256 + 0], (255 * y + 128) >> 8);
            // Full mask takes the curve value with the same rounding loss: at level 30, y = 128
            // has curve 191 and blends to 190.
            EXPECT_EQ(t->blend[y * 256 + 255], (255 * t->curve[y] + 128) >> 8);
        }
        EXPECT_EQ(t->blend[128 * 256], 128);
        EXPECT_EQ(t->blend[129 * 256], 128);  // above 128: one lower
    }
    // The curve never raises values below 8.
    for (int level = 1; level <= 30; ++level) {
        auto t = tablesFor(level);
        for (int y = 0; y < 8; ++y) EXPECT_LE(t->curve[y], y) << "L " << level;
    }
}

// A new table set is not taken as built: the first lightening at L = 4
// (strength code 0) builds the identity curve instead of using zeros.
TEST(SkinLightTest, FirstTablesAtLevelFourAreBuilt) {
    std::unique_ptr<LightenTables> t(new LightenTables());
    EXPECT_TRUE(ensureLightenTables(*t, 4));
    // The tolerance of 1 covers the rounding loss of the blend; a table left at zeros would fail
    // from y = 2 on.
    for (int y = 0; y < 256; ++y)
        for (int m : {0, 77, 255}) EXPECT_LE(std::abs((int)t->blend[y * 256 + m] - y), 1) << y << " " << m;
}

TEST(SkinLightTest, TablesRebuiltOnlyOnANewStrengthCode) {
    std::unique_ptr<LightenTables> t(new LightenTables());
    EXPECT_TRUE(ensureLightenTables(*t, 10));
    EXPECT_FALSE(ensureLightenTables(*t, 10));
    EXPECT_TRUE(ensureLightenTables(*t, 5));
    // Checking a curve value as well as the return value shows that the contents were replaced,
    // not just the key.
    EXPECT_EQ(t->curve[128], 138);
    // The set holds one strength at a time, so going back to level 10 has to build again.
    EXPECT_TRUE(ensureLightenTables(*t, 10));
    EXPECT_EQ(t->curve[128], 149);
    EXPECT_FALSE(ensureLightenTables(*t, 10));
}

TEST(SkinLightTest, PreviewScaling) {
    EXPECT_EQ(previewScaledLevel(30, 0), 0);
    EXPECT_EQ(previewScaledLevel(30, 10), 30);
    EXPECT_EQ(previewScaledLevel(35, 5), 18);  // 17.5 rounds up
    EXPECT_EQ(previewScaledLevel(70, 3), 21);
    // The second argument counts in tenths: 1 x 4 / 10 = 0.4 rounds down, so a low level can
    // vanish entirely.
    EXPECT_EQ(previewScaledLevel(1, 4), 0);
}

// Eight slices on a runner lighten every pixel of every row; the row
// padding behind the width is neither read through the mask nor written.
TEST(SkinLightTest, SlicesCoverEveryRow) {
    auto t = tablesFor(30);
    // 75 rows don't divide evenly by 8 slices, and the pitch leaves 6 padding bytes per row.
    const int width = 98, pitch = 104, rows = 75;
    std::mt19937 rng(5);
    std::vector<uint8_t> luma((size_t)pitch * rows), mask((size_t)width * rows);
    for (auto& b : luma) b = (uint8_t)rng();
    for (auto& b : mask) b = (uint8_t)rng();
    // The copy includes the random padding, so the final comparison also catches a write behind
    // the width.
    std::vector<uint8_t> expected = luma;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t p = (size_t)y * pitch + x;
            // Worked out before the run, because the slices overwrite the luma in place.
            expected[p] = t->blend[luma[p] * 256 + mask[(size_t)y * width + x]];
        }
    SkinLightTask task{1, packedView<const uint8_t>(mask.data(), width, rows), PlaneView{luma.data(), pitch, width, rows},
                       t->blend};
    CQRNParallel runner;
    runner.Run(multithreadEngineSkinLight, &task, 8, nullptr);
    EXPECT_EQ(luma, expected);
}

TEST(SkinLightTest, TaskOfAnotherTypeIsRejectedPerSlice) {
    auto t = tablesFor(30);
    // With full mask at level 30 a luma of 100 would rise clearly, so an unchanged plane proves
    // that no slice blended.
    std::vector<uint8_t> luma(64 * 16, 100), mask(luma.size(), 255);
    SkinLightTask task{7, packedView<const uint8_t>(mask.data(), 64, 16), packedView(luma.data(), 64, 16), t->blend};
    LogCapture log;
    CQRNParallel runner;
    runner.Run(multithreadEngineSkinLight, &task, 8, nullptr);
    EXPECT_EQ(log.count("multithreadEngineSkinLight 451 unknow type =7 src/skin_light"), 8);
    EXPECT_EQ(luma, std::vector<uint8_t>(64 * 16, 100));
}
