// The portable forms of the resizer's and the conversion's row kernels, and
// the selection between them and the vector forms.
#include "qrn_pixel_rows.h"

#include <stddef.h>

namespace {

const int kWeightOne = 256;
const int kFixShift = 16;
const int32_t kFixHalf = 1 << (kFixShift - 1);

inline uint8_t clampToByte(int32_t fixed) {
    // Adding the half before the shift rounds; an arithmetic shift of the
    // negative sums is fine since they clamp to 0 anyway.
    const int32_t v = (fixed + kFixHalf) >> kFixShift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void resizeRowHPortable(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels, const int32_t* index,
                        const int32_t* weight) {
    const int step = srcW > 1 ? channels : 0;
    if (channels == 1) {
        for (int x = 0; x < dstW; ++x) {
            const uint8_t* p = srcRow + index[x];
            const int w = weight[x];
            out[x] = static_cast<uint16_t>(p[0] * (kWeightOne - w) + p[step] * w);
        }
        return;
    }
    for (int x = 0; x < dstW; ++x) {
        const uint8_t* p = srcRow + static_cast<ptrdiff_t>(index[x]) * channels;
        const int w = weight[x];
        uint16_t* o = out + static_cast<ptrdiff_t>(x) * channels;
        for (int c = 0; c < channels; ++c) {
            o[c] = static_cast<uint16_t>(p[c] * (kWeightOne - w) + p[step + c] * w);
        }
    }
}

void resizeRowVPortable(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t v = r0[i] * (kWeightOne - wy) + r1[i] * wy + (1u << 15);
        out[i] = static_cast<uint8_t>(v >> 16);
    }
}

void nv21RowToRgbPortable(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                          uint8_t* out) {
    for (int x = 0; x < w; ++x) {
        const int cx = (x / 2 < pairsX) ? x / 2 : pairsX - 1;
        const int v = vuRow[2 * cx];
        const int u = vuRow[2 * cx + 1];
        const int32_t luma = t.y[yRow[x]];
        out[3 * x + 0] = clampToByte(luma + t.rv[v]);
        out[3 * x + 1] = clampToByte(luma - t.gu[u] - t.gv[v]);
        out[3 * x + 2] = clampToByte(luma + t.bu[u]);
    }
}
