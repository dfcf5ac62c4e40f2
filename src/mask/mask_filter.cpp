#include "mask/mask_filter.h"

#include <string.h>

#include <algorithm>

#include "image/integral_image.h"

namespace {

// One interior row: out[t] is the window whose left column is t, for
// t = 0..n-1.  top and bottom are integral rows i - h and i + h + 1, k the
// window width.
using InteriorRow = void (*)(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out);

void interiorRowPortable(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out) {
    for (int t = 0; t < n; ++t) {
        const int64_t s = bottom[t + k] - top[t + k] - bottom[t] + top[t];
        out[t] = (uint8_t)(int32_t)((float)s * m);
    }
}

// 16 pixels a step.  A window sum is at most k * k * 255, which the caller
// guarantees fits in 32 bits, so narrowing it before the conversion gives
// the same single-precision value as converting the 64-bit sum.
void interiorRow16(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* __restrict out) {
    int t = 0;
    for (; t + 16 <= n; t += 16) {
        const int64_t* b1 = bottom + t + k;
        const int64_t* t1 = top + t + k;
        const int64_t* b0 = bottom + t;
        const int64_t* t0 = top + t;
        uint8_t* o = out + t;
        for (int q = 0; q < 16; ++q) {
            const int32_t s = (int32_t)((b1[q] - t1[q]) - (b0[q] - t0[q]));
            o[q] = (uint8_t)(int32_t)((float)s * m);
        }
    }
    if (t < n) interiorRowPortable(top + t, bottom + t, k, n - t, m, out + t);
}

// Window clipped to the mask, for masks smaller than the window: the
// truncated mean of the part of the window inside the mask.
void filterClipped(const int64_t* integral, int h, const PlaneView& mask) {
    const int rows = mask.height, cols = mask.width;
    const int64_t stride = (int64_t)cols + 1;
    for (int i = 0; i < rows; ++i) {
        const int r0 = std::max(0, i - h), r1 = std::min(rows - 1, i + h);
        const int64_t* top = integral + r0 * stride;
        const int64_t* bottom = integral + (int64_t)(r1 + 1) * stride;
        for (int j = 0; j < cols; ++j) {
            const int c0 = std::max(0, j - h), c1 = std::min(cols - 1, j + h);
            const int64_t s = bottom[c1 + 1] - top[c1 + 1] - bottom[c0] + top[c0];
            // An exact integer mean: a single-precision reciprocal of some
            // areas would turn an all-255 window into 254.
            const int64_t area = (int64_t)(r1 - r0 + 1) * (c1 - c0 + 1);
            mask.at(j, i) = (uint8_t)(s / area);
        }
    }
}

int filter(const PlaneView& mask, int k, ScratchArena* arena, InteriorRow row) {
    const int rows = mask.height, cols = mask.width;
    if (mask.data == nullptr || k < 1 || (k & 1) == 0 || rows < 1 || cols < 1) return 0;
    const int h = k >> 1;
    const int64_t stride = (int64_t)cols + 1;
    int64_t* I = (int64_t*)arenaAlloc(arena, (size_t)((int64_t)rows + 1) * (size_t)stride * sizeof(int64_t));
    if (I == nullptr) return -1;

    integralImageOf<int32_t>(rows, cols, [&mask](int i) { return mask.row(i); }, I);
    if (h == 0) return 0;  // a 1 x 1 window changes nothing
    if (rows < k || cols < k) {
        filterClipped(I, h, mask);
        return 0;
    }

    const float m = 1.0f / (float)((int64_t)k * k);
    const int n = cols - 2 * h;
    // The narrowing of the 16-pixel steps needs every window sum in 32 bits.
    if ((int64_t)k * k * 255 > INT32_MAX) row = interiorRowPortable;
    for (int i = h; i <= rows - 1 - h; ++i) {
        row(I + (int64_t)(i - h) * stride, I + (int64_t)(i + h + 1) * stride, k, n, m, mask.row(i) + h);
    }

    // Borders: rows first, then columns, so corners take the nearest
    // interior corner.
    for (int i = 0; i < h; ++i) memcpy(mask.row(i), mask.row(h), (size_t)cols);
    for (int i = rows - h; i < rows; ++i) memcpy(mask.row(i), mask.row(rows - 1 - h), (size_t)cols);
    for (int i = 0; i < rows; ++i) {
        uint8_t* r = mask.row(i);
        memset(r, r[h], (size_t)h);
        memset(r + cols - h, r[cols - 1 - h], (size_t)h);
    }
    return 0;
}

}  // namespace

int boxFilterMask(const PlaneView& mask, int k, ScratchArena* arena) { return filter(mask, k, arena, interiorRow16); }

int boxFilterMaskPortable(const PlaneView& mask, int k, ScratchArena* arena) {
    return filter(mask, k, arena, interiorRowPortable);
}
