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
typedef float Float32x8 __attribute__((vector_size(32)));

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

// ---- 16-bit lanes: sixteen pixels per vector ------------------------------

typedef uint8_t Uint8x16 __attribute__((vector_size(16)));
typedef uint16_t Uint16x16 __attribute__((vector_size(32)));
typedef int16_t Int16x16 __attribute__((vector_size(32)));

// Sixteen bytes widened to 16-bit lanes; sixteen signed 16-bit lanes
// narrowed to bytes, each clamped to 0..255 (the unit's saturating pack).
// (a * b) >> 16 of unsigned and of signed lanes, the whole 32-bit product
// taken (the shift of the signed one is arithmetic: it rounds toward minus
// infinity), and (a + b + 1) >> 1 of unsigned lanes without losing the
// carry.
#if defined(__AVX2__)
static inline Uint16x16 widenBytes16(const uint8_t* p) {
    return (Uint16x16)_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
static inline void narrowToBytes16(uint8_t* p, Int16x16 v) {
    const __m256i w = (__m256i)v;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
}
static inline Uint16x16 mulHigh(Uint16x16 a, Uint16x16 b) {
    return (Uint16x16)_mm256_mulhi_epu16((__m256i)a, (__m256i)b);
}
static inline Int16x16 mulHigh(Int16x16 a, Int16x16 b) {
    return (Int16x16)_mm256_mulhi_epi16((__m256i)a, (__m256i)b);
}
static inline Uint16x16 averageUp(Uint16x16 a, Uint16x16 b) {
    return (Uint16x16)_mm256_avg_epu16((__m256i)a, (__m256i)b);
}
#elif defined(__ARM_NEON)
static inline Uint16x16 widenBytes16(const uint8_t* p) {
    const uint8x16_t b = vld1q_u8(p);
    const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_high_u8(b);
    Uint16x16 r;
    memcpy(&r, &lo, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &hi, 16);
    return r;
}
static inline void narrowToBytes16(uint8_t* p, Int16x16 v) {
    int16x8_t lo, hi;
    memcpy(&lo, &v, 16);
    memcpy(&hi, reinterpret_cast<const uint8_t*>(&v) + 16, 16);
    vst1q_u8(p, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
}
static inline uint16x8_t mulHighHalf(uint16x8_t a, uint16x8_t b) {
    return vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(a), vget_low_u16(b)), 16),
                        vshrn_n_u32(vmull_high_u16(a, b), 16));
}
static inline int16x8_t mulHighHalf(int16x8_t a, int16x8_t b) {
    return vcombine_s16(vshrn_n_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), 16),
                        vshrn_n_s32(vmull_high_s16(a, b), 16));
}
template <typename V, typename H, typename F>
static inline V byHalves(V a, V b, F f) {
    H a0, a1, b0, b1;
    memcpy(&a0, &a, 16);
    memcpy(&a1, reinterpret_cast<const uint8_t*>(&a) + 16, 16);
    memcpy(&b0, &b, 16);
    memcpy(&b1, reinterpret_cast<const uint8_t*>(&b) + 16, 16);
    const H r0 = f(a0, b0), r1 = f(a1, b1);
    V r;
    memcpy(&r, &r0, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &r1, 16);
    return r;
}
static inline Uint16x16 mulHigh(Uint16x16 a, Uint16x16 b) {
    return byHalves<Uint16x16, uint16x8_t>(a, b, [](uint16x8_t x, uint16x8_t y) { return mulHighHalf(x, y); });
}
static inline Int16x16 mulHigh(Int16x16 a, Int16x16 b) {
    return byHalves<Int16x16, int16x8_t>(a, b, [](int16x8_t x, int16x8_t y) { return mulHighHalf(x, y); });
}
static inline Uint16x16 averageUp(Uint16x16 a, Uint16x16 b) {
    return byHalves<Uint16x16, uint16x8_t>(a, b, [](uint16x8_t x, uint16x8_t y) { return vrhaddq_u16(x, y); });
}
#else
static inline Uint16x16 widenBytes16(const uint8_t* p) {
    Uint16x16 r = {};
    for (int k = 0; k < 16; ++k) r[k] = p[k];
    return r;
}
static inline void narrowToBytes16(uint8_t* p, Int16x16 v) {
    for (int k = 0; k < 16; ++k) p[k] = (uint8_t)(v[k] < 0 ? 0 : (v[k] > 255 ? 255 : v[k]));
}
static inline Uint16x16 mulHigh(Uint16x16 a, Uint16x16 b) {
    Uint16x16 r = {};
    for (int k = 0; k < 16; ++k) r[k] = (uint16_t)(((uint32_t)a[k] * b[k]) >> 16);
    return r;
}
static inline Int16x16 mulHigh(Int16x16 a, Int16x16 b) {
    Int16x16 r = {};
    for (int k = 0; k < 16; ++k) r[k] = (int16_t)(((int32_t)a[k] * b[k]) >> 16);
    return r;
}
static inline Uint16x16 averageUp(Uint16x16 a, Uint16x16 b) {
    Uint16x16 r = {};
    for (int k = 0; k < 16; ++k) r[k] = (uint16_t)(((uint32_t)a[k] + b[k] + 1) >> 1);
    return r;
}
#endif

