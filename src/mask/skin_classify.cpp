/*
 * Sizes the skin mask and fills it row by row: classifySkinRows clips the range and picks one row
 * form for the whole call, and the portable form asks classifySkinPixel about each pixel.
 */
#include "mask/skin_classify.h"

#include <stdlib.h>

#include <algorithm>

SkinMaskGeometry skinMaskGeometry(int W, int H) {
    SkinMaskGeometry g;
    const int r = H > 0 ? H >> kMaskShift : 0;
    const int c = W > 0 ? W >> kMaskShift : 0;
    // For a 1080 x 1080 frame both sides shift to 135, giving 136 rows and 144 columns.
    g.rows = r + (r & 1);
    g.cols = (c + 15) / 16 * 16;
    return g;
}

uint8_t classifySkinPixel(int R, int G, int B) {
    const bool rule1 = R >= 96 && G >= 41 && B >= 21 && R > B && R > G && abs(R - G) >= 16 &&
                       std::max(R, std::max(G, B)) - std::min(G, B) >= 16;
    // Admits darker pixels than rule1: (80, 50, 40) passes here though R is below 96.
    const bool rule2 = R >= 71 && G >= 41 && B >= 21 && R - B >= 16 && R - G >= 16;
    const bool rule3 = R >= 201 && G >= 211 && B >= 171 && abs(R - G) <= 15 && R > B && G > B;
    return (rule1 || rule2 || rule3) ? 255 : 0;
}

int classifySkinRows(const ConstPlaneView& rgb, const PlaneView& mask, int rowStart, int rowEnd) {
    if (rgb.data == nullptr || mask.data == nullptr) return 1;
    const int cols = std::min(rgb.width / 3, mask.width), rows = std::min(rgb.height, mask.height);
    if (cols < 1 || rows < 1) return 0;
    // An empty band at row 0 must not be passed as (0, 0), which selects every row.
    if (rowStart == 0 && rowEnd == 0) rowEnd = rows;
    rowStart = std::max(rowStart, 0);
    rowEnd = std::min(rowEnd, rows);
    SkinRowForm classifyRow = classifySkinRowPortable;
    takeVectorForm(&classifyRow, classifySkinRowVector, kSkinRowVectorIsa);
    for (int r = rowStart; r < rowEnd; ++r) classifyRow(rgb.row(r), mask.row(r), cols);
    return 0;
}

void classifySkinRowPortable(const uint8_t* rgb, uint8_t* out, int cols) {
    for (int j = 0; j < cols; ++j) out[j] = classifySkinPixel(rgb[3 * j], rgb[3 * j + 1], rgb[3 * j + 2]);
}

