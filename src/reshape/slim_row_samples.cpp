#include "reshape/slim_row_samples.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Block (xl, y) moves when it lies in the disc and its ratio
// k = (R2 - r2) / ((R2 - r2) + q2) reaches the cut-off, q2 being the
// squared distance from the shifted centre; it then takes the value at
// v = y - k^2 dy, between rows floor(v) and floor(v) + 1 (and the row below
// them for its lower row).
bool blockSamples(const LocalShift& s, int32_t xl, int32_t y, float thr, int32_t height, int32_t* r0, int32_t* r1,
                  int32_t* r2, int32_t* f) {
    const int64_t ex = (int64_t)xl - s.x, ey = (int64_t)y - s.y;
    const int64_t d2 = ex * ex + ey * ey;
    if (d2 > s.radius2) return false;
    const int64_t qx = ex - s.dx, qy = ey - s.dy;
    const int64_t q2 = qx * qx + qy * qy;
    const int64_t num = s.radius2 - d2;
    float k = 0.0f;
    if (num + q2 != 0) k = (float)num / ((float)num + (float)q2);
    if (fabsf(k) < thr) return false;
    const float v = (float)y - k * k * (float)s.dy;
    // floor, not truncation: near row 0 v may be negative, and the fraction
    // must stay in 0..255 for the interpolation not to extrapolate.
    const float fi = floorf(v);
    const int64_t i = (int64_t)fi;
    *f = (int32_t)(256.0f * (v - fi));
    *r0 = (int32_t)clampTo(i, 0, height - 1);
    *r1 = (int32_t)clampTo(i + 1, 0, height - 1);
    *r2 = (int32_t)clampTo(i + 2, 0, height - 1);
    return true;
}

typedef int32_t Int4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));

// Every 32-bit value of the vector form stays below 2^31 in size when the
// offsets from the centre and from the shifted centre are at most 2^14 and
// R2 at most 2^30: squares and their sums below 2^30 + 2^29.
constexpr int64_t kLaneReach = (int64_t)1 << 14;
constexpr int64_t kLaneRadius2 = (int64_t)1 << 30;

bool withinLanes(int64_t v) { return v >= -kLaneReach && v <= kLaneReach; }

}  // namespace

void rowSampleRunPortable(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                          RowSampleRun* out) {
    for (int32_t j = 0; j < count; ++j) {
        out->on[j] = blockSamples(shift, xl0 + 2 * j, y, thr, height, &out->r0[j], &out->r1[j], &out->r2[j], &out->f[j]);
        if (out->on[j] == 0) out->r0[j] = out->r1[j] = out->r2[j] = out->f[j] = 0;
    }
}

bool rowSampleRunVector(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                        RowSampleRun* out) {
    if (count < 1 || count > kRowSampleRun) return false;
    const int32_t lanes = (count + 3) & ~3;
    // The run's offsets from the centre along x, padding lanes included.
    const int64_t exFirst = (int64_t)xl0 - shift.x, exLast = exFirst + 2 * (int64_t)(lanes - 1);
    const int64_t ey = (int64_t)y - shift.y, qy = ey - shift.dy;
    if (!withinLanes(exFirst) || !withinLanes(exLast) || !withinLanes(exFirst - shift.dx) ||
        !withinLanes(exLast - shift.dx) || !withinLanes(ey) || !withinLanes(qy))
        return false;
    if (shift.radius2 < 0 || shift.radius2 > kLaneRadius2) return false;

    const Int4 zero = {0, 0, 0, 0};
    const Int4 ramp = {0, 2, 4, 6};
    const Int4 R2 = zero + (int32_t)shift.radius2;
    const Int4 ey2 = zero + (int32_t)(ey * ey), qy2 = zero + (int32_t)(qy * qy);
    const Int4 lastRow = zero + (height - 1);
    const Float4 fzero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Float4 fone = fzero + 1.0f;
    const float yf = (float)y, dyf = (float)shift.dy;
    for (int32_t j = 0; j < lanes; j += 4) {
        const Int4 ex = ramp + (int32_t)(exFirst + 2 * j);
        const Int4 d2 = ex * ex + ey2;
        const Int4 inside = d2 <= R2;  // all ones in the disc
        const Int4 qx = ex - shift.dx;
        const Int4 q2 = qx * qx + qy2;
        const Int4 num = R2 - d2;
        // k = 0 where num + q2 == 0; lanes outside the disc get k = 0 too
        // (they are dropped), so every later value stays in range.
        const Int4 divide = inside & (num + q2 != 0);
        const Float4 numf = __builtin_convertvector(num, Float4);
        const Float4 q2f = __builtin_convertvector(q2, Float4);
        const Float4 den = divide ? numf + q2f : fone;
        const Float4 k = divide ? numf / den : fzero;
        Int4 absBits;
        memcpy(&absBits, &k, sizeof absBits);
        absBits &= 0x7fffffff;
        Float4 absK;
        memcpy(&absK, &absBits, sizeof absK);
        const Int4 on = inside & ~(absK < thr);
        const Float4 v = yf - k * k * dyf;
        // floor(v): truncation, one less where it lies above v.
        const Int4 t = __builtin_convertvector(v, Int4);
        const Int4 i = t + (__builtin_convertvector(t, Float4) > v);
        const Float4 fi = __builtin_convertvector(i, Float4);
        const Int4 f = __builtin_convertvector(256.0f * (v - fi), Int4);
        auto clampRow = [&](Int4 r) {
            r = r < zero ? zero : r;
            return r > lastRow ? lastRow : r;
        };
        const Int4 r0 = clampRow(i), r1 = clampRow(i + 1), r2 = clampRow(i + 2);
        memcpy(&out->r0[j], &r0, sizeof r0);
        memcpy(&out->r1[j], &r1, sizeof r1);
        memcpy(&out->r2[j], &r2, sizeof r2);
        memcpy(&out->f[j], &f, sizeof f);
        memcpy(&out->on[j], &on, sizeof on);
    }
    return true;
}

void rowSampleRun(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                  RowSampleRun* out) {
    if (!rowSampleRunVector(shift, xl0, count, y, thr, height, out))
        rowSampleRunPortable(shift, xl0, count, y, thr, height, out);
}
