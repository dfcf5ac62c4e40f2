/*
 * Takes each window sum from four integral-image corners and scales it to a truncated mean.
 */
#include "mask/mask_filter_rows.h"

void maskInteriorRowPortable(const int64_t* top, const int64_t* bottom, uint8_t* out, int k, int n, float m) {
    for (int t = 0; t < n; ++t) {
        const int64_t s = bottom[t + k] - top[t + k] - bottom[t] + top[t];
        out[t] = (uint8_t)(int32_t)((float)s * m);
    }
}
