// Every kernel with a vector form against its portable form, from one table:
// random sizes, row strides and pitches, values at both ends of their
// ranges; the two forms must give the same bytes and leave the row padding
// and everything past the kernel's output alone.  The dispatcher's mask
// forces the portable forms, which every selection honours.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "common/scratch_arena.h"
#include "image/integral_image.h"
#include "mask/mask_filter.h"
#include "mask/mask_filter_rows.h"
#include "mask/skin_classify.h"
#include "qrn_pixel_rows.h"
#include "reshape/slim_row_samples.h"
#include "reshape/slim_warp.h"
#include "retouch/lighten_tables.h"
#include "retouch/retouch_pass.h"
#include "retouch/retouch_process.h"
#include "retouch/smoothing_filters.h"
#include "support/retouch_reference.h"

namespace {

// Whether the dispatcher hands a kernel's pointer, which starts at the
// portable form, its vector form on this machine.
template <typename Form>
bool picksVectorForm(Form portable, Form vector, int32_t isa) {
    Form form = portable;
    takeVectorForm(&form, vector, isa);
    return form == vector;
}

int between(std::mt19937& rng, int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); }

// Bytes that reach the ends of their range often: 0, 255 and the rest.
uint8_t byteWithEnds(std::mt19937& rng) {
    const uint32_t r = rng() % 8;
    return r == 0 ? 0 : (r == 1 ? 255 : (uint8_t)rng());
}

