// Array kernels of the skin-smoothing filter: block samples, integral
// images, border-normalised window sums and in-place box means.  They work
// on plain row-major arrays, allocate nothing and keep no state.
#ifndef QRN_RETOUCH_SMOOTHING_FILTERS_H
#define QRN_RETOUCH_SMOOTHING_FILTERS_H

#include <stdint.h>

// dst[y * outCols + x] = src[(y << s) * srcStride + (x << s)]: the top-left
// pixel of every 2^s x 2^s block, no averaging.
void pickBlockSamples(uint8_t* dst, const uint8_t* src, int outRows, int outCols, int srcStride, int s);

// (h + 1) x (w + 1) integral image (row stride w + 1) of an h x w array with
// row stride w; row 0 and column 0 are 0.  Sums wrap modulo 2^32, so window
// differences stay exact as long as the window's own sum fits.
void integralImage(int32_t* dst, const uint8_t* src, int h, int w);

// 64-bit integral image of the element-wise product a * b (both h x w, row
// stride w); the running row sum is an unsigned 32-bit value.
void integralImageOfProducts(int64_t* dst, const uint8_t* a, const uint8_t* b, int h, int w);

// (2r + 1) x (2r + 1) table, row stride 2r + 1:
// dst[i][j] = float(N) / float((i + 1) * (j + 1)), N = (2r + 1)^2.
void buildWindowScaleTable(float* dst, int r);

// dst[y][x] (h x w, row stride w) = float(sum over the window of radius r
// clipped to the array) * table[rows - 1][cols - 1], truncated: N times the
// mean of the clipped window.  integral is (h + 1) x (w + 1).
void normalizedBoxSum(int32_t* dst, const int32_t* integral, const float* table, int r, int h, int w);
void normalizedBoxSum64(int32_t* dst, const int64_t* integral, const float* table, int r, int h, int w);

// Bytes of the integral image boxMeanInPlace needs for an h x w array.
int64_t boxMeanIntegralBytes(int h, int w);

// a (h x w, row stride w) replaced by the truncated means of the D x D
// windows (D odd) that fit inside the array; border elements take the value
// of the nearest position whose window fits.  integral is scratch space of
// boxMeanIntegralBytes(h, w) bytes.  An array smaller than the window
// (h or w below D) is left unchanged.
void boxMeanInPlaceWithScratch(int32_t* a, int D, int h, int w, int64_t* integral);

#endif
