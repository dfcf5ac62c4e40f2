// The vector form of the mask filter's interior rows: 16 pixels a step, in
// a loop the compiler turns into 128-bit vector code (SSE2, NEON).
#include "mask/mask_filter_rows.h"

#ifndef QRN_VECTOR_ISA_SSE2
#error "built without qrn_vector_source(... SSE2)"
#endif

// A window sum is at most k * k * 255, which the caller keeps within 32
// bits, so narrowing it before the conversion gives the same
// single-precision value as converting the 64-bit sum.
void maskInteriorRowVector(const int64_t* top, const int64_t* bottom, uint8_t* __restrict out, int k, int n, float m) {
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
    if (t < n) maskInteriorRowPortable(top + t, bottom + t, out + t, k, n - t, m);
}
