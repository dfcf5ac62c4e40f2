// The skin mask stretched to the frame on the fly: the same bytes as
// OpenCV's 8-bit bilinear resize (cv::INTER_LINEAR) applied to each of the
// row stripes of a striped resize, computed for any row and column range
// without a full-size buffer.
//
// The resize's integer rules: per destination column a source column pair
// and two 11-bit weights (fx = float((dx + 0.5) * scale - 0.5), weights
// round((1 - fx) * 2048) and round(fx * 2048), columns clamped with fx = 0
// at either edge); per destination row of a stripe a source row pair
// (clamped to the stripe, the weights kept as computed) and two weights
// from fy likewise; the horizontal sum h = s0 * a0 + s1 * a1, then
// ((b0 * (h0 >> 4)) >> 16) + ((b1 * (h1 >> 4)) >> 16) + 2 >> 2.
#ifndef QRN_RETOUCH_MASK_EXPAND_H
#define QRN_RETOUCH_MASK_EXPAND_H

#include <stdint.h>

#include "common/run_options.h"
#include "image/plane_view.h"


// One destination column (or row): the two source columns (rows) and their
// weights.
struct MaskTap {
    int32_t i0, i1;
    int16_t w0, w1;
};

// The stretch of a srcWidth x srcRows mask to width x rows, built once per
// call (maskExpansionBytes of scratch).  Span tables let a caller skip the
// parts of a row the mask leaves at 0.
struct MaskExpansion {
    int32_t srcWidth, srcRows, width, rows;
    const MaskTap* cols;      // width entries
    const MaskTap* rowTaps;   // rows entries, source rows absolute
    const int32_t* firstCol;  // srcWidth + 1: first column whose taps reach source column c or beyond
    const int32_t* endCol;    // srcWidth + 1: number of columns whose first tap is below c
    const int32_t* spanBegin; // srcRows: first non-zero mask column of each source row
    const int32_t* spanEnd;   // srcRows: one past the last (equal to spanBegin: the row is all 0)
};

// The rows of stripe index of count of a striped resize from srcRows to
// dstRows: source rows [s0, s1) of the 2-row aligned split, destination rows
// [d0, d1) their scaled image, d = s * dstRows / srcRows, the last stripe
// ending at dstRows.
void maskStripeRows(int count, int index, int srcRows, int dstRows, int& s0, int& s1, int& d0, int& d1);

// Scratch bytes buildMaskExpansion takes, alignment included.
int64_t maskExpansionBytes(int srcWidth, int srcRows, int width, int rows);

// The row stripes of the resize the engine's stretch reproduces.
constexpr int kMaskStretchStripes = 8;

// Builds the stretch of mask to width x rows in stripes row stripes
// (stripes >= 1) with memory from cursor.  False (nothing usable) when the
// cursor has no room or a size is not positive.
bool buildMaskExpansion(const ConstPlaneView& mask, int width, int rows, int stripes, ScratchCursor& cursor,
                        MaskExpansion& out);

// Columns [x0, x1) of row y hold every non-zero stretched byte of the row
// (x0 == x1: the row is all 0).
void maskRowSpan(const MaskExpansion& e, int y, int& x0, int& x1);

// The stretched mask at (x, y).
uint8_t expandedMaskAt(const MaskExpansion& e, const ConstPlaneView& mask, int x, int y);

// out[j] = expandedMaskAt(e, mask, j << s, y) for 0 <= j < count: the
// stretched mask at the block samples of a row, its row taps read once.
void expandedMaskSamples(const MaskExpansion& e, const ConstPlaneView& mask, int y, int s, int count, uint8_t* out);

#endif
