// The two retouching effects written straight from their rules, one pixel
// at a time: the reference the retouching pass (retouch/retouch_pass.h), its
// portable and vector forms and the fuzz targets are compared against.  The
// inline parts need nothing but the plane views, so the fuzz targets use
// them too; retouch_reference.cpp holds those that need OpenCV.
#ifndef QRN_TEST_RETOUCH_REFERENCE_H
#define QRN_TEST_RETOUCH_REFERENCE_H

#include <stdint.h>

#include <vector>

#include "image/plane_view.h"
#include "common/run_options.h"
#include "retouch/retouch_pass.h"

// Lightening of luma y towards its curve value c under mask m (0..255): the
// weighted sum divided by 255 and rounded to nearest (the sum is never
// negative and 255 is odd, so there is no tie).  Mask 0 gives y, mask 255
// gives c, both exactly.
inline uint8_t referenceLightenBlend(int y, int c, int m) { return (uint8_t)((m * c + (255 - m) * y + 127) / 255); }

// Lightens the luma plane's width of every row under a full-size mask (one
// byte per luma pixel) towards curve.
inline void referenceLighten(const ConstPlaneView& fullMask, const PlaneView& luma, const uint8_t* curve) {
    for (int y = 0; y < luma.height; ++y) {
        const uint8_t* m = fullMask.row(y);
        uint8_t* l = luma.row(y);
        for (int x = 0; x < luma.width; ++x) l[x] = referenceLightenBlend(l[x], curve[l[x]], m[x]);
    }
}

// The smoothing's block expansion over the block rows [rowBegin, rowEnd):
// coefficients padded to (rows + 1) x (reducedWidth + 1), blocks 2^shift
// square over the luma plane, the mask's cells dividing the plane's width
// and height.
struct SmoothBlocks {
    ConstPlaneView mask;
    PlaneView luma;
    const int32_t* pa;     // padded mean gain, row stride reducedWidth + 1
    const int32_t* pb;     // padded mean offset, row stride reducedWidth + 1
    int32_t reducedWidth;  // blocks a row
    int32_t rowBegin, rowEnd;
    int32_t level;  // L
    int32_t shift;  // s
};

// Block (i, j) takes the mask cell under its centre; each of its pixels the
// four corner coefficients weighed by their distances, the guided filter's
// value f, and moves towards f by ((m + 1) * (f - Y) >> 8) * L >> 6,
// clamped to 0..255.  Blocks under mask 0 stay.
inline void referenceExpandBlocks(const SmoothBlocks& b) {
    const int s = b.shift, g = 1 << s, stride = b.reducedWidth + 1;
    const int maskRows = b.mask.height, maskCols = b.mask.width;
    for (int i = b.rowBegin; i < b.rowEnd; ++i)
        for (int j = 0; j < b.reducedWidth; ++j) {
            int64_t mr = ((int64_t)i * g + g / 2) * maskRows / b.luma.height;
            int64_t mc = ((int64_t)j * g + g / 2) * maskCols / b.luma.width;
            if (mr >= maskRows) mr = maskRows - 1;
            if (mc >= maskCols) mc = maskCols - 1;
            const int m = b.mask.row(mr)[mc];
            if (m == 0) continue;
            const int32_t* a0 = b.pa + (int64_t)i * stride + j;
            const int32_t* b0 = b.pb + (int64_t)i * stride + j;
            for (int dy = 0; dy < g; ++dy)
                for (int dx = 0; dx < g; ++dx) {
                    const int wtl = (g - 1 - dx) * (g - 1 - dy), wtr = (dx + 1) * (g - 1 - dy);
                    const int wbl = (g - 1 - dx) * (dy + 1), wbr = (dx + 1) * (dy + 1);
                    const int ai = wtl * a0[0] + wtr * a0[1] + wbl * a0[stride] + wbr * a0[stride + 1];
                    const int bi = wtl * b0[0] + wtr * b0[1] + wbl * b0[stride] + wbr * b0[stride + 1];
                    uint8_t& p = b.luma.row((int64_t)i * g + dy)[(int64_t)j * g + dx];
                    const int Y = p;
                    const int f = (ai * Y + bi + (1 << (2 * s + 7))) >> (2 * s + 8);
                    const int d = ((m + 1) * (f - Y)) >> 8;
                    const int v = Y + ((d * b.level) >> 6);
                    p = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
                }
        }
}

// The shipped retouching pass with smoothing alone over the block rows and
// coefficients of b (frame rows: b.luma.height, reduced rows: rows), for
// setting its forms beside referenceExpandBlocks: run() takes the portable
// form or the vector form for 8 x 8 blocks (retouchRowsVector8).
struct SmoothingBandPass {
    std::vector<uint8_t> blockMask;
    std::vector<int32_t> blockBegin, blockEnd;
    RetouchPass pass = RetouchPass();
    SmoothingBandPass(const SmoothBlocks& b, int rows)
        : blockMask((size_t)rows * b.reducedWidth), blockBegin((size_t)rows), blockEnd((size_t)rows) {
        pass.mask = b.mask;
        pass.luma = b.luma;
        pass.smoothLevel = b.level;
        pass.shift = b.shift;
        pass.reducedWidth = b.reducedWidth;
        pass.reducedRows = rows;
        pass.pa = b.pa;
        pass.pb = b.pb;
        fillBlockMask(b.mask, b.luma.width, b.luma.height, b.shift, rows, b.reducedWidth, blockMask.data(),
                      blockBegin.data(), blockEnd.data());
        for (int i = 0; i < rows; ++i)
            if (i < b.rowBegin || i >= b.rowEnd) blockBegin[(size_t)i] = blockEnd[(size_t)i] = 0;
        pass.blockMask = blockMask.data();
        pass.blockBegin = blockBegin.data();
        pass.blockEnd = blockEnd.data();
        pass.rowBegin = b.rowBegin << b.shift;
        pass.rowEnd = b.rowEnd << b.shift;
    }
    // Smooths the band's rows of luma (the geometry of b's).
    // The slices' scratch rows, as the pass takes them (the vector form
    // keeps its coefficient lanes there).
    void run(const PlaneView& luma, bool vector) {
        pass.luma = luma;
        std::vector<uint8_t> block((size_t)retouchRowScratchBytes(luma.width) + 64);
        ScratchCursor cursor = {block.data(), block.size(), 0};
        RetouchRowScratch* rows = takeRetouchRowScratch(cursor, luma.width);
        RetouchRowScratch none = RetouchRowScratch();
        RetouchRowScratch& s = rows != nullptr ? rows[0] : none;
        if (vector)
            retouchRowsVector8(pass, s, pass.rowBegin, pass.rowEnd);
        else
            retouchRowsPortable(pass, s, pass.rowBegin, pass.rowEnd);
    }
};

// The skin mask stretched to a full-size plane as a striped bilinear resize:
// cv::INTER_LINEAR on each of the row stripes (maskStripeRows) on its own.
void referenceMaskStretch(const ConstPlaneView& mask, const PlaneView& full, int stripes);

// The whole smoothing of level L with blocks 2^s square from its rules:
// plain window loops over the block samples (each block's top-left pixel),
// no integral images, then referenceExpandBlocks over every block row.
// Frames whose reduced image is smaller than the window stay as they are.
void referenceSmooth(const ConstPlaneView& mask, const PlaneView& luma, int level, int s);

#endif
