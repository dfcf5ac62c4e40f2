// The row walk of the retouching pass, shared by its portable form and its
// vector form (retouch_pass_vector.cpp, built for the vector unit).  The
// helpers are static (internal linkage), so the vector build of them never
// stands in for the portable one.  A form supplies Ops, made once per call
// from the pass and the slice's scratch: rowSums (the horizontal sums of a
// source mask row over a run of columns, as maskRowSums), vertical (the
// stretched mask of a row from the two horizontal sums), curveRow (the curve values of a run of
// pixels into the slice's row, for forms that read them from there),
// lighten (a run of pixels, blend only) and blockRow (the blocks of a row's
// block row: blend, then smoothing).
#ifndef QRN_RETOUCH_RETOUCH_ROWS_H
#define QRN_RETOUCH_RETOUCH_ROWS_H

#include <string.h>

#include "retouch/retouch_pass.h"

// One block row's bilinear coefficient sums: pixel dx of the row takes gain
// (G-1-dx) * leftA + (dx+1) * rightA and offset likewise.
struct BlockRowCoefficients {
    int32_t leftA, rightA, leftB, rightB;
};

static inline uint8_t clampToByte(int32_t v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The smoothing of value v at gain ai, offset bi, block mask m, level L.
template <int S>
static inline uint8_t smoothPixel(int32_t v, int32_t ai, int32_t bi, int32_t m, int32_t level) {
    const int32_t f = (ai * v + bi + (1 << (2 * S + 7))) >> (2 * S + 8);
    const int32_t d = ((m + 1) * (f - v)) >> 8;
    return clampToByte(v + ((d * level) >> 6));
}

// h[x] = the horizontal sum of mask row r at x, for x0 <= x < x1.
static inline void maskRowSums(const MaskExpansion& e, const uint8_t* r, int x0, int x1, int32_t* h) {
    for (int x = x0; x < x1; ++x) {
        const MaskTap& c = e.cols[x];
        h[x] = r[c.i0] * c.w0 + r[c.i1] * c.w1;
    }
}

// The horizontal sums of one source mask row, exact over the columns
// [x0, x1) (one contiguous run).
struct MaskRowSums {
    int32_t* h;
    int row;  // -1: none
    int x0, x1;
};

// Makes r hold the sums of source row over at least [x0, x1), keeping what
// it already holds of that row (the sums made by the form's rowSums).
template <class Ops>
static inline void ensureMaskRowSums(Ops& ops, const RetouchPass& p, MaskRowSums& r, int row, int x0, int x1) {
    if (r.row != row) {
        r.row = row;
        r.x0 = r.x1 = x0;
    }
    const uint8_t* src = p.mask.row(row);
    if (x1 > r.x1) {
        ops.rowSums(*p.expansion, src, r.x1, x1, r.h);
        r.x1 = x1;
    }
    if (x0 < r.x0) {
        ops.rowSums(*p.expansion, src, x0, r.x0, r.h);
        r.x0 = x0;
    }
}

// The smoothing of blocks [j0, j1) of frame row y (block row y >> S) as
// the portable form does it: each block's coefficient sums for the row, then
// its pixels, lightened first under lm (towards the curve) where lm is not
// null; blocks of mask 0 are lightened only.
template <int S>
static inline void smoothBlockRowPortable(const RetouchPass& p, uint8_t* row, int y, const uint8_t* lm, int j0,
                                          int j1) {
    constexpr int G = 1 << S;
    const int ws = p.reducedWidth, stride = ws + 1;
    const int i = y >> S;
    const int dy = y - (i << S);
    const int32_t wt = G - 1 - dy, wb = dy + 1;
    const int32_t* pa0 = p.pa + (int64_t)i * stride;
    const int32_t* pb0 = p.pb + (int64_t)i * stride;
    const int32_t* pa1 = pa0 + stride;
    const int32_t* pb1 = pb0 + stride;
    const uint8_t* bm = p.blockMask + (int64_t)i * ws;
    const uint8_t* curve = p.curve;
    for (int j = j0; j < j1; ++j) {
        uint8_t* px = row + (j << S);
        const uint8_t* m = lm != nullptr ? lm + (j << S) : nullptr;
        if (bm[j] == 0) {
            if (m != nullptr)
                for (int dx = 0; dx < G; ++dx) px[dx] = lightenBlendArith(px[dx], curve[px[dx]], m[dx]);
            continue;
        }
        const BlockRowCoefficients c = {wt * pa0[j] + wb * pa1[j], wt * pa0[j + 1] + wb * pa1[j + 1],
                                        wt * pb0[j] + wb * pb1[j], wt * pb0[j + 1] + wb * pb1[j + 1]};
        for (int dx = 0; dx < G; ++dx) {
            int32_t v = px[dx];
            if (m != nullptr) v = lightenBlendArith(v, curve[v], m[dx]);
            const int32_t ai = (G - 1 - dx) * c.leftA + (dx + 1) * c.rightA;
            const int32_t bi = (G - 1 - dx) * c.leftB + (dx + 1) * c.rightB;
            px[dx] = smoothPixel<S>(v, ai, bi, bm[j], p.smoothLevel);
        }
    }
}

// The walk of rows [y0, y1) with the form's Ops, made once per call from the
// pass and the slice's scratch (a vector form keeps its tables and per-row
// state in it).
template <int S, class Ops>
static void retouchRowsT(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1) {
    Ops ops(p, s);
    // Two rows of sums, each kept while its source row is in use: a source
    // row serves as the lower row of one pair and the upper of the next.
    MaskRowSums sums[2] = {{s.h0, -1, 0, 0}, {s.h1, -1, 0, 0}};
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = p.luma.row(y);
        // Lightening: the stretched mask over the columns it can be non-zero.
        int lx0 = 0, lx1 = 0;
        if (p.curve != nullptr) {
            maskRowSpan(*p.expansion, y, lx0, lx1);
            if (lx1 > lx0) {
                const MaskTap& t = p.expansion->rowTaps[y];
                MaskRowSums* upper = sums[0].row == t.i0 ? &sums[0] : (sums[1].row == t.i0 ? &sums[1] : nullptr);
                if (upper == nullptr) upper = sums[0].row == t.i1 && t.i0 != t.i1 ? &sums[1] : &sums[0];
                MaskRowSums* lower = upper;
                if (t.i1 != t.i0) lower = upper == &sums[0] ? &sums[1] : &sums[0];
                ensureMaskRowSums(ops, p, *upper, t.i0, lx0, lx1);
                ensureMaskRowSums(ops, p, *lower, t.i1, lx0, lx1);
                ops.vertical(t, upper->h, lower->h, s.mask, lx0, lx1);
            }
        }
        const uint8_t* lm = lx1 > lx0 ? s.mask : nullptr;
        const uint8_t* cv = s.curve;
        // Smoothing: the blocks of this row's block row whose mask is not 0.
        const int i = y >> S;
        int bx0 = 0, bx1 = 0;
        if (p.smoothLevel != 0 && i < p.reducedRows) {
            bx0 = p.blockBegin[i] << S;
            bx1 = p.blockEnd[i] << S;
        }
        if (bx1 <= bx0) {
            if (lm != nullptr) {
                ops.curveRow(row, p.curve, lx0, lx1, s.curve);
                ops.lighten(row, lm, p.curve, cv, lx0, lx1);
            }
            continue;
        }
        if (lm != nullptr) {
            ops.curveRow(row, p.curve, lx0 < bx0 ? lx0 : bx0, lx1 > bx1 ? lx1 : bx1, s.curve);
            ops.lighten(row, lm, p.curve, cv, lx0, lx1 < bx0 ? lx1 : bx0);
            ops.lighten(row, lm, p.curve, cv, lx0 > bx1 ? lx0 : bx1, lx1);
            // Mask 0 (the blend leaves the value) where the blocks reach
            // beyond the lightening span.
            if (lx0 > bx0) memset(s.mask + bx0, 0, (size_t)((lx0 < bx1 ? lx0 : bx1) - bx0));
            if (lx1 < bx1) {
                const int z = lx1 > bx0 ? lx1 : bx0;
                memset(s.mask + z, 0, (size_t)(bx1 - z));
            }
        }
        ops.template blockRow<S>(row, y, lm, cv, bx0 >> S, bx1 >> S);
    }
}

#endif
