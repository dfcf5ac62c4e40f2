// The integral image of a row-major array, the one loop behind the mask
// filter and the box kernels of skin smoothing.
#ifndef QRN_IMAGE_INTEGRAL_IMAGE_H
#define QRN_IMAGE_INTEGRAL_IMAGE_H

#include <stdint.h>

// Writes the (h + 1) x (w + 1) integral image (row stride w + 1; row 0 and
// column 0 are 0) of the h x w values rowOf(y)[x]:
//   dst[y + 1][x + 1] = dst[y][x + 1] + (rowOf(y)[0] + ... + rowOf(y)[x]),
// the running row sum kept in RowSum and added to the row above in the
// arithmetic of Sum + RowSum, then stored as Sum.  The types decide how a
// sum wraps: e.g. a uint32_t running sum onto int32_t sums works modulo 2^32.
template <typename RowSum, typename Sum, typename RowOf>
void integralImageOf(int h, int w, RowOf rowOf, Sum* dst) {
    const int64_t stride = (int64_t)w + 1;
    for (int x = 0; x <= w; ++x) dst[x] = 0;
    for (int y = 0; y < h; ++y) {
        const auto row = rowOf(y);
        const Sum* above = dst + (int64_t)y * stride;
        Sum* cur = dst + (int64_t)(y + 1) * stride;
        cur[0] = 0;
        RowSum t = 0;
        for (int x = 0; x < w; ++x) {
            t += row[x];
            cur[x + 1] = (Sum)(above[x + 1] + t);
        }
    }
}

#endif
