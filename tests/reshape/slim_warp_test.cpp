// The slimming warps against plain block-by-block walks over the frame in
// place (every block's values computed on their own with 64-bit integers and
// clamped bytes, the blocks in the warps' order) on random frames, faces and
// levels at the four rotations, rows padded beyond the width.  The vector
// forms of the vertical warp against its portable forms are in
// kernel_twins_test.cpp.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reshape/slim_warp.h"
#include "support/reshape_faces.h"

namespace {

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }
uint8_t byteOf(int64_t v) { return (uint8_t)clamp64(v, 0, 255); }

// warpColumns block by block: every block of the window in the walk's order,
// blocks outside the disc or below the cut-off skipped by their own test.
void plainColumnWalk(const FrameView& f, const LocalShift& s, float thr, bool descending) {
    const int W = f.width(), H = f.height();
    const ShiftWindow win = shiftWindow(s, W, H);
    if (win.empty()) return;
    const int64_t R2 = std::max<int64_t>(s.radius2, 1);
    const int32_t T = (int32_t)(256.0f * thr + 0.5f);
    const int lastPair = (W - 2) & ~1;
    for (int y = win.ys; y + 1 <= win.ye; y += 2) {
        uint8_t* row0 = f.luma.row(y);
        uint8_t* row1 = f.luma.row(y + 1);
        uint8_t* chroma = f.chroma.row(y / 2);
        for (int n = 0; win.xs + 2 * n + 1 <= win.xe; ++n) {
            const int xl = descending ? win.xe - 1 - 2 * n : win.xs + 2 * n, xr = xl + 1;
            const int xw = descending ? xr : xl;
            const int64_t ex = (int64_t)xw - s.x, ey = (int64_t)y - s.y;
            const int64_t r2 = ex * ex + ey * ey;
            if (r2 > R2) continue;
            const int32_t w = (int32_t)((float)(R2 - r2) * (256.0f / (float)R2) + 0.5f);
            if (w < T) continue;
            const int64_t D = (int64_t)w * s.dx * w;
            const int64_t p = (int64_t)xl - (D >> 16);
            const int a = (int)clamp64(p, 0, W - 1), b = (int)clamp64(p + 1, 0, W - 1), e = (int)clamp64(p - 1, 0, W - 1);
            const int fr = (int)((D >> 8) & 255);
            auto write = [&](int x, int left, int right) {
                row0[x] = (uint8_t)((fr * row0[left] + (256 - fr) * row0[right]) >> 8);
                row1[x] = (uint8_t)((fr * row1[left] + (256 - fr) * row1[right]) >> 8);
            };
            if (descending) write(xr, a, b); else write(xl, e, a);
            const int pair = std::min((descending ? a : e) & ~1, lastPair);
            chroma[xl] = chroma[pair];
            chroma[xl + 1] = chroma[pair + 1];
            if (descending) write(xl, e, a); else write(xr, a, b);
        }
    }
}