// ---- a 256-entry byte table looked up 32 bytes at a time ------------------
//
// AVX2: the byte shuffle looks up 16-byte tables by the low nibble and gives
// 0 where the index's top bit is set.  For the values below 128, index
// x - 16 k (k = 0..7) keeps its top bit clear exactly when x >> 4 >= k, so
// the XOR of the shuffles of the tables D_k = T_k ^ T_(k-1) (T_k the
// table's bytes 16 k .. 16 k + 15, T_(-1) = 0) is T_(x >> 4)[x & 15]; the
// values from 128 on do the same with x - 128 and the upper half, and the
// top bit of x picks between the two.  NEON: tbl over the first four
// 16-byte tables (0 for an index beyond them), then tbx over each further
// four with the index moved down by 64 (an index beyond them leaves the
// lane as it is).
struct ByteLookup {
#if defined(__AVX2__)
    __m256i lower[8], upper[8];
#elif defined(__ARM_NEON)
    uint8x16x4_t quarter[4];
#else
    uint8_t table[256];
#endif
};

static inline void prepareByteLookup(ByteLookup* l, const uint8_t* table) {
#if defined(__AVX2__)
    __m128i previousLower = _mm_setzero_si128(), previousUpper = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 128 + 16 * k));
        l->lower[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(lo, previousLower));
        l->upper[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(hi, previousUpper));
        previousLower = lo;
        previousUpper = hi;
    }
#elif defined(__ARM_NEON)
    for (int q = 0; q < 4; ++q) l->quarter[q] = vld1q_u8_x4(table + 64 * q);
#else
    memcpy(l->table, table, 256);
#endif
}

// out[k] = table[in[k]] for k = 0..31.
static inline void lookupBytes32(const ByteLookup& l, const uint8_t* in, uint8_t* out) {
#if defined(__AVX2__)
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i y = _mm256_xor_si256(x, _mm256_set1_epi8((char)0x80));
    __m256i lo = _mm256_shuffle_epi8(l.lower[0], x), hi = _mm256_shuffle_epi8(l.upper[0], y);
    __m256i ix = x, iy = y;
    for (int k = 1; k < 8; ++k) {
        ix = _mm256_sub_epi8(ix, sixteen);
        iy = _mm256_sub_epi8(iy, sixteen);
        lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(l.lower[k], ix));
        hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(l.upper[k], iy));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(lo, hi, x));
#elif defined(__ARM_NEON)
    const uint8x16_t step = vdupq_n_u8(64);
    for (int h = 0; h < 2; ++h) {
        uint8x16_t x = vld1q_u8(in + 16 * h);
        uint8x16_t r = vqtbl4q_u8(l.quarter[0], x);
        for (int q = 1; q < 4; ++q) {
            x = vsubq_u8(x, step);
            r = vqtbx4q_u8(r, l.quarter[q], x);
        }
        vst1q_u8(out + 16 * h, r);
    }
#else
    for (int k = 0; k < 32; ++k) out[k] = l.table[in[k]];
#endif
}

