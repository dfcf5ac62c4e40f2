#include "mask/mask_filter_rows.h"

void maskInteriorRowPortable(const int64_t* top, const int64_t* bottom, int k, int n, float m, uint8_t* out) {
    for (int t = 0; t < n; ++t) {
        const int64_t s = bottom[t + k] - top[t + k] - bottom[t] + top[t];
        out[t] = (uint8_t)(int32_t)((float)s * m);
    }
}

MaskInteriorRow maskInteriorRowForm(int k) {
    // The narrowing of the vector form needs every window sum in 32 bits.
    if ((int64_t)k * k * 255 > INT32_MAX || !cpuRuns(kMaskRowVectorIsa)) return maskInteriorRowPortable;
    return maskInteriorRowVector;
}
