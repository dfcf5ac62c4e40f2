// The parallel callback: the rejection line, row bands of the skin
// classification and the striped resize.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "engine/work_dispatch.h"
#include "mask/skin_classify.h"
#include "qrn_parallel.h"
#include "support/test_support.h"

namespace {
const int kSlices = 8;
}

TEST(WorkDispatchTest, UnknownTypeIsRejectedOncePerSlice) {
    CQRNParallel runner;
    std::vector<uint8_t> src(64, 9), dst(64, 7);
    FbWorkItem item = {7, nullptr, packedView<const uint8_t>(src.data(), 8, 8), packedView(dst.data(), 8, 8)};
    LogCapture log;
    runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
    EXPECT_EQ(log.count("multithreadEngineFB 150 unknow type =7 src/FBMethed"), kSlices);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 7));
}

// Eight bands classify the same mask as one pass, also with fewer rows than
// slices.
TEST(WorkDispatchTest, SkinRowsCoverTheWholeMask) {
    CQRNParallel runner;
    runner.Init(6);
    std::mt19937 rng(11);
    for (int rows : {90, 136, 6, 2}) {
        const int cols = 48;
        std::vector<uint8_t> rgb((size_t)rows * cols * 3);
        for (uint8_t& v : rgb) v = (uint8_t)(60 + rng() % 196);
        std::vector<uint8_t> expect(rows * cols), got(rows * cols, 7);
        const ConstPlaneView rgbView = packedView<const uint8_t>(rgb.data(), 3 * cols, rows);
        classifySkinRows(rgbView, packedView(expect.data(), cols, rows), 0, 0);
        FbWorkItem item = {FB_WORK_SKIN_ROWS, nullptr, rgbView, packedView(got.data(), cols, rows)};
        runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
        EXPECT_EQ(got, expect) << rows << " rows";
    }
}

// Each slice's destination rows are the scaled image of its source rows;
// together they cover every destination row once.
TEST(WorkDispatchTest, StripeRowsAreScaledImagesOfTheirSourceRows) {
    struct Case {
        int src, dst;
    };
    for (const Case& c : {Case{90, 720}, Case{136, 1080}, Case{376, 3000}, Case{240, 1920}, Case{4, 1080},
                          Case{1, 10}, Case{3, 7}, Case{1080, 136}, Case{5, 5}}) {
        int next = 0;
        for (int k = 0; k < kSlices; ++k) {
            int s0, s1, d0, d1;
            stripeResizeRows(kSlices, k, c.src, c.dst, s0, s1, d0, d1);
            EXPECT_EQ(d0, next) << c.src << "->" << c.dst << " slice " << k;
            EXPECT_EQ(d0, (int)((int64_t)s0 * c.dst / c.src));
            if (k < kSlices - 1) {
                EXPECT_EQ(d1, (int)((int64_t)s1 * c.dst / c.src));
            }
            next = d1;
        }
        EXPECT_EQ(next, c.dst) << c.src << "->" << c.dst;
    }
    // 1280 x 720: the stripe borders of the 90 mask rows land on 8 x their row.
    for (int k = 1; k < kSlices; ++k) {
        int s0, s1, d0, d1;
        stripeResizeRows(kSlices, k, 90, 720, s0, s1, d0, d1);
        EXPECT_EQ(d0, 8 * s0);
    }
}

// A single bright mask row, stretched to the frame, lies within one scale
// step of its true place, and every destination row is written.
TEST(WorkDispatchTest, StretchedBrightRowStaysInPlace) {
    CQRNParallel runner;
    struct Case {
        int srcRows, srcCols, dstRows, dstCols;
    };
    for (const Case& c : {Case{90, 160, 720, 1280}, Case{136, 240, 1080, 1920}, Case{376, 512, 3000, 4000}}) {
        // Rows at and next to every stripe border, and the first and last.
        std::vector<int> probe = {0, c.srcRows - 1};
        for (int k = 1; k < kSlices; ++k) {
            int s0, s1, d0, d1;
            stripeResizeRows(kSlices, k, c.srcRows, c.dstRows, s0, s1, d0, d1);
            probe.push_back(s0 - 1);
            probe.push_back(s0);
        }
        const double scale = (double)c.dstRows / c.srcRows;
        cv::Mat dst(c.dstRows, c.dstCols, CV_8UC1);
        for (int r : probe) {
            cv::Mat src(c.srcRows, c.srcCols, CV_8UC1, cv::Scalar(7));
            src.row(r).setTo(255);
            dst.setTo(3);
            FbWorkItem item = {FB_WORK_STRIPE_RESIZE, nullptr, matView(src), matView(dst)};
            runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
            double lo, hi;
            cv::minMaxLoc(dst, &lo, &hi);
            EXPECT_GE(lo, 7) << "a destination row was not written, source row " << r;
            const double truePlace = (r + 0.5) * scale - 0.5;
            for (int y = 0; y < c.dstRows; ++y) {
                if (dst.at<uint8_t>(y, c.dstCols / 2) <= 7) continue;
                EXPECT_LE(std::abs(y - truePlace), scale + 0.5)
                    << c.dstRows << "p: source row " << r << " lit destination row " << y;
            }
        }
    }
}

// More slices than source rows: the empty stripes are skipped and every
// destination row still gets a value.
TEST(WorkDispatchTest, StripeResizeWithFewerRowsThanSlices) {
    CQRNParallel runner;
    for (int srcRows : {1, 2, 3, 5}) {
        cv::Mat src(srcRows, 16, CV_8UC1, cv::Scalar(200));
        cv::Mat dst(40, 128, CV_8UC1, cv::Scalar(0));
        FbWorkItem item = {FB_WORK_STRIPE_RESIZE, nullptr, matView(src), matView(dst)};
        runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
        EXPECT_EQ(cv::countNonZero(dst != 200), 0) << srcRows << " source rows";
    }
}

// The striped resize grouped into any number of pieces writes the bytes of
// the plain run of eight slices.
TEST(WorkDispatchTest, GroupedStripeResizeMatchesThePlainRun) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(4), 0);
    std::mt19937 rng(5);
    cv::Mat src(136, 240, CV_8UC1);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) src.at<uint8_t>(y, x) = (uint8_t)(rng() % 4 == 0 ? 0 : rng());
    cv::Mat plain(1080, 1920, CV_8UC1, cv::Scalar(1));
    FbWorkItem item = {FB_WORK_STRIPE_RESIZE, nullptr, matView(src), matView(plain)};
    runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
    for (int pieces : {1, 2, 3, 5, 8}) {
        cv::Mat grouped(1080, 1920, CV_8UC1, cv::Scalar(2));
        item.dst = matView(grouped);
        runSliceGroups(runner, multithreadEngineFB, &item, kSlices, pieces);
        EXPECT_EQ(cv::countNonZero(grouped != plain), 0) << pieces << " pieces";
    }
}
