// The vector forms of the slimming warps (GCC vector extensions: SSE2 on
// x86-64, NEON on 64-bit ARM): the vertical warps' samples in 4 lanes, the
// same single-precision operations in the same order as
// rowSampleRunPortable, and the writes of eight blocks at once
// (writePairGroupPortable's bytes); the horizontal warps' samples in 4
// lanes as columnSampleRunPortable computes them.
#include <string.h>

#include <algorithm>

#include "common/vector_lanes.h"
#include "reshape/slim_row_samples.h"

#ifndef QRN_VECTOR_ISA_SSE2
#error "built without qrn_vector_source(... SSE2)"
#endif

namespace {


// Every 32-bit value of the vector form stays below 2^31 in size when the
// offsets from the centre and from the shifted centre are at most 2^14 and
// R2 at most 2^30: squares and their sums below 2^30 + 2^29.
constexpr int64_t kLaneReach = (int64_t)1 << 14;
constexpr int64_t kLaneRadius2 = (int64_t)1 << 30;

bool withinLanes(int64_t v) { return v >= -kLaneReach && v <= kLaneReach; }

// Eight neighbouring blocks of a run at once: the byte pair of block j, gathered from the
// block's own source row, is lane j of a vector of 16-bit lanes, and the
// eight results are 16 neighbouring bytes of the output row.  The blocks own
// disjoint column pairs and each reads only its own, so doing one step of
// the eight blocks before the next (every block's lower row, then every
// upper row, then every chroma pair, in the walk's order within the block)
// reads and writes exactly what one block after the other does.

inline uint16_t loadPair(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Lane j: the pair at columns xl + 2 j, xl + 2 j + 1 of row rows[j].
inline Uint16x8 gatherPairs(const uint8_t* plane, int64_t stride, const int32_t* rows, int32_t xl) {
    const uint8_t* p = plane + xl;
    return Uint16x8{loadPair(p + rows[0] * stride),      loadPair(p + rows[1] * stride + 2),
                  loadPair(p + rows[2] * stride + 4),  loadPair(p + rows[3] * stride + 6),
                  loadPair(p + rows[4] * stride + 8),  loadPair(p + rows[5] * stride + 10),
                  loadPair(p + rows[6] * stride + 12), loadPair(p + rows[7] * stride + 14)};
}

// ((256 - f) a + f b) >> 8 of each byte of each lane, in 16 bits.
inline Uint16x8 lerpBytes(Uint16x8 a, Uint16x8 b, Uint16x8 f, Uint16x8 g) { return (g * a + f * b) >> 8; }

// The lanes written where on[j] is not 0: all 16 bytes at once when every
// block is on.
inline void storePairs(uint8_t* out, Uint16x8 v, const int32_t* on, bool all) {
    if (all) {
        memcpy(out, &v, sizeof v);
        return;
    }
    for (int32_t j = 0; j < kPairGroup; ++j) {
        if (on[j] == 0) continue;
        const uint16_t pair = v[j];
        memcpy(out + 2 * j, &pair, sizeof pair);
    }
}

// Blocks j .. j + 7 of the run, whose first column is xl; all: every one on.
template <bool lowerFirst>
inline void writePairGroup(uint8_t* luma, int64_t stride, const PlaneView& chroma, int32_t y, int32_t xl,
                           const RowSampleRun& run, int32_t j, bool all) {
    Int32x8 fractions;
    memcpy(&fractions, run.f + j, sizeof fractions);
    const Uint16x8 f = narrowTo16(fractions), g = 256 - f;
    const int32_t* on = run.on + j;
    // Both bytes of each lane interpolated on their own; the byte order of
    // the lane does not matter, the bytes go back where they came from.
    auto lerpPairs = [&](Uint16x8 a, Uint16x8 b) {
        return lerpBytes(a & 0xff, b & 0xff, f, g) | (lerpBytes(a >> 8, b >> 8, f, g) << 8);
    };
    auto writeRow = [&](int32_t row, const int32_t* top, const int32_t* bottom) {
        const Uint16x8 v = lerpPairs(gatherPairs(luma, stride, top, xl), gatherPairs(luma, stride, bottom, xl));
        storePairs(luma + row * stride + xl, v, on, all);
    };
    if (lowerFirst) {
        writeRow(y + 1, run.r1 + j, run.r2 + j);
        writeRow(y, run.r0 + j, run.r1 + j);
    } else {
        writeRow(y, run.r0 + j, run.r1 + j);
        writeRow(y + 1, run.r1 + j, run.r2 + j);
    }
    // Chroma rows of the sampled rows (rows are never negative).
    const int32_t last = chroma.height - 1;
    int32_t c0[kPairGroup], c1[kPairGroup], c2[kPairGroup];
    auto chromaRows = [last](const int32_t* rows, int32_t* out) {
        Int32x8 r;
        memcpy(&r, rows, sizeof r);
        r >>= 1;
        r = r > last ? last : r;
        memcpy(out, &r, sizeof r);
    };
    chromaRows(run.r0 + j, c0);
    chromaRows(run.r1 + j, c1);
    chromaRows(run.r2 + j, c2);
    const Uint16x8 u0 = gatherPairs(chroma.data, chroma.stride, c0, xl);
    const Uint16x8 u1 = gatherPairs(chroma.data, chroma.stride, c1, xl);
    const Uint16x8 u2 = gatherPairs(chroma.data, chroma.stride, c2, xl);
    auto meanBytes = [&](Uint16x8 a, Uint16x8 b, Uint16x8 c) { return (lerpBytes(a, b, f, g) + lerpBytes(b, c, f, g)) >> 1; };
    const Uint16x8 v = meanBytes(u0 & 0xff, u1 & 0xff, u2 & 0xff) | (meanBytes(u0 >> 8, u1 >> 8, u2 >> 8) << 8);
    storePairs(chroma.row(y / 2) + xl, v, on, all);
}

}  // namespace

void rowSampleRunVector(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                        int32_t height) {
    if (count < 1 || count > kRowSampleRun) return;
    const int32_t lanes = (count + 3) & ~3;
    // The run's offsets from the centre along x, padding lanes included.
    const int64_t exFirst = (int64_t)xl0 - shift.x, exLast = exFirst + 2 * (int64_t)(lanes - 1);
    const int64_t ey = (int64_t)y - shift.y, qy = ey - shift.dy;
    if (!withinLanes(exFirst) || !withinLanes(exLast) || !withinLanes(exFirst - shift.dx) ||
        !withinLanes(exLast - shift.dx) || !withinLanes(ey) || !withinLanes(qy) || shift.radius2 < 0 ||
        shift.radius2 > kLaneRadius2) {
        rowSampleRunPortable(out, shift, xl0, count, y, thr, height);
        return;
    }

    const Int32x4 zero = {0, 0, 0, 0};
    const Int32x4 ramp = {0, 2, 4, 6};
    const Int32x4 R2 = zero + (int32_t)shift.radius2;
    const Int32x4 ey2 = zero + (int32_t)(ey * ey), qy2 = zero + (int32_t)(qy * qy);
    const Int32x4 lastRow = zero + (height - 1);
    const Float32x4 fzero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Float32x4 fone = fzero + 1.0f;
    const float yf = (float)y, dyf = (float)shift.dy;
    for (int32_t j = 0; j < lanes; j += 4) {
        const Int32x4 ex = ramp + (int32_t)(exFirst + 2 * j);
        const Int32x4 d2 = ex * ex + ey2;
        const Int32x4 inside = d2 <= R2;  // all ones in the disc
        const Int32x4 qx = ex - shift.dx;
        const Int32x4 q2 = qx * qx + qy2;
        const Int32x4 num = R2 - d2;
        // k = 0 where num + q2 == 0; lanes outside the disc get k = 0 too
        // (they are dropped), so every later value stays in range.
        const Int32x4 divide = inside & (num + q2 != 0);
        const Float32x4 numf = toFloat32x4(num);
        const Float32x4 q2f = toFloat32x4(q2);
        const Float32x4 den = divide ? numf + q2f : fone;
        const Float32x4 k = divide ? numf / den : fzero;
        Int32x4 absBits;
        memcpy(&absBits, &k, sizeof absBits);
        absBits &= 0x7fffffff;
        Float32x4 absK;
        memcpy(&absK, &absBits, sizeof absK);
        const Int32x4 on = inside & ~(absK < thr);
        const Float32x4 v = yf - k * k * dyf;
        // floor(v): truncation, one less where it lies above v.
        const Int32x4 t = truncToInt32x4(v);
        const Int32x4 i = t + (toFloat32x4(t) > v);
        const Float32x4 fi = toFloat32x4(i);
        const Int32x4 f = truncToInt32x4(256.0f * (v - fi));
        auto clampRow = [&](Int32x4 r) {
            r = r < zero ? zero : r;
            return r > lastRow ? lastRow : r;
        };
        const Int32x4 r0 = clampRow(i), r1 = clampRow(i + 1), r2 = clampRow(i + 2);
        memcpy(&out->r0[j], &r0, sizeof r0);
        memcpy(&out->r1[j], &r1, sizeof r1);
        memcpy(&out->r2[j], &r2, sizeof r2);
        memcpy(&out->f[j], &f, sizeof f);
        memcpy(&out->on[j], &on, sizeof on);
    }
}

void writePairGroupVector(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                          bool lowerFirst) {
    int32_t ons = 0;
    for (int32_t k = 0; k < kPairGroup; ++k) ons += run.on[j + k] != 0;
    if (ons == 0) return;
    uint8_t* const luma = frame.luma.data;
    const int64_t stride = frame.luma.stride;
    if (lowerFirst)
        writePairGroup<true>(luma, stride, frame.chroma, y, xl0 + 2 * j, run, j, ons == kPairGroup);
    else
        writePairGroup<false>(luma, stride, frame.chroma, y, xl0 + 2 * j, run, j, ons == kPairGroup);
}

void columnSampleRunVector(ColumnSampleRun* out, const LocalShift& shift, int32_t xw0, bool descending, int32_t count,
                           int32_t y, float thr, int32_t width) {
    if (count < 1 || count > kRowSampleRun) return;
    const int32_t lanes = (count + 3) & ~3;
    const int32_t step = descending ? -2 : 2;
    // Offsets within the lanes' reach, R2 and the shift such that
    // |D| = w^2 |dx| <= 2^16 * 2^14 fits: else the portable form.
    const int64_t R2 = std::max<int64_t>(shift.radius2, 1);
    const int64_t exFirst = (int64_t)xw0 - shift.x, exLast = exFirst + (int64_t)step * (lanes - 1);
    const int64_t ey = (int64_t)y - shift.y;
    if (!withinLanes(exFirst) || !withinLanes(exLast) || !withinLanes(ey) || !withinLanes(shift.dx) ||
        R2 > kLaneRadius2 || width < 1 || (int64_t)xw0 + 2 * kRowSampleRun > kLaneRadius2 ||
        (int64_t)xw0 - 2 * kRowSampleRun < -kLaneRadius2) {
        columnSampleRunPortable(out, shift, xw0, descending, count, y, thr, width);
        return;
    }
    const float scale = 256.0f / (float)R2;
    const int32_t T = (int32_t)(256.0f * thr + 0.5f);
    const Int32x4 zero = {0, 0, 0, 0};
    const Int32x4 ramp = Int32x4{0, 1, 2, 3} * step;
    const Int32x4 R2v = zero + (int32_t)R2;
    const Int32x4 ey2 = zero + (int32_t)(ey * ey);
    const Int32x4 last = zero + (width - 1);
    const Float32x4 fzero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Float32x4 half = fzero + 0.5f, scaleV = fzero + scale;
    const int32_t leftOffset = descending ? -1 : 0;
    for (int32_t j = 0; j < lanes; j += 4) {
        const Int32x4 ex = ramp + (int32_t)(exFirst + (int64_t)step * j);
        const Int32x4 r2 = ex * ex + ey2;
        const Int32x4 inside = r2 <= R2v;
        // Lanes outside the disc take 0 before the conversion: every value
        // stays in range.
        const Int32x4 num = (R2v - r2) & inside;
        const Int32x4 w = truncToInt32x4(toFloat32x4(num) * scaleV + half);
        const Int32x4 on = inside & (w >= T);
        const Int32x4 wOn = w & on;
        const Int32x4 D = wOn * shift.dx * wOn;
        const Int32x4 xl = ramp + (xw0 + step * j + leftOffset);
        const Int32x4 p = xl - (D >> 16);
        auto clampColumn = [&](Int32x4 c) {
            c = c < zero ? zero : c;
            return (c > last ? last : c) & on;
        };
        const Int32x4 a = clampColumn(p), b = clampColumn(p + 1), e = clampColumn(p - 1);
        const Int32x4 f = (D >> 8) & 255 & on;
        const Int32x4 one = on & 1;
        memcpy(&out->a[j], &a, sizeof a);
        memcpy(&out->b[j], &b, sizeof b);
        memcpy(&out->e[j], &e, sizeof e);
        memcpy(&out->f[j], &f, sizeof f);
        memcpy(&out->on[j], &one, sizeof one);
    }
}