// A plane of width x height bytes at a stride, its padding (the bytes from
// width to stride, and a tail after the last row) filled with a mark.
struct PaddedPlane {
    std::vector<uint8_t> bytes;
    int stride, width, height;
    PaddedPlane(int w, int h, int s) : bytes((size_t)s * h + 32, 0xA5), stride(s), width(w), height(h) {}
    PlaneView view() { return PlaneView{bytes.data(), stride, width, height}; }
    ConstPlaneView constView() const { return ConstPlaneView{bytes.data(), stride, width, height}; }
    bool paddingIntact() const {
        for (int y = 0; y < height; ++y)
            for (int x = width; x < stride; ++x)
                if (bytes[(size_t)y * stride + x] != 0xA5) return false;
        for (size_t i = (size_t)stride * height; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
};

int64_t changedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int64_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Sets the dispatcher's mask for a scope.
struct CpuMaskScope {
    int32_t previous;
    explicit CpuMaskScope(int32_t mask) : previous(setCpuMask(mask)) {}
    ~CpuMaskScope() { setCpuMask(previous); }
};

// ---- skin smoothing: the block expansion of a band of 8 x 8 blocks --------

// The ranges of the 16-bit lanes of the vector form (retouch_pass_vector.cpp):
// gains 0..255, offsets 0..65343, levels 0..127.  The smoothing's
// coefficients lie inside (a gain is below 256: var / (var + eps N^2) < 1).
constexpr int32_t kLaneGainMax = 255, kLaneOffsetMax = 65343, kLaneLevelMax = 127;

// Coefficient and level ranges of one family of cases.
struct SmoothRanges {
    int32_t gainMax, offsetMax, levelMax;
};

// The retouching pass with smoothing alone over a band of block rows, on
// coefficients across the given ranges, their ends often: the vector form,
// the portable form and the reference of the block expansion give the same
// bytes, and only the band's blocks change.
int64_t smoothBlockTwinsIn(std::mt19937& rng, std::string* what, const SmoothRanges& ranges) {
    const int hs = between(rng, 1, 24), ws = between(rng, 1, 40);
    const int coveredWidth = ws << 3;
    const int width = coveredWidth + between(rng, 0, 20);
    const int pitch = width + between(rng, 0, 24);
    const int frameRows = (hs << 3) + between(rng, 0, 8);
    const int rowBegin = between(rng, 0, hs - 1);
    const int rowEnd = between(rng, rowBegin + 1, hs);
    const int level = rng() % 4 == 0 ? ranges.levelMax : between(rng, 0, std::min(70, ranges.levelMax));
    const int maskCols = between(rng, 1, 80), maskRows = between(rng, 1, 40);
    const int maskStride = maskCols + between(rng, 0, 9);
    *what = "band rows " + std::to_string(rowBegin) + ".." + std::to_string(rowEnd) + " of " + std::to_string(hs) +
            ", Ws " + std::to_string(ws) + ", frame " + std::to_string(width) + " x " + std::to_string(frameRows) +
            " pitch " + std::to_string(pitch) + ", mask " + std::to_string(maskCols) + " x " +
            std::to_string(maskRows) + " stride " + std::to_string(maskStride) + ", L " + std::to_string(level);

    std::vector<int32_t> pa((size_t)(hs + 1) * (ws + 1)), pb(pa.size());
    for (size_t k = 0; k < pa.size(); ++k) {
        const uint32_t r = rng() % 6;
        pa[k] = r == 0 ? 0 : (r == 1 ? ranges.gainMax : (int32_t)(rng() % (uint32_t)(ranges.gainMax + 1)));
        pb[k] = r == 2 ? 0 : (r == 3 ? ranges.offsetMax : (int32_t)(rng() % (uint32_t)(ranges.offsetMax + 1)));
    }
    // Whole blocks at the gain and offset ends: all four corners alike.
    if (rng() % 3 == 0) {
        const int32_t a = rng() % 2 ? ranges.gainMax : 0, b = rng() % 2 ? ranges.offsetMax : 0;
        for (size_t k = 0; k < pa.size(); ++k)
            if (rng() % 2) pa[k] = a, pb[k] = b;
    }
    PaddedPlane mask(maskCols, maskRows, maskStride);
    for (int y = 0; y < maskRows; ++y)
        for (int x = 0; x < maskCols; ++x) mask.view().at(x, y) = rng() % 5 == 0 ? 0 : byteWithEnds(rng);
    PaddedPlane portable(width, frameRows, pitch);
    for (int y = 0; y < frameRows; ++y)
        for (int x = 0; x < width; ++x) portable.view().at(x, y) = byteWithEnds(rng);
    PaddedPlane vector = portable, reference = portable;
    const PaddedPlane before = portable;

    const SmoothBlocks band{mask.constView(), reference.view(), pa.data(), pb.data(), ws, rowBegin, rowEnd, level, 3};
    SmoothingBandPass pass(band, hs);
    pass.run(portable.view(), false);
    pass.run(vector.view(), true);
    referenceExpandBlocks(band);
    EXPECT_EQ(portable.bytes, vector.bytes) << *what;
    EXPECT_EQ(reference.bytes, portable.bytes) << "against the reference: " << *what;
    EXPECT_TRUE(vector.paddingIntact()) << *what;
    // Only the band's blocks change.
    for (int y = 0; y < frameRows; ++y) {
        const bool inBand = y >= (rowBegin << 3) && y < (rowEnd << 3);
        for (int x = inBand ? coveredWidth : 0; x < width; ++x)
            if (vector.bytes[(size_t)y * pitch + x] != before.bytes[(size_t)y * pitch + x]) {
                ADD_FAILURE() << "(" << x << ", " << y << ") outside the band's blocks changed: " << *what;
                return 0;
            }
    }
    return changedBytes(before.bytes, vector.bytes);
}

// Inside the ranges of the 16-bit lanes, at their ends.
int64_t smoothBlockTwins(std::mt19937& rng, std::string* what) {
    return smoothBlockTwinsIn(rng, what, SmoothRanges{kLaneGainMax, kLaneOffsetMax, kLaneLevelMax});
}

// Beyond them (gain 256, offsets to 2^17, levels to 200): the vector form
// does such block rows as the portable form does.
int64_t smoothBlockTwinsBeyondLanes(std::mt19937& rng, std::string* what) {
    return smoothBlockTwinsIn(rng, what, SmoothRanges{256, 1 << 17, 200});
}

// ---- skin smoothing: the guided filter's coefficients ------------------------

// Box sums over the filter's domain (window areas 9 and 49, both
// regularisations; sums of samples 0..255 N, of squares up to 65025 N and
// down to where the variance is -N, the least the truncated sums give),
// their ends often: both forms give the same v, A and B.
int64_t smoothCoefficientTwins(std::mt19937& rng, std::string* what) {
    const int32_t N = rng() % 2 ? 49 : 9;
    const float eps = rng() % 2 ? 225.0f : 400.0f;
    const int64_t n = between(rng, 1, 700);
    *what = "N " + std::to_string(N) + ", eps " + std::to_string(eps) + ", n " + std::to_string(n);
    std::vector<int32_t> sii((size_t)n), si((size_t)n);
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t r = rng() % 6;
        const int32_t m = r == 0 ? 0 : (r == 1 ? 255 * N : (int32_t)(rng() % (uint32_t)(255 * N + 1)));
        const int32_t lo = std::max<int32_t>(0, (int32_t)(((int64_t)m * m - N + N - 1) / N));
        const int32_t hi = 65025 * N;
        const uint32_t q = rng() % 4;
        si[(size_t)k] = m;
        sii[(size_t)k] = q == 0 ? lo : (q == 1 ? hi : lo + (int32_t)(rng() % (uint32_t)(hi - lo + 1)));
    }
    std::vector<int32_t> v0((size_t)n + 1, -7), a0 = v0, b0 = v0, v1 = v0, a1 = v0, b1 = v0;
    smoothCoefficientsPortable(sii.data(), si.data(), n, N, eps, v0.data(), a0.data(), b0.data());
    smoothCoefficientsVector(sii.data(), si.data(), n, N, eps, v1.data(), a1.data(), b1.data());
    EXPECT_EQ(v0, v1) << *what;
    EXPECT_EQ(a0, a1) << *what;
    EXPECT_EQ(b0, b1) << *what;
    int64_t gains = 0;
    for (int64_t k = 0; k < n; ++k) gains += a0[(size_t)k] != 0;
    return gains;
}

bool smoothCoefficientsPicksVector() { return picksVectorForm<SmoothCoefficientsForm>(smoothCoefficientsPortable, smoothCoefficientsVector, kSmoothCoefficientsIsa); }

// ---- the mask's box filter: one interior row, and the whole filter ----------

int64_t maskFilterTwins(std::mt19937& rng, std::string* what) {
    const int k = 2 * between(rng, 0, 31) + 1, h = k / 2;
    const int rows = k + between(rng, 0, 12), cols = k + between(rng, 0, 90);
    const int stride = cols + between(rng, 0, 17);
    const bool binary = rng() % 2 == 0;
    *what = "k " + std::to_string(k) + ", mask " + std::to_string(cols) + " x " + std::to_string(rows) + " stride " +
            std::to_string(stride) + (binary ? ", 0 / 255" : ", any values");
    PaddedPlane mask(cols, rows, stride);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) mask.view().at(x, y) = binary ? ((rng() & 1) ? 255 : 0) : byteWithEnds(rng);

