// The on-the-fly mask stretch against OpenCV's striped bilinear resize: every
// byte over many geometries (tails, stripe counts, strides) through the
// point form, and the row spans against the bytes they skip.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "common/scratch_arena.h"
#include "retouch/mask_expand.h"
#include "support/random_data.h"
#include "support/retouch_reference.h"
#include "support/test_support.h"

namespace {

// Mask bytes as the mask build leaves them: blobs of 255 with soft edges
// and zero rows, or plain noise.
cv::Mat randomMask(int cols, int rows, unsigned seed, bool blobs) {
    std::mt19937 rng(seed);
    return ::randomMask(cols, rows, rng, blobs ? 3 : 0, 3, 3);
}

// The reference: cv::resize per stripe.
cv::Mat stripedResize(const cv::Mat& mask, int width, int rows, int stripes) {
    cv::Mat full(rows, width, CV_8UC1, cv::Scalar(77));
    referenceMaskStretch(ConstPlaneView{mask.ptr<uint8_t>(0), (int32_t)mask.step[0], mask.cols, mask.rows},
                         matView(full), stripes);
    return full;
}

// Columns [0, width) of row y of the stretch, point by point.
void stretchedRow(const MaskExpansion& e, const ConstPlaneView& mask, int y, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) out[x] = expandedMaskAt(e, mask, x, y);
}

struct Arena {
    ScratchArena arena = ScratchArena();
    ~Arena() { arenaRelease(&arena); }
};

const int kStripes = 8;

}  // namespace

