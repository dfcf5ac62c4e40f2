// Array kernels of the skin-smoothing filter: block samples, integral
// images, border-normalised window sums and in-place box means.  They work
// on plane views and on integral images laid out row-major, allocate
// nothing and keep no state.
#ifndef QRN_RETOUCH_SMOOTHING_FILTERS_H
#define QRN_RETOUCH_SMOOTHING_FILTERS_H

#include <stdint.h>

#include "common/cpu_features.h"
#include "image/plane_view.h"

using Int32PlaneView = BasicPlaneView<int32_t>;

// dst (x, y) = src (x << s, y << s) for every element of dst: the top-left
// pixel of every 2^s x 2^s block, no averaging.
void pickBlockSamples(const ConstPlaneView& src, const PlaneView& dst, int s);

// (h + 1) x (w + 1) integral image (row stride w + 1) of the h x w plane
// src; row 0 and column 0 are 0.  Sums wrap modulo 2^32, so window
// differences stay exact as long as the window's own sum fits.
void integralImage(const ConstPlaneView& src, int32_t* dst);

// 64-bit integral image of the element-wise product a * b (both h x w);
// the running row sum is an unsigned 32-bit value.
void integralImageOfProducts(const ConstPlaneView& a, const ConstPlaneView& b, int64_t* dst);

// (2r + 1) x (2r + 1) table, row stride 2r + 1:
// dst[i][j] = float(N) / float((i + 1) * (j + 1)), N = (2r + 1)^2.
void buildWindowScaleTable(float* dst, int r);

// dst (x, y) (h x w) = float(sum over the window of radius r clipped to
// the array) * table[rows - 1][cols - 1], truncated: N times the mean of the
// clipped window.  integral is (h + 1) x (w + 1), row stride w + 1.
void normalizedBoxSum(const int32_t* integral, const float* table, const Int32PlaneView& dst, int r);
void normalizedBoxSum64(const int64_t* integral, const float* table, const Int32PlaneView& dst, int r);

// Bytes of the integral image boxMeanInPlace needs for an h x w array.
int64_t boxMeanIntegralBytes(int h, int w);

// a (h x w) replaced by the truncated means of the D x D windows (D odd)
// that fit inside the array; border elements take the value of the nearest
// position whose window fits.  integral is scratch space of
// boxMeanIntegralBytes(h, w) bytes.  An array smaller than the window
// (h or w below D) is left unchanged.
void boxMeanInPlaceWithScratch(const Int32PlaneView& a, int D, int64_t* integral);

// The guided filter's coefficients of n positions from the normalised box
// sums sii (of squares) and si (of samples), window area N, regularisation
// eps: v[k] = N sii[k] - si[k]^2 (32-bit integers), then in single
// precision a = float(v[k]) / (float(N N) eps + float(v[k])),
// A[k] = trunc(a * 256), B[k] = trunc(fmaf(-(a * 256), float(si[k]),
// float(si[k] * 256)) * (1 / float(N))).  The vector form
// (smoothCoefficientsVector, smoothing_filters_vector.cpp: AVX2 with FMA3
// on x86-64, NEON on aarch64) does the same operations in the same order,
// eight positions at a time (the divide and the fused multiply-subtract
// round as the scalar ones), and gives the same integers.
using SmoothCoefficientsForm = void (*)(const int32_t* sii, const int32_t* si, int64_t n, int32_t N, float eps,
                                        int32_t* v, int32_t* A, int32_t* B);
void smoothCoefficientsPortable(const int32_t* sii, const int32_t* si, int64_t n, int32_t N, float eps, int32_t* v,
                                int32_t* A, int32_t* B);
void smoothCoefficientsVector(const int32_t* sii, const int32_t* si, int64_t n, int32_t N, float eps, int32_t* v,
                              int32_t* A, int32_t* B);
constexpr int32_t kSmoothCoefficientsIsa = kCpuAvx2 | kCpuNeon;

#endif
