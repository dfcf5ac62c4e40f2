// The vector form of the smoothing block expansion: one 8-pixel block row
// is one 8-lane vector of 32-bit integers (NEON on 64-bit ARM; built for
// AVX2 on x86-64 by qrn_vector_source and picked through smoothBandForm
// only where the processor has it).  It computes the same integers as
// expandBlockPortable<8>.
#include "retouch/smooth_blocks.h"

#include <string.h>

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kSmoothVectorIsa"
#endif

namespace {

typedef int32_t Lanes8 __attribute__((vector_size(32)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));

// The bilinear gain and offset of a block row change by a fixed vector from
// one row to the next, so they are carried by additions; the clamp to
// 0..255 is done with comparison masks.
void expandBlockVector(uint8_t* block, int pitch, const BlockCorners& c, int32_t m, int32_t level) {
    const Lanes8 wl = {7, 6, 5, 4, 3, 2, 1, 0};
    const Lanes8 wr = {1, 2, 3, 4, 5, 6, 7, 8};
    const Lanes8 zero = {};
    const Lanes8 round = zero + 8192, top = zero + 255;
    const Lanes8 weight = zero + (m + 1), lv = zero + level;
    // Row sums of the top and of the bottom corners; block row dy weighs
    // them 7 - dy and dy + 1.
    const Lanes8 topA = wl * c.tlA + wr * c.trA, bottomA = wl * c.blA + wr * c.brA;
    const Lanes8 topB = wl * c.tlB + wr * c.trB, bottomB = wl * c.blB + wr * c.brB;
    const Lanes8 stepA = bottomA - topA, stepB = bottomB - topB;
    Lanes8 ai = topA * 7 + bottomA, bi = topB * 7 + bottomB;
    for (int dy = 0; dy < 8; ++dy) {
        uint8_t* row = block + (int64_t)dy * pitch;
        Bytes8 raw;
        memcpy(&raw, row, 8);
        const Lanes8 y = __builtin_convertvector(raw, Lanes8);
        const Lanes8 f = (ai * y + bi + round) >> 14;
        const Lanes8 d = (weight * (f - y)) >> 8;
        const Lanes8 e = (d * lv) >> 6;
        Lanes8 o = y + e;
        o &= ~(o < zero);                // negatives to 0
        const Lanes8 over = o > top;     // all ones above 255
        o = (o & ~over) | (top & over);
        const Bytes8 out = __builtin_convertvector(o, Bytes8);
        memcpy(row, &out, 8);
        ai += stepA;
        bi += stepB;
    }
}

}  // namespace

void skinSmoothBandVector8(const SmoothThreadArgs& args) { smoothBand<8, expandBlockVector>(args); }
