// The vector form of the retouching pass for 8 x 8 blocks (built for AVX2
// on x86-64 by qrn_vector_source, NEON on 64-bit ARM, and run only where the
// dispatcher says the processor has it): the curve looked up 32 bytes at a
// time (common/vector_lanes.h), sixteen pixels per vector of 16-bit lanes for
// the blend and the smoothing, the mask's horizontal sums sixteen columns at
// a time (their source bytes picked by a byte shuffle from one 16-byte load,
// the products summed exactly in 32 bits).  It computes the same integers as
// the portable form.
//
// The smoothing in 16-bit lanes.  The portable form computes, per pixel of
// value v (0..255, after the blend) with gain sum ai, offset sum bi (the
// bilinear sums of the padded coefficients, weights summing to 64), block
// mask bm and level L:
//   f = (ai v + bi + 8192) >> 14,  d = ((bm + 1)(f - v)) >> 8,
//   e = (d L) >> 6,                out = clamp(v + e, 0, 255).
// With every gain in 0..255 and every offset in 0..kLaneOffsetLimit:
//   ai <= 64 * 255 = 16320, so 4 ai <= 65280 fits an unsigned lane, and
//   with ph = (4 ai * 256 v) >> 16 = floor(ai v / 64) (<= 65025) and
//   pl = ai v mod 64 (the low bits of the lane product 4 ai * v, shifted),
//   ai v = 64 ph + pl.  Each offset splits as pb = 64 hi + lo (hi <= 1020,
//   lo <= 63), so bi = 64 BH + BL with BH = sum w hi <= 65280 and
//   BL = sum w lo <= 4032, both bilinear sums of their own.  Then
//   ai v + bi + 8192 = 64 (ph + BH + 128) + (pl + BL), and with the carry
//   c = (pl + BL) >> 6 (<= 63): f = (ph + BH + 128 + c) >> 8, which is
//   avg(ph, BH + 127 + c) >> 7 where avg(a, b) = (a + b + 1) >> 1 keeps the
//   17th bit (BH + 127 + c <= 65470).  c is taken as
//   ((4 ai v mod 256) + 4 BL) >> 8 (4 BL <= 16128).  f <= 510.
//   t = f - v lies in -255..510; d = floor(t (bm + 1) / 256) is the signed
//   high half of (4 t) * ((bm + 1) * 64) (4 t <= 2040, (bm + 1) * 64 <=
//   16384); e = floor(d L / 64) the high half of (4 d) * (256 L) for L up to
//   127; v + e lies within -255..1267 and the saturating narrow clamps it.
// Block mask 0 (lightened only) uses factor 0: d = e = 0, out = v.
// Block rows whose coefficients or level fall outside these ranges are done
// as the portable form does them, so the bytes never depend on the
// coefficients' own bounds.  The smoothing's coefficients lie inside: a gain
// is trunc(256 var / (var + eps N^2)), at most 252 (var is at most
// N^2 255^2 / 4), and 0 where var is negative: the truncated window sums
// put var at least -13 (N = 9) or -162 (N = 49) below the exact, non-negative
// N^2 times the window variance, so |a| stays below 7.2e-4, and an offset,
// mean * (256 - 256 a) with the mean at most 255, below 255 * 256.19 < 65327.
//
// The coefficient lanes of a block row are made at its first row in the
// slice and stepped by one row's difference of the row weights (wt falls
// by 1, wb grows by 1) at each following row: the lanes hold the integers
// of that row exactly, as the sums do (modulo 2^16, and every true value
// fits).
#include <string.h>

#include "common/vector_lanes.h"
#include "retouch/retouch_rows.h"

#ifndef QRN_VECTOR_ISA_AVX2
#error "built without qrn_vector_source(... AVX2): the flags would not match kRetouchVectorIsa"
#endif

