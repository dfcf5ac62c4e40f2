// Skin colour classification and the geometry of the skin mask.
#ifndef QRN_MASK_SKIN_CLASSIFY_H
#define QRN_MASK_SKIN_CLASSIFY_H

#include <stdint.h>

#include "common/cpu_features.h"
#include "image/plane_view.h"

constexpr int kMaskShift = 3;  // the mask is one eighth of the frame each way
constexpr int kMaskFilterSize = 15;

struct SkinMaskGeometry {
    int32_t rows;  // (H >> 3), made even by adding 1 when odd
    int32_t cols;  // (W >> 3) rounded up to a multiple of 16; also the row stride
};

// Geometry of the mask of a frame of W x H pixels (its width, not a pitch).
// Sizes below 8 pixels give 0 rows or 0 columns.
SkinMaskGeometry skinMaskGeometry(int W, int H);

// 255 when the pixel (R, G, B) is skin by one of the three colour rules,
// else 0.
uint8_t classifySkinPixel(int R, int G, int B);

// The two forms of a row of cols pixels, equal to classifySkinPixel for
// every pixel: the portable one pixel by pixel, the vector one branch-free
// over planar chunks (skin_classify_vector.cpp), which classifySkinRows
// takes where it may run (takeVectorForm).
using SkinRowForm = void (*)(const uint8_t* rgb, uint8_t* out, int cols);
void classifySkinRowPortable(const uint8_t* rgb, uint8_t* out, int cols);
void classifySkinRowVector(const uint8_t* rgb, uint8_t* out, int cols);
constexpr int32_t kSkinRowVectorIsa = kCpuSse2 | kCpuNeon;

// Classifies rows rowStart <= r < rowEnd of the RGB image rgb (red first,
// rgb.width / 3 pixels a row) into mask (at least as many columns and
// rows); (0, 0) means all rows, and the range is clipped to mask.height.
// Returns 1 when rgb or mask has no data (nothing written), else 0: the
// classification's answer is fixed as this integer pair, so it is not a
// Status.
int classifySkinRows(const ConstPlaneView& rgb, const PlaneView& mask, int rowStart, int rowEnd);

#endif