    // The row kernels on the mask's integral rows, their outputs in buffers
    // with a marked tail.
    const int64_t istride = (int64_t)cols + 1;
    std::vector<int64_t> integral((size_t)(rows + 1) * istride);
    const PlaneView m = mask.view();
    integralImageOf<int32_t>(rows, cols, [&m](int y) { return m.row(y); }, integral.data());
    const int n = cols - 2 * h;
    const float scale = 1.0f / (float)(k * k);
    for (int i = h; i <= rows - 1 - h; ++i) {
        std::vector<uint8_t> portable((size_t)n + 16, 0x5A), vector = portable;
        const int64_t* top = integral.data() + (int64_t)(i - h) * istride;
        const int64_t* bottom = integral.data() + (int64_t)(i + h + 1) * istride;
        maskInteriorRowPortable(top, bottom, portable.data(), k, n, scale);
        maskInteriorRowVector(top, bottom, vector.data(), k, n, scale);
        if (portable != vector) {
            ADD_FAILURE() << "row " << i << ": " << *what;
            return 0;
        }
        for (size_t t = (size_t)n; t < vector.size(); ++t)
            if (vector[t] != 0x5A) {
                ADD_FAILURE() << "past the row: " << *what;
                return 0;
            }
    }

    // The whole filter, vector forms allowed and portable forms forced.
    const PaddedPlane before = mask;
    PaddedPlane forced = mask;
    ScratchArena arena = ScratchArena();
    EXPECT_EQ(arenaCreate(cols * 8, rows * 8, &arena), Status::kOk);
    EXPECT_EQ(boxFilterMask(mask.view(), k, arenaPiece(&arena, boxFilterScratchBytes(rows, cols))), Status::kOk) << *what;
    {
        CpuMaskScope portableOnly(0);
        arenaReset(&arena);
        EXPECT_EQ(boxFilterMask(forced.view(), k, arenaPiece(&arena, boxFilterScratchBytes(rows, cols))), Status::kOk) << *what;
    }
    arenaRelease(&arena);
    EXPECT_EQ(mask.bytes, forced.bytes) << *what;
    EXPECT_TRUE(mask.paddingIntact()) << *what;
    return changedBytes(before.bytes, mask.bytes);
}

// The filter's choice for the engine's window.
bool maskFilterPicksVector() {
    MaskInteriorRow row = maskInteriorRowPortable;
    if (maskRowVectorFits(15)) takeVectorForm(&row, maskInteriorRowVector, kMaskRowVectorIsa);
    return row == maskInteriorRowVector;
}

// ---- skin classification of RGB rows --------------------------------------

// The colour rules' bounds, and values near them.
uint8_t channelNearBounds(std::mt19937& rng) {
    static const int kBounds[] = {16, 21, 41, 71, 96, 171, 201, 211};
    const uint32_t r = rng() % 3;
    if (r == 0) return (uint8_t)rng();
    if (r == 1) return byteWithEnds(rng);
    return (uint8_t)(kBounds[rng() % 8] + between(rng, -2, 2));
}

int64_t skinRowTwins(std::mt19937& rng, std::string* what) {
    // Rows across the vector form's 256-pixel chunks.
    const int cols = rng() % 4 == 0 ? between(rng, 250, 800) : between(rng, 1, 80);
    const int rows = between(rng, 1, 5);
    const int rgbStride = 3 * cols + between(rng, 0, 13), maskStride = cols + between(rng, 0, 7);
    *what = std::to_string(cols) + " x " + std::to_string(rows) + " pixels, RGB stride " + std::to_string(rgbStride) +
            ", mask stride " + std::to_string(maskStride);
    PaddedPlane rgb(3 * cols, rows, rgbStride);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = rgb.view().row(y);
        for (int x = 0; x < cols; ++x) {
            // Greys and near-greys too, for the third rule's R - G bound.
            row[3 * x] = channelNearBounds(rng);
            row[3 * x + 1] = rng() % 4 == 0 ? (uint8_t)(row[3 * x] + between(rng, -17, 17)) : channelNearBounds(rng);
            row[3 * x + 2] = channelNearBounds(rng);
        }
    }
    PaddedPlane portable(cols, rows, maskStride);
    PaddedPlane vector = portable;
    for (int y = 0; y < rows; ++y) {
        classifySkinRowPortable(rgb.view().row(y), portable.view().row(y), cols);
        classifySkinRowVector(rgb.view().row(y), vector.view().row(y), cols);
    }
    EXPECT_EQ(portable.bytes, vector.bytes) << *what;
    EXPECT_TRUE(vector.paddingIntact()) << *what;

    // Whole rows through the selection, vector forms allowed and portable forced.
    PaddedPlane chosen(cols, rows, maskStride), forced(cols, rows, maskStride);
    EXPECT_EQ(classifySkinRows(rgb.constView(), chosen.view(), 0, 0), 0);
    {
        CpuMaskScope portableOnly(0);
        EXPECT_EQ(classifySkinRows(rgb.constView(), forced.view(), 0, 0), 0);
    }
    EXPECT_EQ(chosen.bytes, portable.bytes) << *what;
    EXPECT_EQ(forced.bytes, portable.bytes) << *what;
    int64_t skin = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) skin += portable.view().at(x, y) == 255;
    return skin;
}

bool skinRowPicksVector() { return picksVectorForm<SkinRowForm>(classifySkinRowPortable, classifySkinRowVector, kSkinRowVectorIsa); }

// ---- the vertical slimming warp: its samples, and the whole warp ------------

