#include "mask/skin_classify.h"

#include <stdlib.h>

#include <algorithm>

SkinMaskGeometry skinMaskGeometry(int W, int H) {
    SkinMaskGeometry g;
    const int r = H > 0 ? H >> kMaskShift : 0;
    const int c = W > 0 ? W >> kMaskShift : 0;
    g.rows = r + (r & 1);
    g.cols = (c + 15) / 16 * 16;
    return g;
}

uint8_t classifySkinPixel(int R, int G, int B) {
    const bool rule1 = R >= 96 && G >= 41 && B >= 21 && R > B && R > G && abs(R - G) >= 16 &&
                       std::max(R, std::max(G, B)) - std::min(G, B) >= 16;
    const bool rule2 = R >= 71 && G >= 41 && B >= 21 && R - B >= 16 && R - G >= 16;
    const bool rule3 = R >= 201 && G >= 211 && B >= 171 && abs(R - G) <= 15 && R > B && G > B;
    return (rule1 || rule2 || rule3) ? 255 : 0;
}

int classifySkinRows(const ConstPlaneView& rgb, const PlaneView& mask, int rowStart, int rowEnd) {
    if (rgb.data == nullptr || mask.data == nullptr) return 1;
    const int cols = std::min(rgb.width / 3, mask.width), rows = std::min(rgb.height, mask.height);
    if (cols < 1 || rows < 1) return 0;
    if (rowStart == 0 && rowEnd == 0) rowEnd = rows;
    rowStart = std::max(rowStart, 0);
    rowEnd = std::min(rowEnd, rows);
    for (int r = rowStart; r < rowEnd; ++r) classifySkinRow(rgb.row(r), cols, mask.row(r));
    return 0;
}

namespace {

// The rules without branches over planar channels, in 16-bit lanes (all
// values and differences fit), so that the compiler runs them in vector
// steps on SSE2 and NEON alike.
void classifyPlanar(const uint8_t* __restrict rs, const uint8_t* __restrict gs, const uint8_t* __restrict bs, int n,
                    uint8_t* __restrict out) {
    for (int j = 0; j < n; ++j) {
        const int16_t R = rs[j], G = gs[j], B = bs[j];
        const int16_t rg = (int16_t)(R - G), rb = (int16_t)(R - B), gb = (int16_t)(G - B);
        const int16_t minGB = G < B ? G : B;
        const int16_t maxRG = R > G ? R : G;
        const int16_t maxRGB = maxRG > B ? maxRG : B;
        const int16_t absRG = rg < 0 ? (int16_t)-rg : rg;
        const bool common = (G >= 41) & (B >= 21);
        const bool rule1 = common & (R >= 96) & (rb > 0) & (rg > 0) & (absRG >= 16) & (maxRGB - minGB >= 16);
        const bool rule2 = common & (R >= 71) & (rb >= 16) & (rg >= 16);
        const bool rule3 = (R >= 201) & (G >= 211) & (B >= 171) & (absRG <= 15) & (rb > 0) & (gb > 0);
        out[j] = (uint8_t)((rule1 | rule2 | rule3) ? 255 : 0);
    }
}

}  // namespace

// Splits the row into channels a chunk at a time and classifies each chunk
// in vector steps; equal to classifySkinPixel for every pixel.
void classifySkinRow(const uint8_t* rgb, int cols, uint8_t* out) {
    const int kChunk = 256;
    uint8_t rs[kChunk], gs[kChunk], bs[kChunk];
    for (int j0 = 0; j0 < cols; j0 += kChunk) {
        const int n = std::min(kChunk, cols - j0);
        const uint8_t* in = rgb + (int64_t)j0 * 3;
        for (int j = 0; j < n; ++j) {
            rs[j] = in[3 * j];
            gs[j] = in[3 * j + 1];
            bs[j] = in[3 * j + 2];
        }
        classifyPlanar(rs, gs, bs, n, out + j0);
    }
}