// warpRows block by block: block rows in the walk's order, in each the
// blocks left to right, the lower row first when walking bottom to top, then
// the chroma pair; each pixel from the frame as it is at that moment.
void plainRowWalk(const FrameView& f, const LocalShift& s, float thr, bool descending) {
    const int H = f.height();
    const ShiftWindow win = shiftWindow(s, f.width(), H);
    if (win.empty()) return;
    const int lastChroma = f.chroma.height - 1;
    for (int n = 0; win.ys + 2 * n + 1 <= win.ye; ++n) {
        const int y = descending ? win.ye - 1 - 2 * n : win.ys + 2 * n;
        for (int xl = win.xs; xl + 1 <= win.xe; xl += 2) {
            const int64_t ex = (int64_t)xl - s.x, ey = (int64_t)y - s.y;
            const int64_t r2 = ex * ex + ey * ey;
            if (r2 > s.radius2) continue;
            const int64_t qx = ex - s.dx, qy = ey - s.dy;
            const int64_t q2 = qx * qx + qy * qy;
            const int64_t num = s.radius2 - r2;
            const float k = num + q2 == 0 ? 0.0f : (float)num / ((float)num + (float)q2);
            if (fabsf(k) < thr) continue;
            const float v = (float)y - k * k * (float)s.dy;
            const int64_t i = (int64_t)floorf(v);
            const int fr = (int)(256.0f * (v - floorf(v)));
            const int rows[3] = {(int)clamp64(i, 0, H - 1), (int)clamp64(i + 1, 0, H - 1), (int)clamp64(i + 2, 0, H - 1)};
            for (int half = 0; half < 2; ++half) {
                const bool lower = (half == 0) == descending;
                const int out = lower ? y + 1 : y, top = rows[lower ? 1 : 0], bottom = rows[lower ? 2 : 1];
                for (int x = xl; x <= xl + 1; ++x)
                    f.luma.at(x, out) = byteOf(((256 - fr) * f.luma.at(x, top) + fr * f.luma.at(x, bottom)) >> 8);
            }
            for (int x = xl; x <= xl + 1; ++x) {
                const int u0 = f.chroma.at(x, std::min(rows[0] / 2, lastChroma));
                const int u1 = f.chroma.at(x, std::min(rows[1] / 2, lastChroma));
                const int u2 = f.chroma.at(x, std::min(rows[2] / 2, lastChroma));
                const int upper = ((256 - fr) * u0 + fr * u1) >> 8, lowerValue = ((256 - fr) * u1 + fr * u2) >> 8;
                f.chroma.at(x, y / 2) = byteOf((upper + lowerValue) >> 1);
            }
        }
    }
}

// slimFace with the plain walks: the first cheek walks toward smaller
// coordinates at 0 and 90, the second the other way.
void plainSlim(const FrameView& f, const LandmarkShape& shape, int level, int rotation) {
    CheekShifts c;
    if (f.width() < 2 || f.height() < 2 || !cheekShifts(shape, level, rotation, &c)) return;
    const bool firstDescends = rotation == 0 || rotation == 90;
    auto* walk = (rotation == 0 || rotation == 180) ? plainColumnWalk : plainRowWalk;
    walk(f, c.a, c.thr, firstDescends);
    walk(f, c.b, c.thr, !firstDescends);
}

// Two planes of the given strides in buffers of exactly their size.
struct StridedFrame {
    int w, h;
    int lumaStride, chromaStride;
    std::vector<uint8_t> luma, chroma;
    StridedFrame(int width, int height, int ls, int cs)
        : w(width), h(height), lumaStride(ls), chromaStride(cs), luma((size_t)ls * height), chroma((size_t)cs * (height / 2)) {}
    FrameView view() { return semiPlanarView(luma.data(), lumaStride, chroma.data(), chromaStride, w, h); }
    bool operator==(const StridedFrame& o) const { return luma == o.luma && chroma == o.chroma; }
    // Every byte behind the width of a row, of both planes.
    std::vector<uint8_t> padding() const {
        std::vector<uint8_t> v;
        for (int r = 0; r < h; ++r) v.insert(v.end(), luma.begin() + (size_t)r * lumaStride + w, luma.begin() + (size_t)(r + 1) * lumaStride);
        for (int r = 0; r < h / 2; ++r)
            v.insert(v.end(), chroma.begin() + (size_t)r * chromaStride + w, chroma.begin() + (size_t)(r + 1) * chromaStride);
        return v;
    }
};

}  // namespace