// The vector samples equal the portable ones block for block, for shifts
// with and without a sideways part, centres near and far (beyond its lanes
// the vector form hands the run to the portable form), cut-offs of 0 and
// above, rows above and below the frame's edges.  Returns the blocks that
// move.
int64_t rowSampleTwins(std::mt19937& rng, std::string* what) {
    const bool far = rng() % 50 == 0;
    const int height = between(rng, 2, 4000);
    const int radius = far ? between(rng, 20000, 40000) : between(rng, 1, 3000);
    const int64_t radius2 = (int64_t)radius * radius + between(rng, 0, radius);
    const int dy = between(rng, -300, 300), dx = rng() % 5 == 0 ? between(rng, -30, 30) : 0;
    const LocalShift s{between(rng, -500, 4500), between(rng, -500, height + 500), dx, dy, radius, radius2};
    const float thr = rng() % 9 == 0 ? 0.0f : (float)sqrt(0.1 / std::max(1, std::abs(dy)));
    const int y = between(rng, 0, height - 1) & ~1;
    const int count = between(rng, 1, kRowSampleRun);
    const int xl0 = (s.x + between(rng, -radius - 2 * count, radius)) & ~1;
    *what = "centre " + std::to_string(s.x) + "," + std::to_string(s.y) + " shift " + std::to_string(dx) + "," +
            std::to_string(dy) + " radius " + std::to_string(radius) + ", " + std::to_string(count) + " blocks from " +
            std::to_string(xl0) + " of row " + std::to_string(y) + " of " + std::to_string(height);
    RowSampleRun portable, vector;
    memset(&vector, 0x77, sizeof vector);
    rowSampleRunPortable(&portable, s, xl0, count, y, thr, height);
    rowSampleRunVector(&vector, s, xl0, count, y, thr, height);
    int64_t on = 0;
    for (int j = 0; j < count; ++j) {
        if ((vector.on[j] != 0) != (portable.on[j] != 0)) {
            ADD_FAILURE() << "block " << j << " on or off: " << *what;
            return 0;
        }
        if (portable.on[j] == 0) continue;
        ++on;
        if (vector.r0[j] != portable.r0[j] || vector.r1[j] != portable.r1[j] || vector.r2[j] != portable.r2[j] ||
            vector.f[j] != portable.f[j]) {
            ADD_FAILURE() << "block " << j << ": " << *what;
            return 0;
        }
    }
    return on;
}

bool rowSamplePicksVector() {
    // A run of 3 blocks well inside the lanes: the vector form fills the
    // fourth lane too, which the portable form leaves as it was.
    const LocalShift s{100, 100, 0, 10, 50, 2500};
    RowSampleRun run;
    memset(&run, 0x77, sizeof run);
    rowSampleRun(&run, s, 60, 3, 100, 0.0f, 200);
    return run.r0[3] != 0x77777777;
}

// warpRows with every vector form allowed (sample runs, eight-block pair
// groups) and with the portable forms forced, on random padded frames; the
// bytes changed are returned.
int64_t slimRowWarpTwins(std::mt19937& rng, std::string* what) {
    const int width = between(rng, 4, 300), height = between(rng, 4, 260);
    const int lumaStride = width + between(rng, 0, 19), chromaStride = width + between(rng, 0, 23);
    const int radius = between(rng, 1, 200);
    int dy = between(rng, -60, 60);
    if (dy == 0) dy = 1;
    const LocalShift s{between(rng, -20, width + 20), between(rng, -20, height + 20), 0, dy, radius,
                       (int64_t)radius * radius + between(rng, 0, radius)};
    const float thr = rng() % 4 == 0 ? 0.0f : (float)sqrt(0.1 / std::abs(dy));
    const WarpDirection direction = dy > 0 ? WarpDirection::kDescending : WarpDirection::kAscending;
    *what = std::to_string(width) + " x " + std::to_string(height) + " strides " + std::to_string(lumaStride) + ", " +
            std::to_string(chromaStride) + ", centre " + std::to_string(s.x) + "," + std::to_string(s.y) + " dy " +
            std::to_string(dy) + " radius " + std::to_string(radius);
    PaddedPlane luma(width, height, lumaStride), chroma(width, height / 2, chromaStride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) luma.view().at(x, y) = byteWithEnds(rng);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x) chroma.view().at(x, y) = byteWithEnds(rng);
    const PaddedPlane lumaBefore = luma;
    PaddedPlane lumaForced = luma, chromaForced = chroma;
    warpRows(FrameView{luma.view(), chroma.view()}, s, thr, direction);
    {
        CpuMaskScope portableOnly(0);
        warpRows(FrameView{lumaForced.view(), chromaForced.view()}, s, thr, direction);
    }
    EXPECT_EQ(luma.bytes, lumaForced.bytes) << "luma: " << *what;
    EXPECT_EQ(chroma.bytes, chromaForced.bytes) << "chroma: " << *what;
    EXPECT_TRUE(luma.paddingIntact() && chroma.paddingIntact()) << *what;
    return changedBytes(lumaBefore.bytes, luma.bytes);
}

// The warp takes the vector pair groups and the vector samples together.
bool slimRowWarpPicksVector() {
    return picksVectorForm<PairGroupForm>(writePairGroupPortable, writePairGroupVector, kPairGroupIsa) &&
           rowSamplePicksVector();
}

// ---- the horizontal slimming warp: its samples, and the whole warp ----------

