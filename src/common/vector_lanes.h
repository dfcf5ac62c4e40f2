// The lane types of the vector files (*_vector.cpp, qrn_vector_source) and
// the one way they widen bytes to lanes and narrow lanes back: GCC vector
// extensions, which the compiler builds for SSE2 or AVX2 on x86-64 and NEON
// on aarch64.  Every helper is static: a vector file's build of it must
// never stand in for another file's (cmake/qrn_vector_source.cmake).
#ifndef QRN_COMMON_VECTOR_LANES_H
#define QRN_COMMON_VECTOR_LANES_H

#include <stdint.h>
#include <string.h>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

// The helpers are static and inlined into their file, so no call with an
// eight-lane vector crosses an ABI boundary: GCC's note that such a vector
// is passed otherwise without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

typedef int32_t Int32x4 __attribute__((vector_size(16)));
typedef float Float32x4 __attribute__((vector_size(16)));
typedef int32_t Int32x8 __attribute__((vector_size(32)));
typedef uint16_t Uint16x8 __attribute__((vector_size(16)));

// Eight bytes widened to 32-bit lanes, and lanes (each 0..255) narrowed to
// eight bytes, with the unit's own widening and narrowing moves where it
// has them (a generic conversion is done lane by lane).
#if defined(__AVX2__)
static inline Int32x8 widenBytes8(const uint8_t* p) {
    return (Int32x8)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
static inline void narrowToBytes8(uint8_t* p, Int32x8 v) {
    const __m256i w = (__m256i)v;
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}
#elif defined(__ARM_NEON)
static inline Int32x8 widenBytes8(const uint8_t* p) {
    const uint16x8_t w = vmovl_u8(vld1_u8(p));
    const uint32x4_t lo = vmovl_u16(vget_low_u16(w)), hi = vmovl_high_u16(w);
    Int32x8 r;
    memcpy(&r, &lo, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &hi, 16);
    return r;
}
static inline void narrowToBytes8(uint8_t* p, Int32x8 v) {
    uint32x4_t lo, hi;
    memcpy(&lo, &v, 16);
    memcpy(&hi, reinterpret_cast<const uint8_t*>(&v) + 16, 16);
    vst1_u8(p, vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi))));
}
#else
static inline Int32x8 widenBytes8(const uint8_t* p) {
    Int32x8 r = {};
    for (int k = 0; k < 8; ++k) r[k] = p[k];
    return r;
}
static inline void narrowToBytes8(uint8_t* p, Int32x8 v) {
    for (int k = 0; k < 8; ++k) p[k] = (uint8_t)v[k];
}
#endif

// Eight 32-bit lanes (each 0..65535) narrowed to 16-bit lanes.
static inline Uint16x8 narrowTo16(const Int32x8& v) { return __builtin_convertvector(v, Uint16x8); }

// Integers to single precision (rounded to nearest), and back truncated
// towards zero, lane by lane.
static inline Float32x4 toFloat32x4(Int32x4 v) { return __builtin_convertvector(v, Float32x4); }
static inline Int32x4 truncToInt32x4(Float32x4 v) { return __builtin_convertvector(v, Int32x4); }

#pragma GCC diagnostic pop

#endif
