// The vector form of skin classification: the rules without branches over
// planar channels, which the compiler runs in 128-bit vector steps (SSE2,
// NEON).
#include <algorithm>

#include "mask/skin_classify.h"

#ifndef QRN_VECTOR_ISA_SSE2
#error "built without qrn_vector_source(... SSE2)"
#endif

namespace {

// In 16-bit lanes: all values and differences fit.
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

// Splits the row into channels a chunk at a time and classifies each chunk.
void classifySkinRowVector(const uint8_t* rgb, uint8_t* out, int cols) {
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
