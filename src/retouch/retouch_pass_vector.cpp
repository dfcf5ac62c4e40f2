// The vector form of the retouching pass for 8 x 8 blocks: eight pixels are
// one 8-lane vector of 32-bit integers (NEON on 64-bit ARM; built for AVX2
// on x86-64 by qrn_vector_source and run only where the dispatcher says the
// processor has it).  It computes the
// same integers as the portable form.
#include <string.h>

#include "common/vector_lanes.h"
#include "retouch/retouch_rows.h"

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kRetouchVectorIsa"
#endif

namespace {

inline Int32x8 blend(Int32x8 v, Int32x8 c, Int32x8 m) {
    const Int32x8 t = m * (c - v) + ((v << 8) - v) + 127;
    return (t + 1 + (t >> 8)) >> 8;
}

struct VectorOps {
    static void vertical(const MaskTap& t, const int32_t* h0, const int32_t* h1, uint8_t* m, int x0, int x1) {
        const Int32x8 zero = {};
        const Int32x8 w0 = zero + t.w0, w1 = zero + t.w1;
        int x = x0;
        for (; x + 8 <= x1; x += 8) {
            Int32x8 a, b;
            memcpy(&a, h0 + x, sizeof a);
            memcpy(&b, h1 + x, sizeof b);
            narrowToBytes8(m + x, (((w0 * (a >> 4)) >> 16) + ((w1 * (b >> 4)) >> 16) + 2) >> 2);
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
            narrowToBytes8(row + x, blend(widenBytes8(row + x), widenBytes8(cv + x), widenBytes8(m + x)));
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
        const Int32x8 wl = {7, 6, 5, 4, 3, 2, 1, 0};
        const Int32x8 zero = {};
        const Int32x8 top = zero + 255;
        Int32x8 v = widenBytes8(px);
        if (m != nullptr) v = blend(v, widenBytes8(cv), widenBytes8(m));
        const Int32x8 ai = wl * (c.leftA - c.rightA) + c.rightA * 8;
        const Int32x8 bi = wl * (c.leftB - c.rightB) + c.rightB * 8;
        const Int32x8 f = (ai * v + bi + 8192) >> 14;
        const Int32x8 d = ((bm + 1) * (f - v)) >> 8;
        Int32x8 o = v + ((d * level) >> 6);
        o &= ~(o < zero);
        const Int32x8 over = o > top;
        o = (o & ~over) | (top & over);
        narrowToBytes8(px, o);
    }
};

}  // namespace

void retouchRowsVector8(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1) {
    retouchRowsT<3, VectorOps>(p, s, y0, y1);
}
