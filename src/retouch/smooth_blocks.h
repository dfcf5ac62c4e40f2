// The block expansion of skin smoothing, shared by its portable form and
// its vector form (smooth_blocks_vector.cpp, built for the vector unit).
// The helpers are static (internal linkage), so the vector build of them
// never stands in for the portable one.
#ifndef QRN_RETOUCH_SMOOTH_BLOCKS_H
#define QRN_RETOUCH_SMOOTH_BLOCKS_H

#include <stdint.h>

#include "image/cpu_features.h"
#include "retouch/smooth_kernel.h"

// The vector form over the bands of 8 x 8 blocks (shift 3), in
// smooth_blocks_vector.cpp, built for the features kSmoothVectorIsa names.
constexpr int32_t kSmoothVectorIsa = kCpuAvx2 | kCpuNeon;
void skinSmoothBandVector8(const SmoothThreadArgs& args);

// Corner coefficients of one block: gain A and offset B at the top-left,
// top-right, bottom-left and bottom-right sample points.
struct BlockCorners {
    int32_t tlA, trA, blA, brA, tlB, trB, blB, brB;
};

// The mask cell covering the centre of block (i, j) is row
// (i * 2^s + 2^s / 2) * maskRows / frameRows and column
// (j * 2^s + 2^s / 2) * maskCols / frameWidth: the mask grid divides the
// frame into maskRows x maskCols cells, which matches the block grid only
// when the width is a multiple of 128 and the height of 16.
static inline int maskRowOf(int i, int s, int maskRows, int frameRows) {
    const int64_t cell = (((int64_t)i << s) + ((1 << s) >> 1)) * maskRows / frameRows;
    return (int)(cell < maskRows ? cell : maskRows - 1);
}

static inline uint8_t clampByte(int32_t v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One block of G x G pixels (G = 2^s), mask value m, level L.  For a fixed
// block row the bilinear weights reduce to (G-1-dx) * left + (dx+1) * right,
// left and right being the row-weighted corner sums: the same integer as the
// four corner weights applied one by one.
template <int G>
static void expandBlockPortable(uint8_t* block, int pitch, const BlockCorners& c, int32_t m, int32_t level) {
    constexpr int s = G == 2 ? 1 : (G == 4 ? 2 : 3);
    constexpr int shift = 2 * s + 8;
    constexpr int32_t round = 1 << (2 * s + 7);
    for (int dy = 0; dy < G; ++dy) {
        const int32_t wt = G - 1 - dy, wb = dy + 1;
        const int32_t leftA = wt * c.tlA + wb * c.blA, rightA = wt * c.trA + wb * c.brA;
        const int32_t leftB = wt * c.tlB + wb * c.blB, rightB = wt * c.trB + wb * c.brB;
        uint8_t* row = block + (int64_t)dy * pitch;
        int32_t y[G];
        for (int dx = 0; dx < G; ++dx) y[dx] = row[dx];
        for (int dx = 0; dx < G; ++dx) {
            const int32_t ai = (G - 1 - dx) * leftA + (dx + 1) * rightA;
            const int32_t bi = (G - 1 - dx) * leftB + (dx + 1) * rightB;
            const int32_t f = (ai * y[dx] + bi + round) >> shift;
            const int32_t d = ((m + 1) * (f - y[dx])) >> 8;
            const int32_t e = (d * level) >> 6;
            row[dx] = clampByte(y[dx] + e);
        }
    }
}

// Every block of the band whose mask cell is not 0, through
// Expand(block, pitch, corners, m, level).
template <int G, void (*Expand)(uint8_t*, int, const BlockCorners&, int32_t, int32_t)>
static void smoothBand(const SmoothThreadArgs& a) {
    const int stride = a.reducedWidth + 1;
    const int maskCols = a.mask.width, frameWidth = a.luma.width;
    for (int i = a.rowBegin; i < a.rowEnd; ++i) {
        const uint8_t* maskRow = a.mask.row(maskRowOf(i, a.shift, a.mask.height, a.luma.height));
        const int32_t* pa0 = a.pa + (int64_t)i * stride;
        const int32_t* pb0 = a.pb + (int64_t)i * stride;
        const int32_t* pa1 = pa0 + stride;
        const int32_t* pb1 = pb0 + stride;
        uint8_t* blockRow = a.luma.row((int64_t)i << a.shift);
        // The mask column carried along the row: the quotient and remainder
        // of centre * maskCols by the width, without a division per block.
        const int64_t step = ((int64_t)1 << a.shift) * maskCols;
        int64_t rem = (int64_t)((1 << a.shift) >> 1) * maskCols;
        int col = (int)(rem / frameWidth);
        rem -= (int64_t)col * frameWidth;
        for (int j = 0; j < a.reducedWidth; ++j) {
            const int32_t m = maskRow[col < maskCols ? col : maskCols - 1];
            rem += step;
            while (rem >= frameWidth) {
                rem -= frameWidth;
                ++col;
            }
            if (m == 0) continue;
            const BlockCorners c = {pa0[j], pa0[j + 1], pa1[j], pa1[j + 1], pb0[j], pb0[j + 1], pb1[j], pb1[j + 1]};
            Expand(blockRow + ((int64_t)j << a.shift), a.luma.stride, c, m, a.level);
        }
    }
}

#endif
