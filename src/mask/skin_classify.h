// Skin colour classification and the geometry of the skin mask.
#ifndef QRN_MASK_SKIN_CLASSIFY_H
#define QRN_MASK_SKIN_CLASSIFY_H

#include <stdint.h>

constexpr int kMaskShift = 3;  // the mask is one eighth of the frame each way
constexpr int kMaskFilterSize = 15;

struct SkinMaskGeometry {
    int32_t rows;  // (H >> 3), made even by adding 1 when odd
    int32_t cols;  // (W >> 3) rounded up to a multiple of 16; also the row stride
};

// Geometry of the mask of a frame of W x H (W = the frame's pitch[0]).
// Sizes below 8 pixels give 0 rows or 0 columns.
SkinMaskGeometry skinMaskGeometry(int W, int H);

// 255 when the pixel (R, G, B) is skin by one of the three colour rules,
// else 0.
uint8_t classifySkinPixel(int R, int G, int B);

// Classifies one row of cols RGB pixels into out.
void classifySkinRow(const uint8_t* rgb, int cols, uint8_t* out);

// Classifies rows rowStart <= r < rowEnd of an RGB image of cols x rows
// pixels (red first, stride 3 * cols) into mask (stride cols); (0, 0) means
// all rows, and the range is clipped to the image.  Returns 1 when rgb or
// mask is null (nothing written), else 0.
int classifySkinRows(const uint8_t* rgb, int cols, int rows, uint8_t* mask, int rowStart, int rowEnd);

#endif
