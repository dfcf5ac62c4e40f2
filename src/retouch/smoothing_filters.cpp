// Block samples, integral images and the box kernels of skin smoothing.
//
// The window sums are laid out in regions (top rows, middle rows, bottom
// rows; within each row the left columns, the middle run and the right
// columns) so that each region uses one fixed row of the scale table and the
// middle run, which holds almost every element, is a clipping-free loop the
// compiler turns into vector code.
#include "retouch/smoothing_filters.h"

#include <algorithm>

void pickBlockSamples(uint8_t* dst, const uint8_t* src, int outRows, int outCols, int srcStride, int s) {
    for (int y = 0; y < outRows; ++y) {
        const uint8_t* row = src + (int64_t)(y << s) * srcStride;
        uint8_t* out = dst + (int64_t)y * outCols;
        for (int x = 0; x < outCols; ++x) out[x] = row[x << s];
    }
}

void integralImage(int32_t* dst, const uint8_t* src, int h, int w) {
    const int64_t stride = (int64_t)w + 1;
    for (int x = 0; x <= w; ++x) dst[x] = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + (int64_t)y * w;
        const int32_t* above = dst + (int64_t)y * stride;
        int32_t* cur = dst + (int64_t)(y + 1) * stride;
        cur[0] = 0;
        uint32_t t = 0;
        for (int x = 0; x < w; ++x) {
            t += s[x];
            cur[x + 1] = (int32_t)((uint32_t)above[x + 1] + t);
        }
    }
}

void integralImageOfProducts(int64_t* dst, const uint8_t* a, const uint8_t* b, int h, int w) {
    const int64_t stride = (int64_t)w + 1;
    for (int x = 0; x <= w; ++x) dst[x] = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + (int64_t)y * w;
        const uint8_t* rb = b + (int64_t)y * w;
        const int64_t* above = dst + (int64_t)y * stride;
        int64_t* cur = dst + (int64_t)(y + 1) * stride;
        cur[0] = 0;
        uint32_t t = 0;
        for (int x = 0; x < w; ++x) {
            t += (uint32_t)ra[x] * rb[x];
            cur[x + 1] = above[x + 1] + t;
        }
    }
}

void buildWindowScaleTable(float* dst, int r) {
    const int d = 2 * r + 1;
    const float n = (float)(d * d);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) dst[i * d + j] = n / (float)((i + 1) * (j + 1));
}

namespace {

// Window sum from the integral rows of the window's top edge (row y0) and
// bottom edge (row y1 + 1), columns [x0, x1].  The 32-bit form works modulo
// 2^32 like the integral image itself.
inline int64_t windowSum(const int32_t* top, const int32_t* bottom, int x0, int x1) {
    return (int32_t)((uint32_t)bottom[x1 + 1] - (uint32_t)top[x1 + 1] - (uint32_t)bottom[x0] + (uint32_t)top[x0]);
}
inline int64_t windowSum(const int64_t* top, const int64_t* bottom, int x0, int x1) {
    return bottom[x1 + 1] - top[x1 + 1] - bottom[x0] + top[x0];
}

inline int32_t scaled(int64_t sum, float scale) { return (int32_t)((float)sum * scale); }

// One output row whose window rows are fixed: top and bottom are the
// integral rows y0 and y1 + 1, tableRow the table row of the clipped row
// count.  Needs w >= 2r + 1.
template <typename T>
void boxSumEdges(int32_t* out, const T* top, const T* bottom, const float* tableRow, int r, int w) {
    // Left columns: the window starts at column 0.
    for (int x = 0; x < r; ++x) out[x] = scaled(windowSum(top, bottom, 0, x + r), tableRow[x + r]);
    // Right columns: the window ends at column w - 1.
    for (int x = w - r; x < w; ++x) out[x] = scaled(windowSum(top, bottom, x - r, w - 1), tableRow[w - 1 - (x - r)]);
}

void boxSumRow(int32_t* out, const int32_t* top, const int32_t* bottom, const float* tableRow, int r, int w) {
    boxSumEdges(out, top, bottom, tableRow, r, w);
    // Middle run: whole windows, one scale for all; differences modulo 2^32.
    const float full = tableRow[2 * r];
    const uint32_t* t = reinterpret_cast<const uint32_t*>(top);
    const uint32_t* b = reinterpret_cast<const uint32_t*>(bottom);
    for (int x = r; x < w - r; ++x) {
        const int32_t sum = (int32_t)((b[x + r + 1] - t[x + r + 1]) - (b[x - r] - t[x - r]));
        out[x] = (int32_t)((float)sum * full);
    }
}

void boxSumRow(int32_t* out, const int64_t* top, const int64_t* bottom, const float* tableRow, int r, int w) {
    boxSumEdges(out, top, bottom, tableRow, r, w);
    const float full = tableRow[2 * r];
    for (int x = r; x < w - r; ++x) {
        const int64_t sum = (bottom[x + r + 1] - top[x + r + 1]) - (bottom[x - r] - top[x - r]);
        out[x] = (int32_t)((float)sum * full);
    }
}

// Every element through the three clipping steps; for arrays smaller than
// the window, where the regions do not exist.
template <typename T>
void boxSumClipped(int32_t* dst, const T* integral, const float* table, int r, int h, int w) {
    const int64_t stride = (int64_t)w + 1;
    const int d = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
        const T* top = integral + y0 * stride;
        const T* bottom = integral + (y1 + 1) * stride;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r, w - 1);
            dst[(int64_t)y * w + x] = scaled(windowSum(top, bottom, x0, x1), table[(y1 - y0) * d + (x1 - x0)]);
        }
    }
}

