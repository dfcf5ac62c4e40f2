// Block samples, integral images and the box kernels of skin smoothing.
//
// The window sums are laid out in regions (top rows, middle rows, bottom
// rows; within each row the left columns, the middle run and the right
// columns) so that each region uses one fixed row of the scale table and the
// middle run, which holds almost every element, is a clipping-free loop the
// compiler turns into vector code.
#include "retouch/smoothing_filters.h"

#include <math.h>

#include <algorithm>

#include "image/integral_image.h"

void pickBlockSamples(const ConstPlaneView& src, const PlaneView& dst, int s) {
    const int32_t rows = dst.height, cols = dst.width;  // locals: the byte stores may alias the views
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = src.row((int64_t)y << s);
        uint8_t* out = dst.row(y);
        for (int x = 0; x < cols; ++x) out[x] = row[x << s];
    }
}

void integralImage(const ConstPlaneView& src, int32_t* dst) {
    integralImageOf<uint32_t>(src.height, src.width, [&src](int y) { return src.row(y); }, dst);
}

namespace {
// One row of the products a * b, read as 32-bit values.
struct ProductRow {
    const uint8_t* a;
    const uint8_t* b;
    uint32_t operator[](int x) const { return (uint32_t)a[x] * b[x]; }
};
}  // namespace

void integralImageOfProducts(const ConstPlaneView& a, const ConstPlaneView& b, int64_t* dst) {
    integralImageOf<uint32_t>(a.height, a.width, [&a, &b](int y) { return ProductRow{a.row(y), b.row(y)}; }, dst);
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
void boxSumClipped(const Int32PlaneView& dst, const T* integral, const float* table, int r, int h, int w) {
    const int64_t stride = (int64_t)w + 1;
    const int d = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
        const T* top = integral + y0 * stride;
        const T* bottom = integral + (y1 + 1) * stride;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r, w - 1);
            dst.row(y)[x] = scaled(windowSum(top, bottom, x0, x1), table[(y1 - y0) * d + (x1 - x0)]);
        }
    }
}

template <typename T>
void boxSum(const Int32PlaneView& dst, const T* integral, const float* table, int r) {
    const int h = dst.height, w = dst.width;
    const int d = 2 * r + 1;
    if (h < d || w < d) {
        boxSumClipped(dst, integral, table, r, h, w);
        return;
    }
    const int64_t stride = (int64_t)w + 1;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
        boxSumRow(dst.row(y), integral + y0 * stride, integral + (y1 + 1) * stride,
                  table + (y1 - y0) * d, r, w);
    }
}

}  // namespace

void normalizedBoxSum(const int32_t* integral, const float* table, const Int32PlaneView& dst, int r) {
    boxSum(dst, integral, table, r);
}

void normalizedBoxSum64(const int64_t* integral, const float* table, const Int32PlaneView& dst, int r) {
    boxSum(dst, integral, table, r);
}

int64_t boxMeanIntegralBytes(int h, int w) { return ((int64_t)h + 1) * ((int64_t)w + 1) * (int64_t)sizeof(int64_t); }

void boxMeanInPlaceWithScratch(const Int32PlaneView& a, int D, int64_t* integral) {
    const int r = D >> 1;
    const int h = a.height, w = a.width;
    if (h < D || w < D || h <= 0 || w <= 0) return;
    const int64_t stride = (int64_t)w + 1;
    integralImageOf<int64_t>(h, w, [&a](int y) { return a.row(y); }, integral);
    const float recip = 1.0f / (float)(D * D);
    for (int y = r; y < h - r; ++y) {
        const int64_t* top = integral + (y - r) * stride;
        const int64_t* bottom = integral + (y + r + 1) * stride;
        int32_t* out = a.row(y);
        for (int x = r; x < w - r; ++x) {
            const int64_t sum = (bottom[x + r + 1] - top[x + r + 1]) - (bottom[x - r] - top[x - r]);
            out[x] = (int32_t)((float)sum * recip);
        }
    }
    if (r >= 1) {
        const int32_t* first = a.row(r);
        const int32_t* last = a.row(h - r - 1);
        for (int y = 0; y < r; ++y) std::copy(first, first + w, a.row(y));
        for (int y = h - r; y < h; ++y) std::copy(last, last + w, a.row(y));
    }
    for (int y = 0; y < h; ++y) {
        int32_t* row = a.row(y);
        for (int x = 0; x < r; ++x) row[x] = row[r];
        for (int x = w - r; x < w; ++x) row[x] = row[w - r - 1];
    }
}

void smoothCoefficientsPortable(const int32_t* sii, const int32_t* si, int64_t n, int32_t N, float eps, int32_t* v,
                                int32_t* A, int32_t* B) {
    for (int64_t k = 0; k < n; ++k) v[k] = N * sii[k] - si[k] * si[k];
    const float nnEps = (float)(N * N) * eps;
    const float invN = 1.0f / (float)N;
    for (int64_t k = 0; k < n; ++k) {
        const float var = (float)v[k];
        const float a = var / (nnEps + var);
        const float a256 = a * 256.0f;
        A[k] = (int32_t)a256;
        const float mean = (float)si[k];
        B[k] = (int32_t)(fmaf(-a256, mean, (float)(si[k] * 256)) * invN);
    }
}
