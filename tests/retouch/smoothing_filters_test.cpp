// The array kernels of skin smoothing against their element-wise rules.
#include <algorithm>
#include <random>
#include <vector>

#include "retouch/smoothing_filters.h"
#include "support/random_data.h"
#include "support/test_support.h"

namespace {

// The clipped-window rule, element by element, straight from a plain sum.
std::vector<int32_t> referenceBoxSum(const std::vector<int64_t>& values, int r, int h, int w) {
    // Side of an unclipped window: r = 1 gives 3, r = 3 gives 7.
    const int d = 2 * r + 1;
    std::vector<int32_t> out((size_t)h * w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r, w - 1);
            int64_t sum = 0;
            for (int yy = y0; yy <= y1; ++yy)
                for (int xx = x0; xx <= x1; ++xx) sum += values[(size_t)yy * w + xx];
            const int rows = y1 - y0 + 1, cols = x1 - x0 + 1;
            // Scales a clipped sum up to a full window's cell count. At a corner with r = 1 the
            // window keeps 2 x 2 cells, so the factor is 9 / 4 = 2.25. The quotient is rounded to
            // float before the multiplication and the product is then truncated, so another order
            // of operations could differ by one from the kernels, which are compared for equality.
            const float scale = (float)(d * d) / (float)(rows * cols);
            out[(size_t)y * w + x] = (int32_t)((float)sum * scale);
        }
    return out;
}

// The box mean of the nearest position whose window fits.
std::vector<int32_t> referenceBoxMean(const std::vector<int32_t>& a, int D, int h, int w) {
    const int r = D >> 1;
    const float recip = 1.0f / (float)(D * D);
    std::vector<int32_t> out(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Clamping the centre makes border positions share the nearest whole window: with D =
            // 7 and h = 9, rows 0 to 3 use centre 3 and rows 5 to 8 use centre 5. This needs h and
            // w of at least D; below that the clamped window would start at a negative index.
            const int cy = std::min(std::max(y, r), h - r - 1), cx = std::min(std::max(x, r), w - r - 1);
            int64_t sum = 0;
            for (int yy = cy - r; yy <= cy + r; ++yy)
                for (int xx = cx - r; xx <= cx + r; ++xx) sum += a[(size_t)yy * w + xx];
            // Multiplies by the rounded reciprocal and truncates, so a 3 x 3 sum of 10 gives 1.
            // The comparison with the kernel is exact, so a plain integer division is not a sure
            // replacement.
            out[(size_t)y * w + x] = (int32_t)((float)sum * recip);
        }
    return out;
}

struct BoxSums {
    std::vector<int32_t> plain;    // normalizedBoxSum of the values
    std::vector<int32_t> squares;  // normalizedBoxSum64 of their squares
};

// Runs the whole chain for one image: scale table, integral images, then both box sums, which read
// only the integrals and the table. The 32-bit path takes the values and the 64-bit path their
// squares.
BoxSums boxSums(const std::vector<uint8_t>& src, int r, int h, int w) {
    const int d = 2 * r + 1;
    std::vector<float> table((size_t)d * d);
    buildWindowScaleTable(table.data(), r);
    // An integral image has one more row and column than its source. The filler of -7 differs from
    // the zeros expected along the top and left edges, so an entry left unwritten there would
    // disturb the sums.
    std::vector<int32_t> i32((size_t)(h + 1) * (w + 1), -7);
    std::vector<int64_t> i64((size_t)(h + 1) * (w + 1), -7);
    const ConstPlaneView s = packedView(src.data(), w, h);
    integralImage(s, i32.data());
    // Passing the same view as both factors gives the integral of squares.
    integralImageOfProducts(s, s, i64.data());
    BoxSums out{std::vector<int32_t>((size_t)h * w), std::vector<int32_t>((size_t)h * w)};
    normalizedBoxSum(i32.data(), table.data(), packedView(out.plain.data(), w, h), r);
    normalizedBoxSum64(i64.data(), table.data(), packedView(out.squares.data(), w, h), r);
    return out;
}

std::vector<uint8_t> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    return noiseBytes((size_t)n, rng);
}

}  // namespace

