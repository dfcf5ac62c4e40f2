// Skin colour rules and the mask geometry.
#include <gtest/gtest.h>

#include <vector>

#include "mask/skin_classify.h"

// Pins down the skin colour rules and the size of the skin mask with hand-written values, then
// uses the per-pixel function as the reference for the vector row form. The colour table goes
// through the pixel function first and then, packed as one row, through the row classifier, so
// both must give 255 or 0 for the same colours. Row ranges, null buffers and zero widths are
// checked by return code and by which mask bytes changed.
TEST(SkinClassifyTest, RuleTable) {
    struct Case {
        int r, g, b;
        bool skin;
        const char* why;
    };
    // Bounds come mostly in pairs on either side of one limit, with colours the other rules
    // reject, so a single comparison decides the result. For example R = 80 stays below rule 1's
    // 96, so {80, 50, 64} is skin only through rule 2, where R - B is exactly 16.
    const Case cases[] = {
        {200, 120, 90, true, "rule 1"},
        {80, 50, 30, true, "rule 2 only"},
        {230, 220, 200, true, "rule 3 only"},
        {255, 255, 255, false, "white"},
        {100, 90, 30, false, "olive"},
        {0, 0, 0, false, "black"},
        // rule 1 alone (R - B below 16, so not rule 2) and its bounds
        {120, 100, 110, true, "rule 1: R - B = 10"},
        {96, 76, 86, true, "rule 1: R = 96"},
        {95, 75, 85, false, "rule 1: R = 95"},
        {100, 41, 90, true, "rule 1: G = 41"},
        {100, 40, 90, false, "rule 1: G = 40"},
        {120, 100, 119, true, "rule 1: R > B"},
        {120, 100, 120, false, "rule 1: R = B"},
        {120, 104, 110, true, "rule 1: R - G = 16"},
        {120, 105, 110, false, "rule 1: R - G = 15"},
        // rule 2 bounds
        {71, 50, 30, true, "rule 2: R = 71"},
        {70, 50, 30, false, "rule 2: R = 70"},
        {80, 41, 30, true, "rule 2: G = 41"},
        {80, 40, 30, false, "rule 2: G = 40"},
        {80, 50, 21, true, "rule 2: B = 21"},
        {80, 50, 20, false, "rule 2: B = 20"},
        {80, 50, 64, true, "rule 2: R - B = 16"},
        {80, 50, 65, false, "rule 2: R - B = 15"},
        {80, 64, 30, true, "rule 2: R - G = 16"},
        {80, 65, 30, false, "rule 2: R - G = 15"},
        // rule 3 bounds
        {201, 211, 171, true, "rule 3: at every lower bound"},
        {200, 211, 171, false, "rule 3: R = 200"},
        {201, 210, 171, false, "rule 3: G = 210"},
        {201, 211, 170, false, "rule 3: B = 170"},
        {211, 226, 171, true, "rule 3: |R - G| = 15"},
        {211, 227, 171, false, "rule 3: |R - G| = 16"},
        {230, 220, 220, false, "rule 3: G = B"},
        {215, 220, 215, false, "rule 3: R = B"},
    };
    std::vector<uint8_t> rgb;
    for (const Case& c : cases) {
        EXPECT_EQ(classifySkinPixel(c.r, c.g, c.b), c.skin ? 255 : 0) << c.why;
        rgb.insert(rgb.end(), {(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b});
    }
    // The same through the row classifier, one row of all cases.
    const int cols = (int)(sizeof(cases) / sizeof(cases[0]));
    // 7 is neither result value, so a pixel the classifier skips fails the check below.
    std::vector<uint8_t> mask(cols, 7);
    // The colour view is 3 * cols wide because its width counts bytes, not pixels.
    ASSERT_EQ(classifySkinRows(packedView(rgb.data(), 3 * cols, 1), packedView(mask.data(), cols, 1), 0, 0), 0);
    for (int i = 0; i < cols; ++i) EXPECT_EQ(mask[i], cases[i].skin ? 255 : 0) << cases[i].why;
}

TEST(SkinClassifyTest, RowRangesAndMissingBuffers) {
    const int cols = 4, rows = 6;
    std::vector<uint8_t> rgb(cols * rows * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 120, rgb[i + 2] = 90;
    std::vector<uint8_t> mask(cols * rows, 7);
    auto rgbView = [&rgb](int c, int r) { return packedView<const uint8_t>(rgb.data(), 3 * c, r); };
    auto maskView = [](std::vector<uint8_t>& m, int c, int r) { return packedView(m.data(), c, r); };
    // The end row is exclusive: 2, 4 writes rows 2 and 3, and the rest keep their 7.
    EXPECT_EQ(classifySkinRows(rgbView(cols, rows), maskView(mask, cols, rows), 2, 4), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) EXPECT_EQ(mask[r * cols + c], (r >= 2 && r < 4) ? 255 : 7);
    // The pair 0, 0 stands for the whole image, not for an empty range.
    EXPECT_EQ(classifySkinRows(rgbView(cols, rows), maskView(mask, cols, rows), 0, 0), 0);
    EXPECT_EQ(mask, std::vector<uint8_t>(cols * rows, 255));

    std::vector<uint8_t> untouched(cols * rows, 7);
    // The element type is spelled out because it cannot be deduced from nullptr.
    EXPECT_EQ(classifySkinRows(packedView<const uint8_t>(nullptr, 3 * cols, rows), maskView(untouched, cols, rows), 0, 0), 1);
    EXPECT_EQ(classifySkinRows(rgbView(cols, rows), packedView<uint8_t>(nullptr, cols, rows), 0, 0), 1);
    EXPECT_EQ(classifySkinRows(rgbView(0, rows), maskView(untouched, 0, rows), 0, 0), 0);
    EXPECT_EQ(classifySkinRows(rgbView(cols, rows), maskView(untouched, cols, rows), 3, 3), 0);
    // End row 99 is cut to 6, so row 5 alone is written and row 4 still holds 7.
    EXPECT_EQ(classifySkinRows(rgbView(cols, rows), maskView(untouched, cols, rows), 5, 99), 0);  // clipped to the image
    EXPECT_EQ(untouched[5 * cols], 255);
    EXPECT_EQ(untouched[4 * cols], 7);
}

TEST(SkinClassifyTest, MaskGeometry) {
    struct Case {
        int w, h, rows, cols;
    };
    // Each side is divided by 8 rounding down, then rows go up to an even number and columns to a
    // multiple of 16. 1080 x 1920 gives 135 columns, raised to 144, and 240 rows; a side of 7
    // gives 0 and stays 0.
    for (const Case& c : {Case{1920, 1080, 136, 240}, Case{1080, 1920, 240, 144}, Case{1280, 720, 90, 160},
                          Case{4000, 3000, 376, 512}, Case{640, 480, 60, 80}, Case{16, 16, 2, 16},
                          Case{100, 8, 2, 16}, Case{8, 7, 0, 16}, Case{7, 120, 16, 0}}) {
        SkinMaskGeometry g = skinMaskGeometry(c.w, c.h);
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(g.cols, c.cols) << c.w << "x" << c.h;
    }
}

// The branch-free vector row form agrees with the per-pixel rules over a grid of
// the whole colour cube and around every rule bound.
TEST(SkinClassifyTest, RowFormEqualsThePixelRules) {
    std::vector<uint8_t> rgb;
    auto add = [&rgb](int r, int g, int b) { rgb.insert(rgb.end(), {(uint8_t)r, (uint8_t)g, (uint8_t)b}); };
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) add(r, g, b);
    // The first accepted channel values of the three rules. The grid above moves in steps of 3 and
    // can jump a limit: it has 39 and 42 but neither 40 nor 41.
    const int bounds[] = {21, 41, 71, 96, 171, 201, 211};
    for (int v : bounds)
        for (int d = -2; d <= 2; ++d)
            for (int other = 0; other < 256; ++other) {
                // The multipliers are odd, so the derived channel takes every byte value once as
                // other runs from 0 to 255.
                add(v + d, other, (other * 7) & 255);
                add(other, v + d, (other * 5) & 255);
                add((other * 3) & 255, (other * 11) & 255, v + d);
                // With other = 100, d from -2 to 2 gives G from 82 to 86, so R - G runs from 18
                // down to 14. Negative values are held at 0, since the cast in add would wrap them
                // to bright ones.
                add(other, other - 16 + d < 0 ? 0 : other - 16 + d, other / 2);  // R - G near 16
                add(other, other / 2, other - 16 + d < 0 ? 0 : other - 16 + d);  // R - B near 16
            }
    const int n = (int)(rgb.size() / 3);
    std::vector<uint8_t> mask(n);
    classifySkinRowVector(rgb.data(), mask.data(), n);
    // Counting keeps a broken rule to one failure instead of one message per colour.
    int mismatches = 0;
    for (int i = 0; i < n; ++i)
        mismatches += mask[i] != classifySkinPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    EXPECT_EQ(mismatches, 0);
}
