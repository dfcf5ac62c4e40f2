// QRNResize: bilinear NV21 resizing of the luma and the interleaved V,U plane.
#include "qrn_resize.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A tightly packed NV21 frame: luma stride w, (h / 2) chroma rows of stride w.
struct Frame {
    int w, h;
    std::vector<uint8_t> y, vu;
    Frame(int width, int height)
        : w(width), h(height), y(static_cast<size_t>(width) * height),
          vu(static_cast<size_t>(width) * (height / 2)) {}
    uint8_t& luma(int x, int row) { return y[static_cast<size_t>(row) * w + x]; }
    uint8_t& v(int cx, int cy) { return vu[static_cast<size_t>(cy) * w + 2 * cx]; }
    uint8_t& u(int cx, int cy) { return vu[static_cast<size_t>(cy) * w + 2 * cx + 1]; }
};

bool resize(QRNResize& r, Frame& src, Frame& dst) {
    return r.initMapping(src.w, src.h, dst.w, dst.h) == 0 &&
           r.YUVResizeNV21(src.y.data(), src.vu.data(), dst.y.data(), dst.vu.data()) == 0;
}

// Source coordinate a destination sample centre maps to, clamped to the plane.
double sourcePos(int d, int src, int dst) {
    double f = (d + 0.5) * src / dst - 0.5;
    return std::min(std::max(f, 0.0), static_cast<double>(src - 1));
}

struct SizeCase {
    int sw, sh, dw, dh;
};

TEST(Resize, ConstantImageStaysConstant) {
    const SizeCase cases[] = {
        {64, 48, 40, 30}, {64, 48, 130, 98}, {33, 17, 20, 11}, {2, 2, 6, 4}, {40, 30, 2, 2},
    };
    QRNResize r;  // one resizer: the tables follow each new size
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Frame src(c.sw, c.sh), dst(c.dw, c.dh);
        std::fill(src.y.begin(), src.y.end(), 77);
        for (int cy = 0; cy < c.sh / 2; ++cy)
            for (int cx = 0; cx < c.sw / 2; ++cx) {
                src.v(cx, cy) = 200;
                src.u(cx, cy) = 30;
            }
        ASSERT_TRUE(resize(r, src, dst));
        for (uint8_t p : dst.y) ASSERT_EQ(p, 77);
        for (int cy = 0; cy < c.dh / 2; ++cy)
            for (int cx = 0; cx < c.dw / 2; ++cx) {
                ASSERT_EQ(dst.v(cx, cy), 200) << cx << "," << cy;
                ASSERT_EQ(dst.u(cx, cy), 30) << cx << "," << cy;
            }
    }
}

TEST(Resize, IdentitySizeCopiesExactly) {
    Frame src(36, 20), dst(36, 20);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (auto& p : src.y) p = next();
    for (auto& p : src.vu) p = next();
    QRNResize r;
    ASSERT_TRUE(resize(r, src, dst));
    EXPECT_EQ(dst.y, src.y);
    EXPECT_EQ(dst.vu, src.vu);
    // Same sizes again: the kept tables give the same result.
    std::fill(dst.y.begin(), dst.y.end(), 0);
    ASSERT_TRUE(resize(r, src, dst));
    EXPECT_EQ(dst.y, src.y);
}

TEST(Resize, HorizontalRampFollowsBilinear) {
    // Luma 10 + 2x: bilinear sampling of a linear ramp is the ramp itself at
    // the (clamped) source position.
    const SizeCase cases[] = {{64, 8, 40, 6}, {64, 8, 150, 12}, {64, 8, 22, 8}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << " -> " << c.dw);
        Frame src(c.sw, c.sh), dst(c.dw, c.dh);
        for (int row = 0; row < c.sh; ++row)
            for (int x = 0; x < c.sw; ++x) src.luma(x, row) = static_cast<uint8_t>(10 + 2 * x);
        QRNResize r;
        ASSERT_TRUE(resize(r, src, dst));
        for (int row = 0; row < c.dh; ++row) {
            for (int x = 0; x < c.dw; ++x) {
                const double expected = 10 + 2 * sourcePos(x, c.sw, c.dw);
                EXPECT_NEAR(dst.luma(x, row), expected, 1.0) << x << "," << row;
                if (x > 0) {
                    EXPECT_GE(dst.luma(x, row), dst.luma(x - 1, row)) << x << "," << row;
                }
            }
        }
    }
}

TEST(Resize, ChromaPairsResizedTogether) {
    // V ramps across the chroma columns and U down the chroma rows; each must
    // follow its own axis on the half-size chroma grid without mixing.
    const SizeCase cases[] = {{64, 48, 40, 36}, {64, 48, 100, 72}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Frame src(c.sw, c.sh), dst(c.dw, c.dh);
        std::fill(src.y.begin(), src.y.end(), 100);
        for (int cy = 0; cy < c.sh / 2; ++cy)
            for (int cx = 0; cx < c.sw / 2; ++cx) {
                src.v(cx, cy) = static_cast<uint8_t>(8 + 7 * cx);
                src.u(cx, cy) = static_cast<uint8_t>(20 + 9 * cy);
            }
        QRNResize r;
        ASSERT_TRUE(resize(r, src, dst));
        for (int cy = 0; cy < c.dh / 2; ++cy)
            for (int cx = 0; cx < c.dw / 2; ++cx) {
                EXPECT_NEAR(dst.v(cx, cy), 8 + 7 * sourcePos(cx, c.sw / 2, c.dw / 2), 1.0)
                    << cx << "," << cy;
                EXPECT_NEAR(dst.u(cx, cy), 20 + 9 * sourcePos(cy, c.sh / 2, c.dh / 2), 1.0)
                    << cx << "," << cy;
            }
    }
}

TEST(Resize, RejectsBadSizesAndMissingPlanes) {
    QRNResize r;
    Frame src(8, 8), dst(4, 4);
    EXPECT_EQ(r.YUVResizeNV21(src.y.data(), src.vu.data(), dst.y.data(), dst.vu.data()), -1);
    EXPECT_EQ(r.initMapping(1, 8, 4, 4), -1);
    EXPECT_EQ(r.initMapping(8, 8, 4, 0), -1);
    EXPECT_EQ(r.initMapping(8, -2, 4, 4), -1);
    EXPECT_EQ(r.initMapping(40000, 8, 4, 4), -1);

    ASSERT_EQ(r.initMapping(8, 8, 4, 4), 0);
    EXPECT_EQ(r.YUVResizeNV21(nullptr, src.vu.data(), dst.y.data(), dst.vu.data()), -1);
    EXPECT_EQ(r.YUVResizeNV21(src.y.data(), src.vu.data(), dst.y.data(), nullptr), -1);
    // A failed initMapping leaves nothing to resize with.
    EXPECT_EQ(r.initMapping(8, 8, 1, 4), -1);
    EXPECT_EQ(r.YUVResizeNV21(src.y.data(), src.vu.data(), dst.y.data(), dst.vu.data()), -1);
}

}  // namespace