TEST(SmoothingFiltersTest, IntegralOfOneTwoThree) {
    const std::vector<uint8_t> src = {1, 2, 3};
    std::vector<int32_t> i32(8, -1);
    const ConstPlaneView s = packedView(src.data(), 3, 1);
    integralImage(s, i32.data());
    // Two rows of four: the top row and the leading column are zero, and the rest are the running
    // sums 1, 1 + 2 and 1 + 2 + 3.
    EXPECT_EQ(i32, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 3, 6}));
    std::vector<int64_t> i64(8, -1);
    integralImageOfProducts(s, s, i64.data());
    EXPECT_EQ(i64, (std::vector<int64_t>{0, 0, 0, 0, 0, 1, 5, 14}));
}

TEST(SmoothingFiltersTest, ScaleTable) {
    std::vector<float> t1(9), t3(49);
    buildWindowScaleTable(t1.data(), 1);
    buildWindowScaleTable(t3.data(), 3);
    // The entry for a window of rows x cols cells sits at (rows - 1) * d + (cols - 1), so this one
    // is the 2 x 2 window, 9 / 4. The last entry is the full window with factor 1, and entry 0 is
    // a single cell with factor 9.
    EXPECT_EQ(t1[1 * 3 + 1], 2.25f);
    EXPECT_EQ(t1[2 * 3 + 2], 1.0f);
    EXPECT_EQ(t1[0], 9.0f);
    EXPECT_EQ(t3[6 * 7 + 6], 1.0f);
    EXPECT_EQ(t3[5 * 7 + 6], 49.0f / 42.0f);
}

TEST(SmoothingFiltersTest, BlockSamplesReadOnlyTheBlockCorner) {
    // The stride is 43 while five blocks cover 40 pixels, so the sampler also has to cope with
    // three columns that belong to no whole block.
    const int rows = 3, cols = 5, stride = 8 * cols + 3;
    std::vector<uint8_t> src = noise(stride * 8 * rows, 1);
    std::vector<uint8_t> first((size_t)rows * cols), second((size_t)rows * cols);
    const ConstPlaneView from{src.data(), stride, stride, 8 * rows};
    pickBlockSamples(from, packedView(first.data(), cols, rows), 3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) EXPECT_EQ(first[(size_t)y * cols + x], src[(size_t)8 * y * stride + 8 * x]);
    // Every pixel but the corners changes: the samples do not.
    for (size_t p = 0; p < src.size(); ++p) {
        const size_t y = p / stride, x = p % stride;
        // XOR with a non-zero constant changes every byte it touches, so a sampler that averaged
        // or read a neighbour would very likely give different output.
        if (y % 8 != 0 || x % 8 != 0) src[p] = (uint8_t)(src[p] ^ 0x5a);
    }
    pickBlockSamples(from, packedView(second.data(), cols, rows), 3);
    EXPECT_EQ(first, second);
}

TEST(SmoothingFiltersTest, ClippedWindowOfFourByFour) {
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 16; ++i) src[i] = (uint8_t)(i + 1);
    const BoxSums s = boxSums(src, 1, 4, 4);
    EXPECT_EQ(s.plain[0], 31);  // (1 + 2 + 5 + 6) * 2.25 = 31.5
    // The squares add up to 66, and 66 * 2.25 = 148.5 is truncated to 148.
    EXPECT_EQ(s.squares[0], (int32_t)((1 + 4 + 25 + 36) * 2.25f));
    EXPECT_EQ(s.plain[5], 1 + 2 + 3 + 5 + 6 + 7 + 9 + 10 + 11);  // a whole window
}

// A constant array: N * v everywhere for r = 1; for r = 3 the
// single-precision product falls one short at some border positions.
TEST(SmoothingFiltersTest, ConstantArrayThroughTheClippedRule) {
    const int h = 10, w = 12;
    const std::vector<uint8_t> fives((size_t)h * w, 5);
    const BoxSums s1 = boxSums(fives, 1, h, w);
    // Exact at the borders too: the possible windows hold 4, 6 or 9 cells, and 20 * 2.25, 30 * 1.5
    // and 45 * 1 are all 45 without rounding.
    for (int32_t v : s1.plain) EXPECT_EQ(v, 45);
    for (int32_t v : s1.squares) EXPECT_EQ(v, 225);
    const BoxSums s3 = boxSums(fives, 3, h, w);
    // Row 2 reaches only rows 0 to 5, while column 5 has its full seven columns. The float nearest
    // 49 / 42 lies slightly below it, so the product ends just under 245 and truncation gives 244.
    EXPECT_EQ(s3.plain[2 * w + 5], 244);  // 6 x 7 window: float(210) * float(49 / 42)
    int low = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int32_t v = s3.plain[(size_t)y * w + x];
            const bool inside = y >= 3 && y < h - 3 && x >= 3 && x < w - 3;
            if (inside) { EXPECT_EQ(v, 245) << y << "," << x; }
            EXPECT_TRUE(v == 245 || v == 244) << y << "," << x;
            low += v == 244;
        }
    // At least one position must show the shortfall; a kernel that rounded to nearest would pass
    // the check above but fail here.
    EXPECT_GT(low, 0);
}

