// The vector form of the retouching pass for 8 x 8 blocks: eight pixels are
// one 8-lane vector of 32-bit integers (NEON on 64-bit ARM; built for AVX2
// on x86-64 by qrn_vector_source and run only where the dispatcher says the
// processor has it).  It computes the
// same integers as the portable form.
#include <string.h>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "retouch/retouch_rows.h"

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kRetouchVectorIsa"
#endif

namespace {

typedef int32_t Lanes8 __attribute__((vector_size(32)));

// Eight bytes widened to lanes, and lanes (each 0..255) narrowed to bytes,
// with the unit's own widening and narrowing moves (a generic conversion
// is done lane by lane).
#if defined(__AVX2__)
inline Lanes8 loadBytes(const uint8_t* p) {
    return (Lanes8)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void storeBytes(uint8_t* p, Lanes8 v) {
    const __m256i w = (__m256i)v;
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}
#elif defined(__ARM_NEON)
inline Lanes8 loadBytes(const uint8_t* p) {
    const uint16x8_t w = vmovl_u8(vld1_u8(p));
    const uint32x4_t lo = vmovl_u16(vget_low_u16(w)), hi = vmovl_high_u16(w);
    Lanes8 r;
    memcpy(&r, &lo, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &hi, 16);
    return r;
}
inline void storeBytes(uint8_t* p, Lanes8 v) {
    uint32x4_t lo, hi;
    memcpy(&lo, &v, 16);
    memcpy(&hi, reinterpret_cast<const uint8_t*>(&v) + 16, 16);
    vst1_u8(p, vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi))));
}
#else
inline Lanes8 loadBytes(const uint8_t* p) {
    Lanes8 r = {};
    for (int k = 0; k < 8; ++k) r[k] = p[k];
    return r;
}
inline void storeBytes(uint8_t* p, Lanes8 v) {
    for (int k = 0; k < 8; ++k) p[k] = (uint8_t)v[k];
}
#endif

inline Lanes8 blend(Lanes8 v, Lanes8 c, Lanes8 m) {
    const Lanes8 t = m * (c - v) + ((v << 8) - v) + 127;
    return (t + 1 + (t >> 8)) >> 8;
}

struct VectorOps {
    static void vertical(const MaskTap& t, const int32_t* h0, const int32_t* h1, uint8_t* m, int x0, int x1) {
        const Lanes8 zero = {};
        const Lanes8 w0 = zero + t.w0, w1 = zero + t.w1;
        int x = x0;
        for (; x + 8 <= x1; x += 8) {
            Lanes8 a, b;
            memcpy(&a, h0 + x, sizeof a);
            memcpy(&b, h1 + x, sizeof b);
            storeBytes(m + x, (((w0 * (a >> 4)) >> 16) + ((w1 * (b >> 4)) >> 16) + 2) >> 2);
        }
        for (; x < x1; ++x)
            m[x] = (uint8_t)((((t.w0 * (h0[x] >> 4)) >> 16) + ((t.w1 * (h1[x] >> 4)) >> 16) + 2) >> 2);
    }
    // The curve values of a run, looked up byte by byte before the vector
    // work reads them (stored bytes loaded at once right away would stall
    // the load behind the stores).
    static void curveRow(const uint8_t* row, const uint8_t* curve, int x0, int x1, uint8_t* out) {
        for (int x = x0; x < x1; ++x) out[x] = curve[row[x]];
    }
    static void lighten(uint8_t* row, const uint8_t* m, const uint8_t* curve, const uint8_t* cv, int x0, int x1) {
        int x = x0;
        for (; x + 8 <= x1; x += 8)
            storeBytes(row + x, blend(loadBytes(row + x), loadBytes(cv + x), loadBytes(m + x)));
        for (; x < x1; ++x) {
            const int32_t v = row[x];
            row[x] = lightenBlendArith(v, curve[v], m[x]);
        }
    }
    template <int S>
    static void block(uint8_t* px, const uint8_t* m, const uint8_t*, const uint8_t* cv, const BlockRowCoefficients& c,
                      int32_t bm, int32_t level) {
        static_assert(S == 3, "eight-pixel blocks only");
        // (7 - dx) * left + (dx + 1) * right = (7 - dx) * (left - right) + 8 * right.
        const Lanes8 wl = {7, 6, 5, 4, 3, 2, 1, 0};
        const Lanes8 zero = {};
        const Lanes8 top = zero + 255;
        Lanes8 v = loadBytes(px);
        if (m != nullptr) v = blend(v, loadBytes(cv), loadBytes(m));
        const Lanes8 ai = wl * (c.leftA - c.rightA) + c.rightA * 8;
        const Lanes8 bi = wl * (c.leftB - c.rightB) + c.rightB * 8;
        const Lanes8 f = (ai * v + bi + 8192) >> 14;
        const Lanes8 d = ((bm + 1) * (f - v)) >> 8;
        Lanes8 o = v + ((d * level) >> 6);
        o &= ~(o < zero);
        const Lanes8 over = o > top;
        o = (o & ~over) | (top & over);
        storeBytes(px, o);
    }
};

}  // namespace

void retouchRowsVector8(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1) {
    retouchRowsT<3, VectorOps>(p, s, y0, y1);
}
