// The vector form of the guided filter's coefficients (built for AVX2 with
// FMA3 on x86-64, NEON on aarch64, by qrn_vector_source): eight positions
// per step, the operations of smoothCoefficientsPortable in its order.  The
// conversions round to nearest (to float) and truncate (to integer) as the
// scalar ones do, the divide and the product are IEEE single-precision
// operations, and the fused multiply-subtract rounds once as fmaf.
#include <string.h>

#include "common/vector_lanes.h"
#include "retouch/smoothing_filters.h"

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kSmoothCoefficientsIsa"
#endif

void smoothCoefficientsVector(const int32_t* sii, const int32_t* si, int64_t n, int32_t N, float eps, int32_t* v,
                              int32_t* A, int32_t* B) {
    const float nnEps = (float)(N * N) * eps;
    const float invN = 1.0f / (float)N;
    const Float32x8 fzero = {};
    const Float32x8 nnEpsV = fzero + nnEps, invNV = fzero + invN, scale = fzero + 256.0f;
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Int32x8 q, m;
        memcpy(&q, sii + k, sizeof q);
        memcpy(&m, si + k, sizeof m);
        const Int32x8 vk = N * q - m * m;
        memcpy(v + k, &vk, sizeof vk);
        const Float32x8 var = toFloat32x8(vk);
        const Float32x8 a = var / (nnEpsV + var);
        const Float32x8 a256 = a * scale;
        const Int32x8 ak = truncToInt32x8(a256);
        const Float32x8 mean = toFloat32x8(m);
        const Int32x8 bk = truncToInt32x8(fusedMulSub(toFloat32x8(m * 256), a256, mean) * invNV);
        memcpy(A + k, &ak, sizeof ak);
        memcpy(B + k, &bk, sizeof bk);
    }
    if (k < n) smoothCoefficientsPortable(sii + k, si + k, n - k, N, eps, v + k, A + k, B + k);
}
