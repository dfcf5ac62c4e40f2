// The integer points of the reshaping kernels and their squared distances.
#ifndef QRN_RESHAPE_RESHAPE_POINTS_H
#define QRN_RESHAPE_RESHAPE_POINTS_H

#include <stdint.h>

#include "image/plane_view.h"

struct IntPoint {
    int32_t x;
    int32_t y;
};

// a * a + b * b, exact for differences of two int32 coordinates below 2^31
// in size and saturated at 2^62 beyond (landmarks far outside any frame).
inline int64_t sumOfSquares(int64_t a, int64_t b) {
    const int64_t limit = (int64_t)1 << 31;
    if (a <= -limit || a >= limit || b <= -limit || b >= limit) return (int64_t)1 << 62;
    return a * a + b * b;
}

#endif