// ---- sixteen sums of two bytes picked from sixteen ------------------------
//
// out[k] = src[pick[2 k]] * weight[2 k] + src[pick[2 k + 1]] * weight[2 k + 1]
// for k = 0..15, every pick below 16: the byte shuffle (AVX2, both halves
// reading the same 16 bytes; NEON tbl) picks the pairs, the 16-bit
// products are summed exactly in 32 bits (AVX2 madd; NEON widening
// multiplies and pairwise adds).
#if defined(__AVX2__)
static inline void pickedPairSums16(const uint8_t* src, const uint8_t* pick, const int16_t* weight, int32_t* out) {
    const __m256i s = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    const __m256i b = _mm256_shuffle_epi8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick)));
    const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1));
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_madd_epi16(lo, w0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_madd_epi16(hi, w1));
}
#elif defined(__ARM_NEON)
static inline void pickedPairSums16(const uint8_t* src, const uint8_t* pick, const int16_t* weight, int32_t* out) {
    const uint8x16_t s = vld1q_u8(src);
    for (int h = 0; h < 2; ++h) {
        const uint8x16_t b = vqtbl1q_u8(s, vld1q_u8(pick + 16 * h));
        const int16x8_t lo = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(b)));
        const int16x8_t hi = vreinterpretq_s16_u16(vmovl_high_u8(b));
        const int16x8_t wl = vld1q_s16(weight + 16 * h), wh = vld1q_s16(weight + 16 * h + 8);
        vst1q_s32(out + 8 * h, vpaddq_s32(vmull_s16(vget_low_s16(lo), vget_low_s16(wl)), vmull_high_s16(lo, wl)));
        vst1q_s32(out + 8 * h + 4, vpaddq_s32(vmull_s16(vget_low_s16(hi), vget_low_s16(wh)), vmull_high_s16(hi, wh)));
    }
}
#else
static inline void pickedPairSums16(const uint8_t* src, const uint8_t* pick, const int16_t* weight, int32_t* out) {
    for (int k = 0; k < 16; ++k)
        out[k] = src[pick[2 * k]] * weight[2 * k] + src[pick[2 * k + 1]] * weight[2 * k + 1];
}
#endif

// Integers to single precision (rounded to nearest), and back truncated
// towards zero, lane by lane.
static inline Float32x4 toFloat32x4(Int32x4 v) { return __builtin_convertvector(v, Float32x4); }
static inline Int32x4 truncToInt32x4(Float32x4 v) { return __builtin_convertvector(v, Int32x4); }

// Eight integers to single precision (rounded to nearest) and back
// truncated towards zero.
static inline Float32x8 toFloat32x8(Int32x8 v) { return __builtin_convertvector(v, Float32x8); }
static inline Int32x8 truncToInt32x8(Float32x8 v) { return __builtin_convertvector(v, Int32x8); }

// c - a * b rounded once, lane by lane, as fmaf(-a, b, c): FMA3 on x86-64
// (the AVX2 forms are built with it), fmls on NEON.
static inline Float32x8 fusedMulSub(Float32x8 c, Float32x8 a, Float32x8 b) {
#if defined(__AVX2__) && defined(__FMA__)
    return (Float32x8)_mm256_fnmadd_ps((__m256)a, (__m256)b, (__m256)c);
#elif defined(__ARM_NEON)
    float32x4_t a0, a1, b0, b1, c0, c1;
    memcpy(&a0, &a, 16);
    memcpy(&a1, reinterpret_cast<const uint8_t*>(&a) + 16, 16);
    memcpy(&b0, &b, 16);
    memcpy(&b1, reinterpret_cast<const uint8_t*>(&b) + 16, 16);
    memcpy(&c0, &c, 16);
    memcpy(&c1, reinterpret_cast<const uint8_t*>(&c) + 16, 16);
    const float32x4_t r0 = vfmsq_f32(c0, a0, b0), r1 = vfmsq_f32(c1, a1, b1);
    Float32x8 r;
    memcpy(&r, &r0, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &r1, 16);
    return r;
#else
    Float32x8 r = {};
    for (int k = 0; k < 8; ++k) r[k] = __builtin_fmaf(-a[k], b[k], c[k]);
    return r;
#endif
}

#pragma GCC diagnostic pop

#endif
