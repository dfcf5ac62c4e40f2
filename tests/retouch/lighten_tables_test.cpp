// Skin lightening: the tone curve, its mask blend and the curve's cache.
#include <string.h>

#include <memory>
#include <utility>

#include "retouch/lighten_tables.h"
#include "retouch/retouch_pass.h"
#include "support/test_support.h"

namespace {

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
    // h = 5L * 256 / 50: 25, 51, 76, 102, 128, 256, 768.
    const Row rows[] = {
        {1, {0, 6, 7, 15, 32, 65, 97, 130, 161, 193, 224, 240, 255}},
        {2, {0, 5, 6, 15, 32, 66, 99, 132, 163, 194, 225, 240, 255}},
        {3, {0, 4, 5, 15, 33, 68, 101, 134, 165, 196, 226, 241, 255}},
        {4, {0, 4, 5, 14, 33, 69, 103, 136, 167, 197, 227, 241, 255}},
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

// The lift grows with the level from the first step: no level lowers a
// mid-tone below what the level under it gives, and none darkens one.
TEST(SkinLightTest, CurveRisesWithTheLevel) {
    EXPECT_EQ(lightenStrengthCode(1), 5);
    EXPECT_EQ(lightenStrengthCode(4), 20);
    EXPECT_EQ(lightenStrengthCode(5), 25);
    EXPECT_EQ(lightenStrengthCode(30), 150);
    std::unique_ptr<LightenTables> previous;
    for (int level = 1; level <= 30; ++level) {
        EXPECT_NE(lightenStrengthCode(level), kLightenTablesNotBuilt);
        auto t = tablesFor(level);
        for (int y = 32; y < 256; ++y) {
            ASSERT_GE(t->curve[y], y) << "L " << level << " y " << y;
            if (previous) {
                ASSERT_GE(t->curve[y], previous->curve[y]) << "L " << level << " y " << y;
            }
        }
        if (previous) {
            EXPECT_GT(t->curve[128], previous->curve[128]) << "L " << level;
        }
        // The curve never raises values below 8.
        for (int y = 0; y < 8; ++y) EXPECT_LE(t->curve[y], y) << "L " << level;
        previous = std::move(t);
    }
}

// blend = (m*c + (255-m)*y + 127) / 255: mask 0 keeps the luma, mask 255
// gives the curve, both exactly; between them the rounding is to nearest.
TEST(SkinLightTest, BlendDividesBy255WithRounding) {
    for (int level = 1; level <= 30; ++level) {
        auto t = tablesFor(level);
        for (int y = 0; y < 256; ++y) {
            ASSERT_EQ(lightenBlendArith(y, t->curve[y], 0), y) << "L " << level;
            ASSERT_EQ(lightenBlendArith(y, t->curve[y], 255), t->curve[y]) << "L " << level;
        }
    }
    // Level 10: curve[128] = 149, curve[64] = 78, curve[192] = 206, curve[16] = 13.
    struct Case {
        int y, m, out;  // exact quotient in the comment
    };
    const Case cases[] = {
        {128, 1, 128},    // 32661 / 255 = 128.08
        {128, 64, 133},   // 33984 / 255 = 133.27
        {128, 127, 138},  // 35307 / 255 = 138.46
        {128, 128, 139},  // 35328 / 255 = 138.54 (a shift by 8 gave 138)
        {128, 254, 149},  // 37974 / 255 = 148.92
        {64, 100, 69},    // 17720 / 255 = 69.49
        {192, 200, 203},  // 51760 / 255 = 202.98
        {16, 128, 14},    // 3696 / 255 = 14.49
    };
    auto t = tablesFor(10);
    for (const Case& c : cases) EXPECT_EQ(lightenBlendArith(c.y, t->curve[c.y], c.m), c.out) << c.y << " " << c.m;
}

// A new curve is not taken as built: the first lightening at any level
// builds its curve instead of using zeros.
TEST(SkinLightTest, FirstTablesAreBuilt) {
    for (int level : {1, 4, 5, 30}) {
        std::unique_ptr<LightenTables> t(new LightenTables());
        EXPECT_TRUE(ensureLightenTables(*t, level));
        EXPECT_EQ(memcmp(t->curve, tablesFor(level)->curve, 256), 0) << level;
    }
}

TEST(SkinLightTest, TablesRebuiltOnlyOnANewStrengthCode) {
    std::unique_ptr<LightenTables> t(new LightenTables());
    EXPECT_TRUE(ensureLightenTables(*t, 10));
    EXPECT_FALSE(ensureLightenTables(*t, 10));
    EXPECT_TRUE(ensureLightenTables(*t, 5));
    EXPECT_EQ(t->curve[128], 138);
    EXPECT_TRUE(ensureLightenTables(*t, 10));
    EXPECT_EQ(t->curve[128], 149);
    EXPECT_FALSE(ensureLightenTables(*t, 10));
}