// Every byte of the stretch equals the striped cv::resize, for frame sizes
// with and without tails, masks of the engine's geometry and odd ones,
// stripe counts 1..9.
TEST(MaskExpandTest, EveryByteEqualsTheStripedResize) {
    struct Geometry {
        int srcW, srcH, W, H;
    };
    const Geometry cases[] = {{240, 136, 1920, 1080}, {160, 90, 1280, 720},  {512, 376, 4000, 3000},
                              {16, 2, 100, 10},       {48, 30, 366, 238},    {32, 14, 250, 110},
                              {1, 1, 7, 5},           {3, 2, 3, 2},          {5, 4, 40, 33},
                              {112, 86, 900, 690},    {64, 48, 519, 386},    {2, 6, 17, 47},
                              {240, 136, 1918, 1078}, {96, 128, 720, 1022},  {7, 9, 8, 9}};
    unsigned seed = 1;
    for (const Geometry& g : cases) {
        for (int stripes : {1, 2, 5, 8, 9}) {
            for (bool blobs : {true, false}) {
                const cv::Mat mask = randomMask(g.srcW, g.srcH, seed++, blobs);
                const cv::Mat expect = stripedResize(mask, g.W, g.H, stripes);
                Arena a;
                ASSERT_NE(arenaAlloc(&a.arena, (size_t)maskExpansionBytes(g.srcW, g.srcH, g.W, g.H)), nullptr);
                a.arena.used = 0;
                MaskExpansion e;
                const ConstPlaneView mv{mask.ptr<uint8_t>(0), (int32_t)mask.step[0], mask.cols, mask.rows};
                ScratchCursor cursor = arenaCursor(a.arena);
                ASSERT_TRUE(buildMaskExpansion(mv, g.W, g.H, stripes, cursor, e));
                std::vector<uint8_t> row((size_t)g.W);
                int wrong = 0;
                for (int y = 0; y < g.H; ++y) {
                    stretchedRow(e, mv, y, g.W, row.data());
                    int x0, x1;
                    maskRowSpan(e, y, x0, x1);
                    for (int x = 0; x < g.W; ++x) {
                        const uint8_t want = expect.at<uint8_t>(y, x);
                        if (row[x] != want && wrong++ < 5)
                            ADD_FAILURE() << g.srcW << "x" << g.srcH << " -> " << g.W << "x" << g.H << " stripes "
                                          << stripes << " at (" << x << ", " << y << "): " << (int)row[x]
                                          << " != " << (int)want;
                        // Outside the span every byte is 0.
                        if ((x < x0 || x >= x1) && want != 0 && wrong++ < 5)
                            ADD_FAILURE() << "span [" << x0 << ", " << x1 << ") of row " << y << " misses " << x;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// A mask viewed with a stride beyond its width reads only its own columns.
TEST(MaskExpandTest, MaskStrideBeyondItsWidth) {
    const cv::Mat mask = randomMask(40, 24, 99, true);
    cv::Mat wide(24, 56, CV_8UC1, cv::Scalar(255));
    mask.copyTo(wide(cv::Rect(0, 0, 40, 24)));
    const cv::Mat expect = stripedResize(mask, 330, 200, 8);
    Arena a;
    ASSERT_NE(arenaAlloc(&a.arena, (size_t)maskExpansionBytes(40, 24, 330, 200)), nullptr);
    a.arena.used = 0;
    MaskExpansion e;
    const ConstPlaneView mv{wide.ptr<uint8_t>(0), 56, 40, 24};
    ScratchCursor cursor = arenaCursor(a.arena);
    ASSERT_TRUE(buildMaskExpansion(mv, 330, 200, 8, cursor, e));
    std::vector<uint8_t> row(330);
    for (int y = 0; y < 200; ++y) {
        stretchedRow(e, mv, y, 330, row.data());
        ASSERT_EQ(0, memcmp(row.data(), expect.ptr<uint8_t>(y), 330)) << "row " << y;
    }
}

TEST(MaskExpandTest, NoRoomOrNoSizeBuildsNothing) {
    std::vector<uint8_t> mask(16 * 4, 255);
    const ConstPlaneView mv = packedView<const uint8_t>(mask.data(), 16, 4);
    ScratchCursor none = ScratchCursor();
    MaskExpansion e;
    EXPECT_FALSE(buildMaskExpansion(mv, 128, 32, 8, none, e));
    Arena a;
    ASSERT_NE(arenaAlloc(&a.arena, 4096), nullptr);
    a.arena.used = 0;
    ScratchCursor cursor = arenaCursor(a.arena);
    EXPECT_FALSE(buildMaskExpansion(mv, 0, 32, 8, cursor, e));
    EXPECT_FALSE(buildMaskExpansion(mv, 128, 32, 0, cursor, e));
}

// Each slice's destination rows are the scaled image of its source rows;
// together they cover every destination row once.
TEST(MaskExpandTest, StripeRowsAreScaledImagesOfTheirSourceRows) {
    struct Case {
        int src, dst;
    };
    for (const Case& c : {Case{90, 720}, Case{136, 1080}, Case{376, 3000}, Case{240, 1920}, Case{4, 1080},
                          Case{1, 10}, Case{3, 7}, Case{1080, 136}, Case{5, 5}}) {
        int next = 0;
        for (int k = 0; k < kStripes; ++k) {
            int s0, s1, d0, d1;
            maskStripeRows(kStripes, k, c.src, c.dst, s0, s1, d0, d1);
            EXPECT_EQ(d0, next) << c.src << "->" << c.dst << " slice " << k;
            EXPECT_EQ(d0, (int)((int64_t)s0 * c.dst / c.src));
            if (k < kStripes - 1) {
                EXPECT_EQ(d1, (int)((int64_t)s1 * c.dst / c.src));
            }
            next = d1;
        }
        EXPECT_EQ(next, c.dst) << c.src << "->" << c.dst;
    }
    // 1280 x 720: the stripe borders of the 90 mask rows land on 8 x their row.
    for (int k = 1; k < kStripes; ++k) {
        int s0, s1, d0, d1;
        maskStripeRows(kStripes, k, 90, 720, s0, s1, d0, d1);
        EXPECT_EQ(d0, 8 * s0);
    }
}

// A single bright mask row, stretched to the frame, lies within one scale
// step of its true place, and every frame row takes a value from the mask.
TEST(MaskExpandTest, StretchedBrightRowStaysInPlace) {
    struct Case {
        int srcRows, srcCols, dstRows, dstCols;
    };
    for (const Case& c : {Case{90, 160, 720, 1280}, Case{136, 240, 1080, 1920}, Case{376, 512, 3000, 4000}}) {
        // Rows at and next to every stripe border, and the first and last.
        std::vector<int> probe = {0, c.srcRows - 1};
        for (int k = 1; k < kStripes; ++k) {
            int s0, s1, d0, d1;
            maskStripeRows(kStripes, k, c.srcRows, c.dstRows, s0, s1, d0, d1);
            probe.push_back(s0 - 1);
            probe.push_back(s0);
        }
        const double scale = (double)c.dstRows / c.srcRows;
        for (int r : probe) {
            cv::Mat src(c.srcRows, c.srcCols, CV_8UC1, cv::Scalar(7));
            src.row(r).setTo(255);
            const ConstPlaneView mv{src.ptr<uint8_t>(0), (int32_t)src.step[0], src.cols, src.rows};
            Arena a;
            ASSERT_NE(arenaAlloc(&a.arena, (size_t)maskExpansionBytes(c.srcCols, c.srcRows, c.dstCols, c.dstRows)),
                      nullptr);
            a.arena.used = 0;
            MaskExpansion e;
            ScratchCursor cursor = arenaCursor(a.arena);
            ASSERT_TRUE(buildMaskExpansion(mv, c.dstCols, c.dstRows, kStripes, cursor, e));
            const double truePlace = (r + 0.5) * scale - 0.5;
            for (int y = 0; y < c.dstRows; ++y) {
                const uint8_t v = expandedMaskAt(e, mv, c.dstCols / 2, y);
                ASSERT_GE(v, 7) << "frame row " << y << " took no mask value, source row " << r;
                if (v <= 7) continue;
                EXPECT_LE(std::abs(y - truePlace), scale + 0.5)
                    << c.dstRows << "p: source row " << r << " lit frame row " << y;
            }
        }
    }
}

// More stripes than source rows: the empty stripes are skipped and every
// frame row still takes the mask's value.
TEST(MaskExpandTest, StretchWithFewerRowsThanStripes) {
    for (int srcRows : {1, 2, 3, 5}) {
        cv::Mat src(srcRows, 16, CV_8UC1, cv::Scalar(200));
        const ConstPlaneView mv{src.ptr<uint8_t>(0), (int32_t)src.step[0], src.cols, src.rows};
        Arena a;
        ASSERT_NE(arenaAlloc(&a.arena, (size_t)maskExpansionBytes(16, srcRows, 128, 40)), nullptr);
        a.arena.used = 0;
        MaskExpansion e;
        ScratchCursor cursor = arenaCursor(a.arena);
        ASSERT_TRUE(buildMaskExpansion(mv, 128, 40, kStripes, cursor, e));
        int other = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 128; ++x) other += expandedMaskAt(e, mv, x, y) != 200;
        EXPECT_EQ(other, 0) << srcRows << " source rows";
    }
}
