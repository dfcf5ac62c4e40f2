// The parallel callback: the rejection line and the row bands of the skin
// classification.
#include <gtest/gtest.h>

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
    // Source 9 and destination 7 differ, so even a plain copy by a slice would show up in the last
    // check.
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
    // 90 rows split unevenly over 8 slices, 136 give 17 each, and 6 or 2 leave some slices without
    // a row.
    for (int rows : {90, 136, 6, 2}) {
        const int cols = 48;
        std::vector<uint8_t> rgb((size_t)rows * cols * 3);
        for (uint8_t& v : rgb) v = (uint8_t)(60 + rng() % 196);
        // The 7s mark untouched output: a row that no band classifies keeps them and differs from
        // the reference.
        std::vector<uint8_t> expect(rows * cols), got(rows * cols, 7);
        // The view's width counts bytes, three per pixel, while the mask views count one byte per
        // pixel.
        const ConstPlaneView rgbView = packedView<const uint8_t>(rgb.data(), 3 * cols, rows);
        // This direct call, with 0, 0 as its last arguments, covers the whole mask and serves as
        // the reference for the banded run.
        classifySkinRows(rgbView, packedView(expect.data(), cols, rows), 0, 0);
        FbWorkItem item = {FB_WORK_SKIN_ROWS, nullptr, rgbView, packedView(got.data(), cols, rows)};
        runner.Run(multithreadEngineFB, &item, kSlices, nullptr);
        EXPECT_EQ(got, expect) << rows << " rows";
    }
}