// The vector samples equal the portable ones block for block (runs in both
// directions, shifts of both signs, centres near and far: beyond the lanes
// the vector form hands the run to the portable form, cut-offs of 0 and
// above, rows above and below the disc); every entry is compared, those of
// blocks left alone (all 0) as well.  Returns the blocks that move.
int64_t columnSampleTwins(std::mt19937& rng, std::string* what) {
    const bool far = rng() % 50 == 0;
    const int width = between(rng, 2, 4000);
    const int radius = far ? between(rng, 20000, 40000) : between(rng, 1, 3000);
    const int64_t radius2 = (int64_t)radius * radius + between(rng, 0, radius);
    int dx = rng() % 7 == 0 ? between(rng, -20000, 20000) : between(rng, -300, 300);
    if (dx == 0) dx = 1;
    const LocalShift s{between(rng, -500, width + 500), between(rng, -500, 4500), dx, 0, radius, radius2};
    const float thr = rng() % 9 == 0 ? 0.0f : (float)sqrt(0.1 / std::max(1, std::abs(dx)));
    const int y = between(rng, -100, 4600) & ~1;
    const int count = between(rng, 1, kRowSampleRun);
    const bool descending = rng() % 2 == 0;
    const int xw0 = (s.x + between(rng, -radius - 2 * count, radius + 2 * count)) | (descending ? 1 : 0);
    *what = "centre " + std::to_string(s.x) + "," + std::to_string(s.y) + " shift " + std::to_string(dx) +
            " radius " + std::to_string(radius) + ", " + std::to_string(count) + " blocks from " + std::to_string(xw0) +
            (descending ? " leftwards" : " rightwards") + " in row " + std::to_string(y) + " of width " +
            std::to_string(width);
    ColumnSampleRun portable, vector;
    memset(&portable, 0x77, sizeof portable);
    memset(&vector, 0x77, sizeof vector);
    columnSampleRunPortable(&portable, s, xw0, descending, count, y, thr, width);
    columnSampleRunVector(&vector, s, xw0, descending, count, y, thr, width);
    int64_t on = 0;
    for (int j = 0; j < count; ++j) {
        on += portable.on[j] != 0;
        if (vector.on[j] != portable.on[j] || vector.a[j] != portable.a[j] || vector.b[j] != portable.b[j] ||
            vector.e[j] != portable.e[j] || vector.f[j] != portable.f[j]) {
            ADD_FAILURE() << "block " << j << ": " << *what;
            return 0;
        }
    }
    return on;
}

bool columnSamplePicksVector() {
    // A run of 3 blocks well inside the lanes: the vector form fills the
    // fourth lane too, which the portable form leaves as it was.
    const LocalShift s{100, 100, 10, 0, 50, 2500};
    ColumnSampleRun run;
    memset(&run, 0x77, sizeof run);
    ColumnSampleRunForm form = columnSampleRunPortable;
    takeVectorForm(&form, columnSampleRunVector, kColumnSampleVectorIsa);
    form(&run, s, 61, true, 3, 100, 0.0f, 200);
    return run.on[3] != 0x77777777;
}

// warpColumns with the vector samples allowed and with the portable forms
// forced, both directions and signs, on random padded frames; the bytes
// changed are returned.
int64_t slimColumnWarpTwins(std::mt19937& rng, std::string* what) {
    const int width = between(rng, 4, 300), height = between(rng, 4, 260);
    const int lumaStride = width + between(rng, 0, 19), chromaStride = width + between(rng, 0, 23);
    const int radius = between(rng, 1, 200);
    int dx = between(rng, -60, 60);
    if (dx == 0) dx = 1;
    const LocalShift s{between(rng, -20, width + 20), between(rng, -20, height + 20), dx, 0, radius,
                       (int64_t)radius * radius + between(rng, 0, radius)};
    const float thr = rng() % 4 == 0 ? 0.0f : (float)sqrt(0.1 / std::abs(dx));
    // The direction that suits the shift mostly, the other one sometimes.
    const bool suits = rng() % 5 != 0;
    const WarpDirection direction = (dx > 0) == suits ? WarpDirection::kDescending : WarpDirection::kAscending;
    *what = std::to_string(width) + " x " + std::to_string(height) + " strides " + std::to_string(lumaStride) + ", " +
            std::to_string(chromaStride) + ", centre " + std::to_string(s.x) + "," + std::to_string(s.y) + " dx " +
            std::to_string(dx) + " radius " + std::to_string(radius) +
            (direction == WarpDirection::kDescending ? " leftwards" : " rightwards");
    PaddedPlane luma(width, height, lumaStride), chroma(width, height / 2, chromaStride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) luma.view().at(x, y) = byteWithEnds(rng);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x) chroma.view().at(x, y) = byteWithEnds(rng);
    const PaddedPlane lumaBefore = luma;
    PaddedPlane lumaForced = luma, chromaForced = chroma;
    warpColumns(FrameView{luma.view(), chroma.view()}, s, thr, direction);
    {
        CpuMaskScope portableOnly(0);
        warpColumns(FrameView{lumaForced.view(), chromaForced.view()}, s, thr, direction);
    }
    EXPECT_EQ(luma.bytes, lumaForced.bytes) << "luma: " << *what;
    EXPECT_EQ(chroma.bytes, chromaForced.bytes) << "chroma: " << *what;
    EXPECT_TRUE(luma.paddingIntact() && chroma.paddingIntact()) << *what;
    return changedBytes(lumaBefore.bytes, luma.bytes);
}

// ---- the retouching pass: lightening and smoothing in one walk --------------

