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

}  // namespace

void rowSampleRunPortable(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                          int32_t height) {
    for (int32_t j = 0; j < count; ++j) {
        out->on[j] = blockSamples(shift, xl0 + 2 * j, y, thr, height, &out->r0[j], &out->r1[j], &out->r2[j], &out->f[j]);
        if (out->on[j] == 0) out->r0[j] = out->r1[j] = out->r2[j] = out->f[j] = 0;
    }
}

void columnSampleRunPortable(ColumnSampleRun* out, const LocalShift& s, int32_t xw0, bool descending, int32_t count,
                             int32_t y, float thr, int32_t width) {
    const int64_t R2 = std::max<int64_t>(s.radius2, 1);
    const float scale = 256.0f / (float)R2;
    const int32_t T = (int32_t)(256.0f * thr + 0.5f);
    const int32_t step = descending ? -2 : 2;
    const int32_t last = width - 1;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t xw = xw0 + step * j;
        const int32_t xl = descending ? xw - 1 : xw;
        out->on[j] = 0;
        out->a[j] = out->b[j] = out->e[j] = out->f[j] = 0;
        const int64_t ex = (int64_t)xw - s.x, ey = (int64_t)y - s.y;
        const int64_t r2 = ex * ex + ey * ey;
        if (r2 > R2) continue;
        const int32_t w = (int32_t)((float)(R2 - r2) * scale + 0.5f);
        if (w < T) continue;
        const int64_t D = (int64_t)w * s.dx * w;
        const int64_t p = (int64_t)xl - (D >> 16);
        out->on[j] = 1;
        out->a[j] = (int32_t)clampTo(p, 0, last);
        out->b[j] = (int32_t)clampTo(p + 1, 0, last);
        out->e[j] = (int32_t)clampTo(p - 1, 0, last);
        out->f[j] = (int32_t)((D >> 8) & 255);
    }
}

void rowSampleRun(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                  int32_t height) {
    RowSampleRunForm samples = rowSampleRunPortable;
    takeVectorForm(&samples, rowSampleRunVector, kRowSampleVectorIsa);
    samples(out, shift, xl0, count, y, thr, height);
}
