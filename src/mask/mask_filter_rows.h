// The interior rows of the mask's box filter, in a portable form and a
// vector form (16 pixels a step, mask_filter_rows_vector.cpp) that give the
// same bytes.
#ifndef QRN_MASK_MASK_FILTER_ROWS_H
#define QRN_MASK_MASK_FILTER_ROWS_H

#include <stdint.h>

#include "image/cpu_features.h"

// One interior row: out[t] is the truncated mean m * sum of the k x k
// window whose left column is t, for t = 0..n-1; top and bottom are the
// 64-bit integral rows i - h and i + h + 1 (k + n entries each).
using MaskInteriorRow = void (*)(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out);

void maskInteriorRowPortable(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out);
// Narrows each window sum to 32 bits before the conversion: only for
// windows with k * k * 255 <= INT32_MAX.
void maskInteriorRowVector(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out);
constexpr int32_t kMaskRowVectorIsa = kCpuSse2 | kCpuNeon;

// The vector form for windows it can take where the dispatcher lets it run,
// else the portable form.
MaskInteriorRow maskInteriorRowForm(int k);

#endif