// The whole pass with every vector form allowed and with the portable forms
// forced, on random padded frames, masks, levels and block sizes; returns
// the bytes changed.
int64_t retouchPassTwinsOver(std::mt19937& rng, std::string* what, bool fullRange, bool wideMask = false) {
    const int width = between(rng, 40, 420), height = between(rng, 40, 300);
    const int pitch = width + between(rng, 0, 21);
    // Wide masks: from one column to twice the frame's width, so that the mask's
    // horizontal sums read source columns further apart than one load holds.
    const int maskCols = wideMask ? between(rng, 1, 2 * width) : std::max(1, width / 8 + between(rng, -2, 2));
    const int maskRows = std::max(1, height / 8 + between(rng, -2, 2));
    const int maskStride = maskCols + between(rng, 0, 9);
    const int shift = rng() % 4 == 0 ? between(rng, 1, 2) : 3;
    const int lightLevel = rng() % 4 == 0 ? 0 : between(rng, 1, 100);
    const int smoothLevel = lightLevel != 0 && rng() % 4 == 0 ? 0 : between(rng, 1, 70);
    *what = std::to_string(width) + " x " + std::to_string(height) + " pitch " + std::to_string(pitch) + ", mask " +
            std::to_string(maskCols) + " x " + std::to_string(maskRows) + " stride " + std::to_string(maskStride) +
            ", s " + std::to_string(shift) + ", lighten " + std::to_string(lightLevel) + ", smooth " +
            std::to_string(smoothLevel);
    PaddedPlane mask(maskCols, maskRows, maskStride);
    for (int y = 0; y < maskRows; ++y)
        for (int x = 0; x < maskCols; ++x) mask.view().at(x, y) = rng() % 3 == 0 ? 0 : byteWithEnds(rng);
    PaddedPlane luma(width, height, pitch);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma.view().at(x, y) = fullRange ? byteWithEnds(rng) : (uint8_t)between(rng, 20, 235);
    const PaddedPlane before = luma;
    PaddedPlane forced = luma;
    LightenTables tables;
    if (lightLevel != 0) buildLightenTables(tables, lightLevel);
    const int64_t bytes = skinRetouchScratchBytes(width, height, maskCols, maskRows, shift, lightLevel != 0, smoothLevel != 0);
    std::vector<uint8_t> block((size_t)bytes + 64);
    auto run = [&](PaddedPlane& plane) {
        ScratchArena arena = ScratchArena();
        arena.base = block.data() + ((64 - ((uintptr_t)block.data() & 63)) & 63);
        arena.capacity = (decltype(arena.capacity))bytes;
        const SkinRetouchRequest req = {mask.constView(), plane.view(), lightLevel != 0 ? tables.curve : nullptr, 4,
                                        smoothLevel, shift};
        EXPECT_EQ(skin_retouch_process(req, RunOptions{nullptr, 1, arenaCursor(arena)}), Status::kOk) << *what;
    };
    run(luma);
    {
        CpuMaskScope portableOnly(0);
        run(forced);
    }
    EXPECT_EQ(luma.bytes, forced.bytes) << *what;
    EXPECT_TRUE(luma.paddingIntact()) << *what;
    return changedBytes(before.bytes, luma.bytes);
}

int64_t retouchPassTwins(std::mt19937& rng, std::string* what) { return retouchPassTwinsOver(rng, what, false); }

// Luma over the whole byte range, its ends often: every curve entry looked
// up in every lane.
int64_t retouchPassFullRangeTwins(std::mt19937& rng, std::string* what) {
    return retouchPassTwinsOver(rng, what, true);
}

// Masks from 1 column to twice the frame's width: the horizontal sums
// stretching, matching and shrinking the mask's rows.
int64_t retouchPassWideMaskTwins(std::mt19937& rng, std::string* what) {
    return retouchPassTwinsOver(rng, what, true, true);
}

bool retouchPassPicksVector() { return cpuRuns(kRetouchVectorIsa); }

// ---- the mask's reduced RGB copy: the resizer's rows and the conversion ------

// A buffer of n values that ends where the values end (a read past them is
// a read past the allocation), and a copy with a marked tail for writes.
template <typename T>
struct MarkedRow {
    std::vector<T> values;
    size_t n;
    explicit MarkedRow(size_t count) : values(count + 16, (T)0xA5), n(count) {}
    bool tailIntact() const {
        for (size_t i = n; i < values.size(); ++i)
            if (values[i] != (T)0xA5) return false;
        return true;
    }
};

// One horizontal pass: nondecreasing first samples in 0..srcW - 2 (0 for a
// one-sample row) with weights 0..256, the ends often, as the resizer's
// axes hold them; returns the outputs that are not 0.
int64_t resizeRowHTwins(std::mt19937& rng, std::string* what) {
    const int channels = between(rng, 1, 2);
    const int srcW = rng() % 8 == 0 ? between(rng, 1, 5) : between(rng, 2, 400);
    const int dstW = between(rng, 1, 300);
    *what = std::to_string(channels) + " channels, " + std::to_string(srcW) + " to " + std::to_string(dstW);
    std::vector<uint8_t> src((size_t)srcW * channels);  // exactly the row
    for (uint8_t& b : src) b = byteWithEnds(rng);
    std::vector<int32_t> index((size_t)dstW), weight((size_t)dstW);
    int32_t i = 0;
    for (int x = 0; x < dstW; ++x) {
        if (srcW > 1 && rng() % 3 == 0) i = std::min(srcW - 2, i + between(rng, 0, 3 * srcW / dstW + 1));
        index[(size_t)x] = srcW > 1 ? i : 0;
        const uint32_t r = rng() % 6;
        weight[(size_t)x] = srcW == 1 ? 0 : (r == 0 ? 0 : (r == 1 ? 256 : (int32_t)(rng() % 257)));
    }
    if (srcW > 1 && rng() % 2 == 0) index[(size_t)dstW - 1] = srcW - 2;  // the last pair, as the axis ends
    MarkedRow<uint16_t> portable((size_t)dstW * channels), vector = portable;
    resizeRowHPortable(src.data(), srcW, portable.values.data(), dstW, channels, index.data(), weight.data());
    resizeRowHVector(src.data(), srcW, vector.values.data(), dstW, channels, index.data(), weight.data());
    EXPECT_EQ(portable.values, vector.values) << *what;
    EXPECT_TRUE(vector.tailIntact()) << *what;
    int64_t carried = 0;
    for (size_t k = 0; k < portable.n; ++k) carried += portable.values[k] != 0;
    return carried;
}

bool resizeRowHPicksVector() { return picksVectorForm<ResizeRowH>(resizeRowHPortable, resizeRowHVector, kPixelRowVectorIsa); }

