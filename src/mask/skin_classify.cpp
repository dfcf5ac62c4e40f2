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

int classifySkinRows(const uint8_t* rgb, int cols, int rows, uint8_t* mask, int rowStart, int rowEnd) {
    if (rgb == nullptr || mask == nullptr) return 1;
    if (cols < 1 || rows < 1) return 0;
    if (rowStart == 0 && rowEnd == 0) rowEnd = rows;
    rowStart = std::max(rowStart, 0);
    rowEnd = std::min(rowEnd, rows);
    for (int r = rowStart; r < rowEnd; ++r)
        classifySkinRow(rgb + (int64_t)r * cols * 3, cols, mask + (int64_t)r * cols);
    return 0;
}

// The rules without branches, so that the compiler runs a row in vector
// steps; equal to classifySkinPixel for every pixel.
void classifySkinRow(const uint8_t* __restrict rgb, int cols, uint8_t* __restrict out) {
    for (int j = 0; j < cols; ++j) {
        const int R = rgb[3 * j], G = rgb[3 * j + 1], B = rgb[3 * j + 2];
        const int rg = R - G, rb = R - B, gb = G - B;
        const int minGB = G < B ? G : B;
        const int maxRGB = (R > G ? R : G) > B ? (R > G ? R : G) : B;
        const int absRG = rg < 0 ? -rg : rg;
        const int common = (G >= 41) & (B >= 21);
        const int rule1 = common & (R >= 96) & (rb > 0) & (rg > 0) & (absRG >= 16) & (maxRGB - minGB >= 16);
        const int rule2 = common & (R >= 71) & (rb >= 16) & (rg >= 16);
        const int rule3 = (R >= 201) & (G >= 211) & (B >= 171) & (absRG <= 15) & (rb > 0) & (gb > 0);
        out[j] = (uint8_t)(-(rule1 | rule2 | rule3));
    }
}
