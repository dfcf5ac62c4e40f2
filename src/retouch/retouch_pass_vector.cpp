// The vector form of the retouching pass for 8 x 8 blocks: eight pixels are
// one 8-lane vector of 32-bit integers (NEON on 64-bit ARM; built for AVX2
// on x86-64 and called only when the processor has it).  It computes the
// same integers as the portable form.
#include <string.h>

#include "retouch/retouch_rows.h"

#if QRN_SMOOTH_VECTOR

void retouchRowsVector8(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1);

namespace {

typedef int32_t Lanes8 __attribute__((vector_size(32)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

inline Lanes8 loadBytes(const uint8_t* p) {
    Bytes8 raw;
    memcpy(&raw, p, 8);
    return __builtin_convertvector(raw, Lanes8);
}

// The low byte of each lane (every lane holds 0..255).
inline void storeBytes(uint8_t* p, Lanes8 v) {
    const Bytes32 b = (Bytes32)v;
    const Bytes8 out = __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28);
    memcpy(p, &out, 8);
}

// The curve values of the eight bytes at px, looked up from memory.
inline Lanes8 curveOf(const uint8_t* curve, const uint8_t* px) {
    uint8_t c[8];
    for (int k = 0; k < 8; ++k) c[k] = curve[px[k]];
    return loadBytes(c);
}

// t / 255 as (t + 1 + (t >> 8)) >> 8, exact for the sums below 2^16.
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
    static void lighten(uint8_t* row, const uint8_t* m, const uint8_t* curve, int x0, int x1) {
        int x = x0;
        for (; x + 8 <= x1; x += 8) {
            const Lanes8 v = loadBytes(row + x);
            storeBytes(row + x, blend(v, curveOf(curve, row + x), loadBytes(m + x)));
        }
        for (; x < x1; ++x) {
            const int32_t v = row[x];
            row[x] = lightenBlendArith(v, curve[v], m[x]);
        }
    }
    template <int S>
    static void block(uint8_t* px, const uint8_t* m, const uint8_t* curve, const BlockRowCoefficients& c, int32_t bm,
                      int32_t level) {
        static_assert(S == 3, "eight-pixel blocks only");
        // (7 - dx) * left + (dx + 1) * right = (7 - dx) * (left - right) + 8 * right.
        const Lanes8 wl = {7, 6, 5, 4, 3, 2, 1, 0};
        const Lanes8 zero = {};
        const Lanes8 top = zero + 255;
        Lanes8 v = loadBytes(px);
        if (m != nullptr) v = blend(v, curveOf(curve, px), loadBytes(m));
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

#endif