// Random frames (odd and even sizes, rows padded by 0 .. 40 bytes, noise or
// smooth content), faces (synthetic ones of the stage's rotation, and cheek
// pairs anywhere, either way round, so that some warps walk against their
// shift and read what they wrote; a few with radii beyond the vector lanes)
// and levels: the warps give the plain walks' bytes and leave the padding.
TEST(SlimWalkTest, WarpsEqualThePlainBlockByBlockWalks) {
    std::mt19937 rng(20);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int changed[4] = {0, 0, 0, 0};
    for (int trial = 0; trial < 480; ++trial) {
        const int rotation = 90 * (trial % 4);
        const int w = uniform(2, 360), h = uniform(2, 300);
        const int lumaPad = trial % 3 == 0 ? 0 : uniform(1, 40), chromaPad = trial % 5 == 0 ? 0 : uniform(1, 40);
        StridedFrame before(w, h, w + lumaPad, w + chromaPad);
        if (trial % 2 == 0) {
            for (uint8_t& v : before.luma) v = (uint8_t)uniform(0, 255);
            for (uint8_t& v : before.chroma) v = (uint8_t)uniform(0, 255);
        } else {
            // Smooth content: pixels close to their neighbours, as in photos.
            const int ax = uniform(-3, 3), ay = uniform(-3, 3), c0 = uniform(0, 255);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < before.lumaStride; ++x) before.luma[(size_t)y * before.lumaStride + x] = (uint8_t)(c0 + ax * x + ay * y);
            for (uint8_t& v : before.chroma) v = (uint8_t)uniform(0, 255);
        }
        LandmarkShape shape;
        const int kind = trial % 8;
        if (kind < 4) {
            shape = syntheticFace(rotation, uniform(0, w), uniform(0, h), uniform(10, std::max(w, h)));
        } else {
            const IntPoint r{uniform(-w / 2, w + w / 2), uniform(-h / 2, h + h / 2)};
            const IntPoint l{uniform(-w / 2, w + w / 2), uniform(-h / 2, h + h / 2)};
            const int reach = kind == 7 && trial % 3 == 0 ? 80000 : uniform(2, 2 * std::max(w, h));
            shape = cheekShape(r, l, r, IntPoint{r.x + reach, r.y + uniform(-reach, reach) / 4});
        }
        const int level = uniform(0, 100);
        StridedFrame expected = before, got = before;
        plainSlim(expected.view(), shape, level, rotation);
        FaceInfo face = FaceInfo();
        face.ptFrame = shape;
        slimFace(got.view(), face, level, rotation);
        ASSERT_TRUE(got == expected) << "trial " << trial << " rotation " << rotation << " frame " << w << "x" << h
                                     << " level " << level;
        ASSERT_TRUE(got.padding() == before.padding()) << "trial " << trial;
        if (!(got == before)) ++changed[rotation / 90];
    }
    // Most faces move pixels at every rotation: the comparison is not vacuous.
    for (int r = 0; r < 4; ++r) EXPECT_GT(changed[r], 60) << "rotation " << 90 * r;
}

// Either direction of each warp on its own, shifts of both signs, up to the
// sides of the frame: in-place reads of freshly written rows and columns
// (a walk against its shift) give the plain walk's bytes too.
TEST(SlimWalkTest, EachWarpAndDirectionEqualsThePlainWalk) {
    std::mt19937 rng(21);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 400; ++trial) {
        const int w = uniform(2, 200), h = uniform(2, 200);
        StridedFrame before(w, h, w + uniform(0, 17), w + uniform(0, 17));
        for (uint8_t& v : before.luma) v = (uint8_t)uniform(0, 255);
        for (uint8_t& v : before.chroma) v = (uint8_t)uniform(0, 255);
        const bool rows = trial % 2 == 0, descending = trial % 4 < 2;
        const int d = uniform(-60, 60) | 1;
        const int radius = uniform(1, 150);
        const LocalShift s{uniform(-40, w + 40), uniform(-40, h + 40), rows ? 0 : d, rows ? d : 0, radius,
                           (int64_t)radius * radius + uniform(0, radius)};
        const float thr = trial % 7 == 0 ? 0.0f : (float)sqrt(0.1 / std::abs(d));
        StridedFrame expected = before, got = before;
        const WarpDirection direction = descending ? WarpDirection::kDescending : WarpDirection::kAscending;
        if (rows) {
            plainRowWalk(expected.view(), s, thr, descending);
            warpRows(got.view(), s, thr, direction);
        } else {
            plainColumnWalk(expected.view(), s, thr, descending);
            warpColumns(got.view(), s, thr, direction);
        }
        ASSERT_TRUE(got == expected) << "trial " << trial << (rows ? " rows" : " columns") << " d " << d;
    }
}