// One vertical step over sums 0..65280 with weights 0..256, the ends often;
// returns the bytes that are not 0.
int64_t resizeRowVTwins(std::mt19937& rng, std::string* what) {
    const int n = between(rng, 1, 700);
    const uint32_t r = rng() % 5;
    const uint32_t wy = r == 0 ? 0 : (r == 1 ? 256 : rng() % 257);
    *what = std::to_string(n) + " values, wy " + std::to_string(wy);
    std::vector<uint16_t> r0((size_t)n), r1((size_t)n);
    for (int k = 0; k < n; ++k) {
        const uint32_t e = rng() % 6;
        r0[(size_t)k] = e == 0 ? 0 : (e == 1 ? 65280 : (uint16_t)(rng() % 65281));
        r1[(size_t)k] = e == 2 ? 0 : (e == 3 ? 65280 : (uint16_t)(rng() % 65281));
    }
    MarkedRow<uint8_t> portable((size_t)n), vector = portable;
    resizeRowVPortable(r0.data(), r1.data(), wy, portable.values.data(), n);
    resizeRowVVector(r0.data(), r1.data(), wy, vector.values.data(), n);
    EXPECT_EQ(portable.values, vector.values) << *what;
    EXPECT_TRUE(vector.tailIntact()) << *what;
    int64_t carried = 0;
    for (size_t k = 0; k < portable.n; ++k) carried += portable.values[k] != 0;
    return carried;
}

bool resizeRowVPicksVector() { return picksVectorForm<ResizeRowV>(resizeRowVPortable, resizeRowVVector, kPixelRowVectorIsa); }

// One RGB row of even and odd widths: with the conversion's own tables (as
// the utilities library builds them), and with random tables whose sums
// pass both ends of the clamp; returns the bytes strictly inside 0..255.
int64_t nv21RowTwins(std::mt19937& rng, std::string* what) {
    const int w = rng() % 8 == 0 ? between(rng, 2, 12) : between(rng, 2, 300);
    const int pairsX = w / 2;
    const bool randomTables = rng() % 3 == 0;
    *what = std::to_string(w) + " pixels" + (randomTables ? ", random tables" : "");
    std::vector<int32_t> tab(5 * 256);
    for (int i = 0; i < 256; ++i) {
        const double c[5] = {1.164 * (i - 16), 1.596 * (i - 128), 0.391 * (i - 128), 0.813 * (i - 128),
                             2.018 * (i - 128)};
        for (int k = 0; k < 5; ++k)
            tab[(size_t)k * 256 + i] =
                randomTables ? between(rng, -400 * 65536, 400 * 65536) : (int32_t)lround(c[k] * 65536.0);
    }
    const YuvToRgbTables t = {&tab[0], &tab[256], &tab[512], &tab[768], &tab[1024]};
    std::vector<uint8_t> y((size_t)w), vu((size_t)2 * pairsX);  // exactly the rows
    for (uint8_t& b : y) b = byteWithEnds(rng);
    for (uint8_t& b : vu) b = byteWithEnds(rng);
    MarkedRow<uint8_t> portable((size_t)3 * w), vector = portable;
    nv21RowToRgbPortable(t, y.data(), vu.data(), w, pairsX, portable.values.data());
    nv21RowToRgbVector(t, y.data(), vu.data(), w, pairsX, vector.values.data());
    EXPECT_EQ(portable.values, vector.values) << *what;
    EXPECT_TRUE(vector.tailIntact()) << *what;
    int64_t carried = 0;
    for (size_t k = 0; k < portable.n; ++k) carried += portable.values[k] != 0 && portable.values[k] != 255;
    return carried;
}

bool nv21RowPicksVector() { return picksVectorForm<Nv21RowToRgb>(nv21RowToRgbPortable, nv21RowToRgbVector, kPixelRowVectorIsa); }

// ---- the table -------------------------------------------------------------

struct KernelTwin {
    const char* name;
    int32_t isa;                                     // the features the vector form is built for
    // One random case through both forms; returns how much of its output
    // carries information (bytes changed, blocks moved, skin pixels).
    int64_t (*check)(std::mt19937& rng, std::string* what);
    bool (*picksVector)();  // the kernel's selection takes the vector form
    int cases;
    int64_t least;  // the cases together carry at least this much
};

const KernelTwin kTwins[] = {
    {"SmoothBlocks8", kRetouchVectorIsa, smoothBlockTwins, retouchPassPicksVector, 300, 100000},
    {"SmoothBlocks8BeyondLanes", kRetouchVectorIsa, smoothBlockTwinsBeyondLanes, retouchPassPicksVector, 100, 30000},
    {"SmoothCoefficients", kSmoothCoefficientsIsa, smoothCoefficientTwins, smoothCoefficientsPicksVector, 400, 20000},
    {"MaskFilterRows", kMaskRowVectorIsa, maskFilterTwins, maskFilterPicksVector, 200, 100000},
    {"SkinClassifyRows", kSkinRowVectorIsa, skinRowTwins, skinRowPicksVector, 300, 10000},
    {"RetouchPass", kRetouchVectorIsa, retouchPassTwins, retouchPassPicksVector, 120, 100000},
    {"RetouchPassFullRange", kRetouchVectorIsa, retouchPassFullRangeTwins, retouchPassPicksVector, 80, 100000},
    {"RetouchPassWideMasks", kRetouchVectorIsa, retouchPassWideMaskTwins, retouchPassPicksVector, 80, 100000},
    {"SlimRowSamples", kRowSampleVectorIsa, rowSampleTwins, rowSamplePicksVector, 4000, 40000},
    {"SlimRowWarp", kRowSampleVectorIsa, slimRowWarpTwins, slimRowWarpPicksVector, 300, 10000},
    {"SlimColumnSamples", kColumnSampleVectorIsa, columnSampleTwins, columnSamplePicksVector, 4000, 40000},
    {"SlimColumnWarp", kColumnSampleVectorIsa, slimColumnWarpTwins, columnSamplePicksVector, 300, 10000},
    {"ResizeRowH", kPixelRowVectorIsa, resizeRowHTwins, resizeRowHPicksVector, 2000, 100000},
    {"ResizeRowV", kPixelRowVectorIsa, resizeRowVTwins, resizeRowVPicksVector, 2000, 100000},
    {"Nv21RowToRgb", kPixelRowVectorIsa, nv21RowTwins, nv21RowPicksVector, 2000, 50000},
};

