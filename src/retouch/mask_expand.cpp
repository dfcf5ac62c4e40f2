// The striped bilinear mask stretch, one row or one point at a time.
#include "retouch/mask_expand.h"

#include <math.h>

#include "qrn_parallel.h"

namespace {

// float to the nearest integer, ties to even, saturated to int16.
int16_t weightOf(float v) {
    const long r = lrintf(v);
    return (int16_t)(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

int floorOf(float v) {
    const int i = (int)v;
    return i - ((float)i > v);
}

// Destination position d of a size-n axis scaled from a size-m one: the
// source index of the first tap and the fraction, as the resize computes
// them in double and then single precision.
void tapOf(int d, double scale, int& i, float& f) {
    f = (float)((d + 0.5) * scale - 0.5);
    i = floorOf(f);
    f -= (float)i;
}

int64_t aligned(int64_t bytes) { return (bytes + 63) & ~(int64_t)63; }

template <typename T>
T* take(ScratchCursor& cursor, int64_t count) {
    return static_cast<T*>(cursorTake(cursor, (size_t)(count * (int64_t)sizeof(T))));
}

// The horizontal sum of source row r at destination column x.
inline int32_t rowSum(const MaskTap& c, const uint8_t* r) { return r[c.i0] * c.w0 + r[c.i1] * c.w1; }

inline uint8_t verticalOf(const MaskTap& t, int32_t h0, int32_t h1) {
    return (uint8_t)((((t.w0 * (h0 >> 4)) >> 16) + ((t.w1 * (h1 >> 4)) >> 16) + 2) >> 2);
}

}  // namespace

void maskStripeRows(int count, int index, int srcRows, int dstRows, int& s0, int& s1, int& d0, int& d1) {
    getThreadStartAndEndLine(count, index, srcRows, s0, s1, 2);
    d0 = d1 = 0;
    if (srcRows <= 0 || dstRows <= 0 || count <= 0 || index < 0 || index >= count) return;
    d0 = (int)((int64_t)s0 * dstRows / srcRows);
    d1 = (index == count - 1) ? dstRows : (int)((int64_t)s1 * dstRows / srcRows);
}

int64_t maskExpansionBytes(int srcWidth, int srcRows, int width, int rows) {
    if (srcWidth <= 0 || srcRows <= 0 || width <= 0 || rows <= 0) return 0;
    const int64_t tap = (int64_t)sizeof(MaskTap);
    return aligned((int64_t)width * tap) + aligned((int64_t)rows * tap) +
           2 * aligned(((int64_t)srcWidth + 1) * 4) + 2 * aligned((int64_t)srcRows * 4) + 64;
}

bool buildMaskExpansion(const ConstPlaneView& mask, int width, int rows, int stripes, ScratchCursor& cursor,
                        MaskExpansion& out) {
    out = MaskExpansion();
    const int sw = mask.width, sh = mask.height;
    if (mask.data == nullptr || sw <= 0 || sh <= 0 || width <= 0 || rows <= 0 || stripes < 1) return false;
    MaskTap* cols = take<MaskTap>(cursor, width);
    MaskTap* rowTaps = take<MaskTap>(cursor, rows);
    int32_t* firstCol = take<int32_t>(cursor, sw + 1);
    int32_t* endCol = take<int32_t>(cursor, sw + 1);
    int32_t* spanBegin = take<int32_t>(cursor, sh);
    int32_t* spanEnd = take<int32_t>(cursor, sh);
    if (!cols || !rowTaps || !firstCol || !endCol || !spanBegin || !spanEnd) return false;

    // Columns: one scale for the whole mask, both edges clamped with fx = 0.
    const double scaleX = 1. / ((double)width / sw);
    for (int x = 0; x < width; ++x) {
        int i;
        float f;
        tapOf(x, scaleX, i, f);
        if (i < 0) f = 0.f, i = 0;
        if (i >= sw - 1) f = 0.f, i = sw - 1;
        cols[x] = MaskTap{i, i + 1 < sw ? i + 1 : sw - 1, weightOf((1.f - f) * 2048), weightOf(f * 2048)};
    }
    // Rows: each stripe is its own resize; rows clamp to the stripe, their
    // weights stay as computed.
    for (int k = 0; k < stripes; ++k) {
        int s0, s1, d0, d1;
        maskStripeRows(stripes, k, sh, rows, s0, s1, d0, d1);
        if (s1 <= s0 || d1 <= d0) continue;
        const int n = s1 - s0;
        const double scaleY = 1. / ((double)(d1 - d0) / n);
        for (int y = d0; y < d1; ++y) {
            int i;
            float f;
            tapOf(y - d0, scaleY, i, f);
            const int r0 = i < 0 ? 0 : (i < n ? i : n - 1);
            const int r1 = i + 1 < 0 ? 0 : (i + 1 < n ? i + 1 : n - 1);
            rowTaps[y] = MaskTap{s0 + r0, s0 + r1, weightOf((1.f - f) * 2048), weightOf(f * 2048)};
        }
    }
    // firstCol[c]: first x with i1 >= c; endCol[c]: count of x with i0 < c
    // (both taps rise with x).
    int x = 0;
    for (int c = 0; c <= sw; ++c) {
        while (x < width && cols[x].i1 < c) ++x;
        firstCol[c] = x;
    }
    x = 0;
    for (int c = 0; c <= sw; ++c) {
        while (x < width && cols[x].i0 < c) ++x;
        endCol[c] = x;
    }
    for (int r = 0; r < sh; ++r) {
        const uint8_t* row = mask.row(r);
        int b = 0, e = sw;
        while (b < sw && row[b] == 0) ++b;
        while (e > b && row[e - 1] == 0) --e;
        spanBegin[r] = b;
        spanEnd[r] = e;
    }
    out = MaskExpansion{sw, sh, width, rows, cols, rowTaps, firstCol, endCol, spanBegin, spanEnd};
    return true;
}

void maskRowSpan(const MaskExpansion& e, int y, int& x0, int& x1) {
    const MaskTap& t = e.rowTaps[y];
    int b = e.spanBegin[t.i0], end = e.spanEnd[t.i0];
    const int b1 = e.spanBegin[t.i1], end1 = e.spanEnd[t.i1];
    if (b1 < end1) {
        if (b >= end) {
            b = b1;
            end = end1;
        } else {
            b = b < b1 ? b : b1;
            end = end > end1 ? end : end1;
        }
    }
    if (b >= end) {
        x0 = x1 = 0;
        return;
    }
    // Columns whose taps touch [b, end): from the first whose second tap is
    // at b or beyond to the last whose first tap is below end.
    x0 = e.firstCol[b];
    x1 = e.endCol[end];
    if (x1 < x0) x1 = x0;
}

uint8_t expandedMaskAt(const MaskExpansion& e, const ConstPlaneView& mask, int x, int y) {
    const MaskTap& t = e.rowTaps[y];
    const MaskTap& c = e.cols[x];
    return verticalOf(t, rowSum(c, mask.row(t.i0)), rowSum(c, mask.row(t.i1)));
}

void expandedMaskSamples(const MaskExpansion& e, const ConstPlaneView& mask, int y, int s, int count, uint8_t* out) {
    const MaskTap& t = e.rowTaps[y];
    const uint8_t* r0 = mask.row(t.i0);
    const uint8_t* r1 = mask.row(t.i1);
    for (int j = 0; j < count; ++j) {
        const MaskTap& c = e.cols[j << s];
        out[j] = verticalOf(t, rowSum(c, r0), rowSum(c, r1));
    }
}
