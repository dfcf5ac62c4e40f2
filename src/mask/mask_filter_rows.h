// The interior rows of the mask's box filter, in a portable form and a
// vector form (16 pixels a step, mask_filter_rows_vector.cpp) that give the
// same bytes.
#ifndef QRN_MASK_MASK_FILTER_ROWS_H
#define QRN_MASK_MASK_FILTER_ROWS_H

#include <stdint.h>

#include "common/cpu_features.h"

// One interior row: out[t] is the truncated mean m * sum of the k x k
// window whose left column is t, for t = 0..n-1; top and bottom are the
// 64-bit integral rows i - h and i + h + 1 (k + n entries each).
using MaskInteriorRow = void (*)(const int64_t* top, const int64_t* bottom, uint8_t* out, int k, int n, float m);

void maskInteriorRowPortable(const int64_t* top, const int64_t* bottom, uint8_t* out, int k, int n, float m);
// Narrows each window sum to 32 bits before the conversion: only for
// windows with k * k * 255 <= INT32_MAX (maskRowVectorFits), which the
// filter takes it for where it may run (takeVectorForm).
void maskInteriorRowVector(const int64_t* top, const int64_t* bottom, uint8_t* out, int k, int n, float m);
constexpr int32_t kMaskRowVectorIsa = kCpuSse2 | kCpuNeon;
inline bool maskRowVectorFits(int k) { return (int64_t)k * k * 255 <= INT32_MAX; }

#endif