// Test names and failures show the kernel's name, not the record's bytes.
void PrintTo(const KernelTwin& twin, std::ostream* os) { *os << twin.name; }

class KernelTwinsTest : public ::testing::TestWithParam<KernelTwin> {};

TEST_P(KernelTwinsTest, VectorFormGivesThePortableBytes) {
    const KernelTwin& twin = GetParam();
    if (!cpuRuns(twin.isa)) GTEST_SKIP() << twin.name << ": this processor has no feature its vector form is built for";
    std::mt19937 rng(0x51D + (uint32_t)twin.cases);
    std::string what;
    int64_t carried = 0;
    for (int c = 0; c < twin.cases; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        carried += twin.check(rng, &what);
        if (HasFatalFailure() || HasNonfatalFailure()) return;  // the first case that differs is enough
    }
    EXPECT_GE(carried, twin.least) << twin.name << ": the cases hardly exercise the kernel";
}

// The selection takes the vector form exactly where the dispatcher lets it
// run, and never with the mask at 0.
TEST_P(KernelTwinsTest, SelectionFollowsTheDispatcher) {
    const KernelTwin& twin = GetParam();
    {
        CpuMaskScope all(kCpuAllFeatures);
        EXPECT_EQ(twin.picksVector(), (detectedCpuFeatures() & twin.isa) != 0) << twin.name;
    }
    {
        CpuMaskScope none(0);
        EXPECT_FALSE(twin.picksVector()) << twin.name;
    }
    {
        CpuMaskScope others(kCpuAllFeatures & ~twin.isa);
        EXPECT_FALSE(twin.picksVector()) << twin.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVectorForm, KernelTwinsTest, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<KernelTwin>& p) { return std::string(p.param.name); });

// A process of this program started with QRN_REPORT_CPU_FORMS set prints
// the features it starts with and the kernels that take their vector forms
// ("features=<n> forms <name>..."), before any test, and ends.
struct StartingFormsReport {
    StartingFormsReport() {
        if (getenv("QRN_REPORT_CPU_FORMS") == nullptr) return;
        std::string forms;
        for (const KernelTwin& t : kTwins)
            if (t.picksVector()) forms += std::string(" ") + t.name;
        printf("features=%d forms=%s\n", (int)cpuFeatures(), forms.c_str());
        fflush(stdout);
        _exit(0);
    }
} g_startingFormsReport;

// What a process of this program started with QRN_CPU_MASK set to text (null:
// unset) reports, through the emulator a cross build runs under.
std::string startingForms(const char* text) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "no /proc/self/exe";
    self[n] = '\0';
    std::string command = "env -u QRN_CPU_MASK QRN_REPORT_CPU_FORMS=1 ";
    if (text != nullptr) command += std::string("QRN_CPU_MASK='") + text + "' ";
    command += std::string(QRN_TEST_LAUNCHER) + " '" + self + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return "not started";
    char line[512] = {};
    const bool read = fgets(line, sizeof line, child) != nullptr;
    pclose(child);
    std::string out = read ? line : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// The processor's features are those of the processor the library is built
// for; the mask only ever takes features away, and is given back.
TEST(CpuFeaturesTest, MaskTakesFeaturesAwayAndGivesThemBack) {
    const int32_t detected = detectedCpuFeatures();
#if defined(__x86_64__)
    EXPECT_EQ(detected & ~(kCpuSse2 | kCpuAvx2), 0);
    EXPECT_NE(detected & kCpuSse2, 0);
    EXPECT_EQ((detected & kCpuAvx2) != 0, __builtin_cpu_supports("avx2") != 0);
#elif defined(__aarch64__)
    EXPECT_EQ(detected, kCpuNeon);
#endif
    const int32_t previous = setCpuMask(0);
    EXPECT_EQ(cpuFeatures(), 0);
    EXPECT_FALSE(cpuRuns(kCpuAllFeatures));
    EXPECT_EQ(setCpuMask(kCpuSse2 | kCpuNeon), 0);
    EXPECT_EQ(cpuFeatures(), detected & (kCpuSse2 | kCpuNeon));
    setCpuMask(previous);
    EXPECT_EQ(cpuFeatures(), detected & previous);
}

// The mask a process starts with comes from QRN_CPU_MASK: processes of this
// program started with the variable unset, set to masks and set to a text
// that is not a number report which kernels take their vector forms
// (StartingForms above), and those are exactly the kernels whose features
// the mask leaves to the processor.
TEST(CpuFeaturesTest, MaskStartsFromTheEnvironment) {
    struct Case {
        const char* text;  // null: unset
        int32_t mask;      // what it masks the detected features with
    };
    const Case cases[] = {{nullptr, kCpuAllFeatures}, {"0", 0},
                          {"1", kCpuSse2},            {"0x2", kCpuAvx2},
                          {"0x6", kCpuAvx2 | kCpuNeon}, {"all of them", kCpuAllFeatures}};
    for (const Case& c : cases) {
        const int32_t features = detectedCpuFeatures() & c.mask;
        std::string forms;
        for (const KernelTwin& t : kTwins)
            if ((features & t.isa) != 0) forms += std::string(" ") + t.name;
        const std::string want = "features=" + std::to_string(features) + " forms=" + forms;
        EXPECT_EQ(startingForms(c.text), want) << "QRN_CPU_MASK=" << (c.text ? c.text : "(unset)");
    }
}