template <typename T>
void boxSum(int32_t* dst, const T* integral, const float* table, int r, int h, int w) {
    const int d = 2 * r + 1;
    if (h < d || w < d) {
        boxSumClipped(dst, integral, table, r, h, w);
        return;
    }
    const int64_t stride = (int64_t)w + 1;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
        boxSumRow(dst + (int64_t)y * w, integral + y0 * stride, integral + (y1 + 1) * stride,
                  table + (y1 - y0) * d, r, w);
    }
}

}  // namespace

void normalizedBoxSum(int32_t* dst, const int32_t* integral, const float* table, int r, int h, int w) {
    boxSum(dst, integral, table, r, h, w);
}

void normalizedBoxSum64(int32_t* dst, const int64_t* integral, const float* table, int r, int h, int w) {
    boxSum(dst, integral, table, r, h, w);
}

int64_t boxMeanIntegralBytes(int h, int w) { return ((int64_t)h + 1) * ((int64_t)w + 1) * (int64_t)sizeof(int64_t); }

void boxMeanInPlaceWithScratch(int32_t* a, int D, int h, int w, int64_t* integral) {
    const int r = D >> 1;
    if (h < D || w < D || h <= 0 || w <= 0) return;
    const int64_t stride = (int64_t)w + 1;
    for (int x = 0; x <= w; ++x) integral[x] = 0;
    for (int y = 0; y < h; ++y) {
        const int32_t* src = a + (int64_t)y * w;
        const int64_t* above = integral + y * stride;
        int64_t* cur = integral + (y + 1) * stride;
        cur[0] = 0;
        int64_t t = 0;
        for (int x = 0; x < w; ++x) {
            t += src[x];
            cur[x + 1] = above[x + 1] + t;
        }
    }
    const float recip = 1.0f / (float)(D * D);
    for (int y = r; y < h - r; ++y) {
        const int64_t* top = integral + (y - r) * stride;
        const int64_t* bottom = integral + (y + r + 1) * stride;
        int32_t* out = a + (int64_t)y * w;
        for (int x = r; x < w - r; ++x) {
            const int64_t sum = (bottom[x + r + 1] - top[x + r + 1]) - (bottom[x - r] - top[x - r]);
            out[x] = (int32_t)((float)sum * recip);
        }
    }
    if (r >= 1) {
        const int32_t* first = a + (int64_t)r * w;
        const int32_t* last = a + (int64_t)(h - r - 1) * w;
        for (int y = 0; y < r; ++y) std::copy(first, first + w, a + (int64_t)y * w);
        for (int y = h - r; y < h; ++y) std::copy(last, last + w, a + (int64_t)y * w);
    }
    for (int y = 0; y < h; ++y) {
        int32_t* row = a + (int64_t)y * w;
        for (int x = 0; x < r; ++x) row[x] = row[r];
        for (int x = w - r; x < w; ++x) row[x] = row[w - r - 1];
    }
}
