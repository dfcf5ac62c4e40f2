// The vector forms of the resizer's and the conversion's row kernels: eight
// outputs are one 8-lane vector of 32-bit integers (AVX2 on x86-64, built
// for it by qrn_vector_source and run only where the dispatcher says the
// processor has it; NEON on aarch64).  They compute the same integers as
// the portable forms; the samples a lane needs are gathered (AVX2) or
// loaded lane by lane (NEON), and the ends of a row the vector steps do not
// reach are left to the portable forms.
#include <stddef.h>
#include <string.h>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "common/vector_lanes.h"
#include "qrn_pixel_rows.h"

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kPixelRowVectorIsa"
#endif

#if defined(__AVX2__) || defined(__ARM_NEON)

namespace {

// Lanes 4 bytes apart from base + offset[k] (unaligned 32-bit loads): every
// byte of base[offset[k]], ..., base[offset[k] + 3] must be readable.
#if defined(__AVX2__)
inline Int32x8 load8(const int32_t* p) { return (Int32x8)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline Int32x8 gatherWords(const uint8_t* base, Int32x8 offset) {
    return (Int32x8)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)offset, 1);
}
inline Int32x8 gatherTable(const int32_t* table, Int32x8 index) {
    return (Int32x8)_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), (__m256i)index, 4);
}
#else
inline Int32x8 load8(const int32_t* p) {
    Int32x8 r;
    memcpy(&r, p, sizeof r);
    return r;
}
inline Int32x8 gatherWords(const uint8_t* base, Int32x8 offset) {
    Int32x8 r = {};
    for (int k = 0; k < 8; ++k) {
        int32_t v;
        memcpy(&v, base + offset[k], 4);
        r[k] = v;
    }
    return r;
}
inline Int32x8 gatherTable(const int32_t* table, Int32x8 index) {
    Int32x8 r = {};
    for (int k = 0; k < 8; ++k) r[k] = table[index[k]];
    return r;
}
#endif

// Eight values of 0..65535 stored as 16-bit words.
inline void storeWords(uint16_t* p, Int32x8 v) {
#if defined(__AVX2__)
    const __m256i w = (__m256i)v;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
#else
    uint32x4_t lo, hi;
    memcpy(&lo, &v, 16);
    memcpy(&hi, reinterpret_cast<const uint8_t*>(&v) + 16, 16);
    vst1q_u16(p, vcombine_u16(vmovn_u32(lo), vmovn_u32(hi)));
#endif
}

// Eight pairs of 16-bit words (lane k: its low half first) stored as 16 words.
inline void storeWordPairs(uint16_t* p, Int32x8 v) { memcpy(p, &v, sizeof v); }

// Eight 16-bit words widened to lanes.
inline Int32x8 loadWords(const uint16_t* p) {
#if defined(__AVX2__)
    return (Int32x8)_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
#else
    const uint16x8_t w = vld1q_u16(p);
    const uint32x4_t lo = vmovl_u16(vget_low_u16(w)), hi = vmovl_high_u16(w);
    Int32x8 r;
    memcpy(&r, &lo, 16);
    memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &hi, 16);
    return r;
#endif
}

// Eight RGB pixels, each channel's lanes 0..255, stored as 24 bytes red,
// green, blue.  The AVX2 form writes 4 bytes past them (p[24..27]).
inline void storeRgb(uint8_t* p, Int32x8 r, Int32x8 g, Int32x8 b) {
#if defined(__AVX2__)
    const __m256i pixels = (__m256i)(r | (g << 8) | (b << 16));
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(pixels, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(packed, 1));
#else
    uint8x8x3_t rgb;
    uint32x4_t lo, hi;
    const Int32x8* channels[3] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c) {
        memcpy(&lo, channels[c], 16);
        memcpy(&hi, reinterpret_cast<const uint8_t*>(channels[c]) + 16, 16);
        rgb.val[c] = vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi)));
    }
    vst3_u8(p, rgb);
#endif
}

// Bytes the RGB store writes past its 24.
#if defined(__AVX2__)
constexpr int kRgbStoreSlack = 4;
#else
constexpr int kRgbStoreSlack = 0;
#endif

inline Int32x8 splat(int32_t v) { return Int32x8{v, v, v, v, v, v, v, v}; }

// (fixed + 2^15) >> 16 clamped to 0..255, per lane.
inline Int32x8 clampToBytes(Int32x8 fixed) {
    Int32x8 v = (fixed + splat(1 << 15)) >> 16;
    v = v < splat(0) ? splat(0) : v;
    return v > splat(255) ? splat(255) : v;
}

// The chroma terms of pixels x..x+7 from their four V,U pairs at vu (8
// bytes): per pixel its pair's rv[V], gu[U] + gv[V] and bu[U], each pair's
// terms looked up once and given to its two pixels.
inline void pairTerms(const YuvToRgbTables& t, const uint8_t* vu, Int32x8& rv, Int32x8& g, Int32x8& bu) {
#if defined(__AVX2__)
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vu));
    const __m128i v = _mm_shuffle_epi8(pairs, _mm_setr_epi8(0, -1, -1, -1, 2, -1, -1, -1, 4, -1, -1, -1, 6, -1, -1, -1));
    const __m128i u = _mm_shuffle_epi8(pairs, _mm_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1));
    const int* rvTab = reinterpret_cast<const int*>(t.rv);
    const int* guTab = reinterpret_cast<const int*>(t.gu);
    const int* gvTab = reinterpret_cast<const int*>(t.gv);
    const int* buTab = reinterpret_cast<const int*>(t.bu);
    const __m128i r4 = _mm_i32gather_epi32(rvTab, v, 4);
    const __m128i g4 = _mm_add_epi32(_mm_i32gather_epi32(guTab, u, 4), _mm_i32gather_epi32(gvTab, v, 4));
    const __m128i b4 = _mm_i32gather_epi32(buTab, u, 4);
    const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    rv = (Int32x8)_mm256_permutevar8x32_epi32(_mm256_castsi128_si256(r4), twice);
    g = (Int32x8)_mm256_permutevar8x32_epi32(_mm256_castsi128_si256(g4), twice);
    bu = (Int32x8)_mm256_permutevar8x32_epi32(_mm256_castsi128_si256(b4), twice);