// Every region of both box sums against the element-wise rule, on sizes
// around the window: exactly the window, one more, odd, and smaller than it.
TEST(SmoothingFiltersTest, BoxSumsMatchTheClippedRuleOnAllRegions) {
    struct Case {
        int r, h, w;
    };
    // Each entry is r, h, w. In {3, 5, 40} only the height is smaller than the window, and in {3,
    // 1, 1} every window is clipped to the single pixel.
    const Case cases[] = {{1, 3, 3}, {1, 4, 9}, {1, 17, 23}, {3, 7, 7}, {3, 8, 15}, {3, 31, 22},
                          {1, 2, 5}, {3, 5, 40}, {3, 1, 1}, {2, 9, 13}};
    unsigned seed = 3;
    for (const Case& c : cases) {
        const std::vector<uint8_t> src = noise(c.h * c.w, seed++);
        std::vector<int64_t> values(src.begin(), src.end()), squares(src.size());
        // The largest sum here is 49 * 65025 = 3186225, below 2^24, so the conversion to float in
        // the reference is exact and only the scaling can round.
        for (size_t i = 0; i < src.size(); ++i) squares[i] = (int64_t)src[i] * src[i];
        const BoxSums s = boxSums(src, c.r, c.h, c.w);
        EXPECT_EQ(s.plain, referenceBoxSum(values, c.r, c.h, c.w)) << c.r << " " << c.h << "x" << c.w;
        EXPECT_EQ(s.squares, referenceBoxSum(squares, c.r, c.h, c.w)) << c.r << " " << c.h << "x" << c.w;
    }
}

TEST(SmoothingFiltersTest, BoxMeanOfAConstantIsTheConstant) {
    for (int D : {3, 7})
        for (int32_t v : {0, 1, 256, 65280}) {
            const int h = 12, w = 19;
            std::vector<int32_t> a((size_t)h * w, v);
            // The size function answers in bytes, hence the division by 8 to get 64-bit elements.
            std::vector<int64_t> scratch(boxMeanIntegralBytes(h, w) / 8);
            boxMeanInPlaceWithScratch(packedView(a.data(), w, h), D, scratch.data());
            for (int32_t x : a) ASSERT_EQ(x, v) << "D " << D;
        }
}

TEST(SmoothingFiltersTest, BoxMeanBordersTakeTheNearestFittingWindow) {
    struct Case {
        int D, h, w;
    };
    // Each entry is D, h, w, with both sides at least D as the reference requires. D = 1 is the
    // degenerate window that must return every value unchanged.
    const Case cases[] = {{3, 3, 3}, {3, 5, 8}, {7, 7, 7}, {7, 20, 13}, {7, 9, 33}, {1, 4, 5}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        std::vector<int32_t> a((size_t)c.h * c.w);
        for (auto& v : a) v = (int32_t)(rng() % 65281);
        // Has to be computed before the kernel runs, because the kernel overwrites its input.
        const std::vector<int32_t> expected = referenceBoxMean(a, c.D, c.h, c.w);
        std::vector<int64_t> scratch(boxMeanIntegralBytes(c.h, c.w) / 8);
        boxMeanInPlaceWithScratch(packedView(a.data(), c.w, c.h), c.D, scratch.data());
        EXPECT_EQ(a, expected) << c.D << " " << c.h << "x" << c.w;
    }
}

TEST(SmoothingFiltersTest, BoxMeanLeavesArraysSmallerThanTheWindow) {
    std::vector<int32_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<int32_t> before = a;
    std::vector<int64_t> scratch(boxMeanIntegralBytes(2, 6) / 8);
    // Two rows of six: one side shorter than the window is enough to leave the array alone. The
    // second call has both sides too short.
    boxMeanInPlaceWithScratch(packedView(a.data(), 6, 2), 3, scratch.data());
    EXPECT_EQ(a, before);
    boxMeanInPlaceWithScratch(packedView(a.data(), 2, 6), 7, scratch.data());
    EXPECT_EQ(a, before);
}