namespace {

constexpr int32_t kLaneGainLimit = 255;
constexpr int32_t kLaneOffsetLimit = 65343;  // hi = pb >> 6 at most 1020
constexpr int32_t kLaneLevelLimit = 127;

// The lane rows of the slice's scratch.
// The column taps of the mask's horizontal sums take the last four: per
// column the two source columns as bytes counted from its chunk's load start
// (kTapPicks, two bytes per column), the two weights (kTapWeights and the
// row after it, two entries per column), and per chunk of 16 columns the
// load start, -1 where the chunk's taps do not fit one 16-byte load
// (kTapChunks, one 32-bit entry per chunk).
enum LaneRow {
    kGain4,
    kOffsetHigh,
    kOffsetLow4,
    kGain4Step,
    kOffsetHighStep,
    kOffsetLow4Step,
    kMaskFactor,
    kTapPicks,
    kTapWeights,
    kTapChunks = kTapWeights + 2
};
static_assert(kTapChunks < kSmoothLaneRows, "the lane rows of the slice's scratch");

inline Uint16x16 load16(const uint16_t* p) {
    Uint16x16 v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(uint16_t* p, Uint16x16 v) { memcpy(p, &v, sizeof v); }

// (m c + (255 - m) v + 127) / 255 in each lane: the sum is at most
// 255 * 255 + 127, and (t * 0x8081) >> 23 is t / 255 for t below 2^16.
inline Uint16x16 blend16(Uint16x16 v, Uint16x16 c, Uint16x16 m) {
    const Uint16x16 t = m * c + (255 - m) * v + 127;
    const Uint16x16 k = {0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081,
                         0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081, 0x8081};
    return mulHigh(t, k) >> 7;
}

class VectorOps {
public:
    VectorOps(const RetouchPass& pass, RetouchRowScratch& scratch) : p_(pass), s_(scratch) {
        if (pass.curve != nullptr) prepareByteLookup(&lookup_, pass.curve);
        const Int16x16 zero = {};
        // 256 L in 16 bits (exact for the levels the lanes take, 0..127;
        // others never reach them).
        level8_ = zero + (int16_t)(uint16_t)((uint32_t)pass.smoothLevel << 8);
    }

    // The horizontal sums of source row r over [x0, x1): the whole chunks of
    // 16 columns inside the run 16 at a time (their taps made the first time
    // a row needs them), the rest as maskRowSums does them.
    void rowSums(const MaskExpansion& e, const uint8_t* r, int x0, int x1, int32_t* h) {
        const int c0 = (x0 + 15) >> 4, c1 = x1 >> 4;
        if (c1 <= c0) {
            maskRowSums(e, r, x0, x1, h);
            return;
        }
        makeTaps(e, c0, c1);
        maskRowSums(e, r, x0, c0 << 4, h);
        const uint16_t* lanes = s_.lanes;
        const int64_t ls = s_.laneStride;
        const uint8_t* picks = reinterpret_cast<const uint8_t*>(lanes + kTapPicks * ls);
        const int16_t* weights = reinterpret_cast<const int16_t*>(lanes + kTapWeights * ls);
        const uint16_t* chunks = lanes + kTapChunks * ls;
        for (int c = c0; c < c1; ++c) {
            int32_t start;
            memcpy(&start, chunks + 2 * c, sizeof start);
            const int x = c << 4;
            if (start < 0)
                maskRowSums(e, r, x, x + 16, h);
            else
                pickedPairSums16(r + start, picks + 2 * x, weights + 2 * x, h + x);
        }
        maskRowSums(e, r, c1 << 4, x1, h);
    }

    void vertical(const MaskTap& t, const int32_t* h0, const int32_t* h1, uint8_t* m, int x0, int x1) const {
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

    // The curve values of a run, 32 at a time, into out.
    void curveRow(const uint8_t* row, const uint8_t* curve, int x0, int x1, uint8_t* out) const {
        int x = x0;
        for (; x + 32 <= x1; x += 32) lookupBytes32(lookup_, row + x, out + x);
        for (; x < x1; ++x) out[x] = curve[row[x]];
    }

    void lighten(uint8_t* row, const uint8_t* m, const uint8_t* curve, const uint8_t* cv, int x0, int x1) const {
        int x = x0;
        for (; x + 16 <= x1; x += 16)
            narrowToBytes16(row + x, (Int16x16)blend16(widenBytes16(row + x), widenBytes16(cv + x), widenBytes16(m + x)));
        for (; x < x1; ++x) {
            const int32_t v = row[x];
            row[x] = lightenBlendArith(v, curve[v], m[x]);
        }
    }

    template <int S>
    void blockRow(uint8_t* row, int y, const uint8_t* lm, const uint8_t* cv, int j0, int j1) {
        static_assert(S == 3, "eight-pixel blocks only");
        const int i = y >> 3;
        const bool next = laneRowY_ == y - 1 && (laneRowY_ >> 3) == i;
        if (!next) {
            portableRow_ = !makeLanes(i, y - (i << 3), j0, j1);
            laneRowY_ = y;
        } else {
            laneRowY_ = y;
        }
        if (portableRow_) {
            smoothBlockRowPortable<3>(p_, row, y, lm, j0, j1);
            return;
        }
        if (next)
            pixels<true>(row, lm, cv, j0 << 3, j1 << 3);
        else
            pixels<false>(row, lm, cv, j0 << 3, j1 << 3);
    }

private:
    // The taps of chunks [c0, c1) made, with those already made kept (the
    // made chunks stay one contiguous run).
    void makeTaps(const MaskExpansion& e, int c0, int c1) {
        if (tapEnd_ <= tapBegin_) {
            for (int c = c0; c < c1; ++c) makeChunkTaps(e, c);
            tapBegin_ = c0;
            tapEnd_ = c1;
            return;
        }
        for (int c = c0; c < tapBegin_; ++c) makeChunkTaps(e, c);
        for (int c = tapEnd_; c < c1; ++c) makeChunkTaps(e, c);
        if (c0 < tapBegin_) tapBegin_ = c0;
        if (c1 > tapEnd_) tapEnd_ = c1;
    }

    // Chunk c's load start: its first source column, moved back so that the
    // 16 bytes end within the source row; -1 where a tap falls outside them.
    void makeChunkTaps(const MaskExpansion& e, int c) {
        uint16_t* lanes = s_.lanes;
        const int64_t ls = s_.laneStride;
        uint8_t* picks = reinterpret_cast<uint8_t*>(lanes + kTapPicks * ls);
        int16_t* weights = reinterpret_cast<int16_t*>(lanes + kTapWeights * ls);
        const int x = c << 4;
        int32_t start = e.cols[x].i0;
        if (start > e.srcWidth - 16) start = e.srcWidth - 16;
        bool fits = start >= 0;
        for (int k = 0; k < 16; ++k) {
            const MaskTap& t = e.cols[x + k];
            const int32_t a = t.i0 - start, b = t.i1 - start;
            if (a < 0 || a > 15 || b < 0 || b > 15) fits = false;
            picks[2 * (x + k)] = (uint8_t)a;
            picks[2 * (x + k) + 1] = (uint8_t)b;
            weights[2 * (x + k)] = t.w0;
            weights[2 * (x + k) + 1] = t.w1;
        }
        if (!fits) start = -1;
        memcpy(lanes + kTapChunks * ls + 2 * c, &start, sizeof start);
    }

    // The lanes of blocks [j0, j1) of block row i at row dy of the blocks;
    // false (no lanes made) when a coefficient or the level lies outside the
    // ranges that keep the 16-bit lanes exact.
    bool makeLanes(int i, int dy, int j0, int j1) {
        const int level = p_.smoothLevel;
        if (level < 0 || level > kLaneLevelLimit) return false;
        const int stride = p_.reducedWidth + 1;
        const int32_t* pa0 = p_.pa + (int64_t)i * stride;
        const int32_t* pb0 = p_.pb + (int64_t)i * stride;
        const int32_t* pa1 = pa0 + stride;
        const int32_t* pb1 = pb0 + stride;
        for (int j = j0; j <= j1; ++j) {
            if (pa0[j] < 0 || pa0[j] > kLaneGainLimit || pa1[j] < 0 || pa1[j] > kLaneGainLimit) return false;
            if (pb0[j] < 0 || pb0[j] > kLaneOffsetLimit || pb1[j] < 0 || pb1[j] > kLaneOffsetLimit) return false;
        }
        const uint8_t* bm = p_.blockMask + (int64_t)i * p_.reducedWidth;
        const int32_t wt = 7 - dy, wb = dy + 1;
        const Int32x8 wl = {7, 6, 5, 4, 3, 2, 1, 0}, wr = {1, 2, 3, 4, 5, 6, 7, 8};
        uint16_t* lanes = s_.lanes;
        const int64_t ls = s_.laneStride;
        auto put = [&](LaneRow r, int x, Int32x8 v) {
            const Uint16x8 n = __builtin_convertvector(v, Uint16x8);
            memcpy(lanes + r * ls + x, &n, sizeof n);
        };
        for (int j = j0; j < j1; ++j) {
            const int x = j << 3;
            // Left and right: the block's own sample point and the next one.
            const int32_t la0 = pa0[j], la1 = pa1[j], ra0 = pa0[j + 1], ra1 = pa1[j + 1];
            const int32_t lh0 = pb0[j] >> 6, lh1 = pb1[j] >> 6, rh0 = pb0[j + 1] >> 6, rh1 = pb1[j + 1] >> 6;
            const int32_t ll0 = pb0[j] & 63, ll1 = pb1[j] & 63, rl0 = pb0[j + 1] & 63, rl1 = pb1[j + 1] & 63;
            put(kGain4, x, 4 * (wl * (wt * la0 + wb * la1) + wr * (wt * ra0 + wb * ra1)));
            put(kOffsetHigh, x, wl * (wt * lh0 + wb * lh1) + wr * (wt * rh0 + wb * rh1) + 127);
            put(kOffsetLow4, x, 4 * (wl * (wt * ll0 + wb * ll1) + wr * (wt * rl0 + wb * rl1)));
            put(kGain4Step, x, 4 * (wl * (la1 - la0) + wr * (ra1 - ra0)));
            put(kOffsetHighStep, x, wl * (lh1 - lh0) + wr * (rh1 - rh0));
            put(kOffsetLow4Step, x, 4 * (wl * (ll1 - ll0) + wr * (rl1 - rl0)));
            const Int32x8 zero = {};
            put(kMaskFactor, x, zero + (bm[j] != 0 ? (bm[j] + 1) << 6 : 0));
        }
        return true;
    }

    // Pixels [x0, x1) of the row (whole blocks), the lanes stepped to this
    // row first when step.
    template <bool step>
    void pixels(uint8_t* row, const uint8_t* lm, const uint8_t* cv, int x0, int x1) {
        uint16_t* lanes = s_.lanes;
        const int64_t ls = s_.laneStride;
        uint16_t* gain = lanes + kGain4 * ls;
        uint16_t* high = lanes + kOffsetHigh * ls;
        uint16_t* low = lanes + kOffsetLow4 * ls;
        const uint16_t* gainStep = lanes + kGain4Step * ls;
        const uint16_t* highStep = lanes + kOffsetHighStep * ls;
        const uint16_t* lowStep = lanes + kOffsetLow4Step * ls;
        const uint16_t* factor = lanes + kMaskFactor * ls;
        for (int x = x0; x < x1; x += 16) {
            // The last block of an odd count: its eight pixels through a
            // copy, the other eight lanes idle.
            const bool half = x + 16 > x1;
            uint8_t tail[16] = {};
            uint8_t* px = row + x;
            if (half) {
                memcpy(tail, px, 8);
                px = tail;
            }
            Uint16x16 v = widenBytes16(px);
            if (lm != nullptr) v = blend16(v, widenBytes16(cv + x), widenBytes16(lm + x));
            Uint16x16 a4 = load16(gain + x), bh = load16(high + x), bl4 = load16(low + x);
            if (step) {
                a4 += load16(gainStep + x);
                bh += load16(highStep + x);
                bl4 += load16(lowStep + x);
                store16(gain + x, a4);
                store16(high + x, bh);
                store16(low + x, bl4);
            }
            const Uint16x16 ph = mulHigh(a4, v << 8);
            const Uint16x16 carry = (((a4 * v) & 255) + bl4) >> 8;
            const Uint16x16 f = averageUp(ph, bh + carry) >> 7;
            const Int16x16 t4 = (Int16x16)((f - v) << 2);
            const Int16x16 d = mulHigh(t4, (Int16x16)load16(factor + x));
            const Int16x16 e = mulHigh((Int16x16)((Uint16x16)d << 2), level8_);
            narrowToBytes16(px, (Int16x16)(v + (Uint16x16)e));
            if (half) memcpy(row + x, tail, 8);
        }
    }

    const RetouchPass& p_;
    RetouchRowScratch& s_;
    ByteLookup lookup_;
    Int16x16 level8_;
    int laneRowY_ = -2;  // the frame row the lanes hold
    int tapBegin_ = 0, tapEnd_ = 0;  // the chunks whose taps are made
    bool portableRow_ = false;
};

}  // namespace

void retouchRowsVector8(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1) {
    // Without lane rows (a slice record made by hand) the portable form runs.
    if (s.lanes == nullptr) {
        retouchRowsPortable(p, s, y0, y1);
        return;
    }
    retouchRowsT<3, VectorOps>(p, s, y0, y1);
}