#else
    for (int p = 0; p < 4; ++p) {
        const int v = vu[2 * p], u = vu[2 * p + 1];
        const int32_t r = t.rv[v], gg = t.gu[u] + t.gv[v], b = t.bu[u];
        rv[2 * p] = rv[2 * p + 1] = r;
        g[2 * p] = g[2 * p + 1] = gg;
        bu[2 * p] = bu[2 * p + 1] = b;
    }
#endif
}

}  // namespace

void resizeRowHVector(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels, const int32_t* index,
                      const int32_t* weight) {
    // A one-sample row, and any other channel count, the portable form takes whole.
    if (srcW < 2 || (channels != 1 && channels != 2)) {
        resizeRowHPortable(srcRow, srcW, out, dstW, channels, index, weight);
        return;
    }
    // The 32-bit load at a sample reads the 4 bytes from it: one channel
    // needs samples i and i + 1, so only outputs with i + 4 <= srcW are
    // taken here (the indices do not fall from left to right, so they form
    // a run from x = 0); two channels need exactly the 4 bytes of samples i
    // and i + 1, always inside the row.
    int vectorW = dstW;
    if (channels == 1)
        while (vectorW > 0 && index[vectorW - 1] + 4 > srcW) --vectorW;
    const Int32x8 one = splat(256), byte = splat(0xFF);
    int x = 0;
    for (; x + 8 <= vectorW; x += 8) {
        const Int32x8 w = load8(weight + x);
        const Int32x8 i = load8(index + x);
        if (channels == 1) {
            const Int32x8 words = gatherWords(srcRow, i);
            const Int32x8 a = words & byte, b = (words >> 8) & byte;
            storeWords(out + x, a * (one - w) + b * w);
        } else {
            // V, U of sample i, then V, U of sample i + 1.
            const Int32x8 words = gatherWords(srcRow, i + i);
            const Int32x8 v0 = words & byte, u0 = (words >> 8) & byte, v1 = (words >> 16) & byte;
            const Int32x8 u1 = (words >> 24) & byte;
            const Int32x8 v = v0 * (one - w) + v1 * w, u = u0 * (one - w) + u1 * w;
            storeWordPairs(out + 2 * x, v | (u << 16));
        }
    }
    if (x < dstW)
        resizeRowHPortable(srcRow, srcW, out + (ptrdiff_t)x * channels, dstW - x, channels, index + x, weight + x);
}

void resizeRowVVector(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n) {
    // Sums up to 65280 * 256 + 2^15 stay below 2^31: signed lanes hold them.
    const Int32x8 w1 = splat((int32_t)wy), w0 = splat(256 - (int32_t)wy), half = splat(1 << 15);
    int i = 0;
    for (; i + 8 <= n; i += 8) narrowToBytes8(out + i, (loadWords(r0 + i) * w0 + loadWords(r1 + i) * w1 + half) >> 16);
    if (i < n) resizeRowVPortable(r0 + i, r1 + i, wy, out + i, n - i);
}

void nv21RowToRgbVector(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                        uint8_t* out) {
    // Pixels x..x+7 take the pairs x/2..x/2+3 (x even) while x + 8 <= 2 *
    // pairsX; their store needs room up to 3 * (x + 8) + slack within the row.
    int x = 0;
    for (; x + 8 <= 2 * pairsX && 3 * (x + 8) + kRgbStoreSlack <= 3 * w; x += 8) {
        const Int32x8 luma = gatherTable(t.y, widenBytes8(yRow + x));
        Int32x8 rv = {}, g = {}, bu = {};
        pairTerms(t, vuRow + x, rv, g, bu);
        storeRgb(out + 3 * x, clampToBytes(luma + rv), clampToBytes(luma - g), clampToBytes(luma + bu));
    }
    if (x < w) {
        // The rest with the same pairs: pixel x + k takes pair min((x + k) / 2,
        // pairsX - 1), and x is even.  The last pixel of an odd row past the
        // last pair is done again from the pixel pair before it, which keeps
        // a pair for the rest (x >= 8 there).
        if (x / 2 >= pairsX) x -= 2;
        nv21RowToRgbPortable(t, yRow + x, vuRow + x, w - x, pairsX - x / 2, out + 3 * x);
    }
}

#else

void resizeRowHVector(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels, const int32_t* index,
                      const int32_t* weight) {
    resizeRowHPortable(srcRow, srcW, out, dstW, channels, index, weight);
}
void resizeRowVVector(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n) {
    resizeRowVPortable(r0, r1, wy, out, n);
}
void nv21RowToRgbVector(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                        uint8_t* out) {
    nv21RowToRgbPortable(t, yRow, vuRow, w, pairsX, out);
}

#endif
