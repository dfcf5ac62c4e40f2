// The row kernels of the resizer (qrn_resize.h) and of the NV21-to-RGB
// conversion (qrn_utils.h), each in a portable form and a vector form
// (qrn_pixel_rows_vector.cpp, AVX2 on x86-64, NEON on aarch64) that give
// the same bytes.  Their callers start from the portable form and take the
// vector form where the dispatcher (src/common/cpu_features.h) lets it run
// (takeVectorForm).
#ifndef QRN_PIXEL_ROWS_H
#define QRN_PIXEL_ROWS_H

#include <stdint.h>

#include "common/cpu_features.h"

constexpr int32_t kPixelRowVectorIsa = kCpuAvx2 | kCpuNeon;

// Horizontal pass of one source row of srcW samples: out[x * channels + c] =
// p[c] * (256 - weight[x]) + p[step + c] * weight[x], p = srcRow +
// index[x] * channels, for x < dstW and channels 1 or 2; step is channels,
// or 0 for a one-sample row.  Reads srcRow[0, srcW * channels) only, for
// indices 0 <= index[x] <= srcW - 2 (0 when srcW is 1) and weights 0..256.
using ResizeRowH = void (*)(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels,
                            const int32_t* index, const int32_t* weight);
void resizeRowHPortable(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels,
                        const int32_t* index, const int32_t* weight);
void resizeRowHVector(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels,
                      const int32_t* index, const int32_t* weight);

// Vertical step: out[i] = (r0[i] * (256 - wy) + r1[i] * wy + 2^15) >> 16
// for i < n; r0, r1 at most 65280 (horizontal sums), wy 0..256.
using ResizeRowV = void (*)(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n);
void resizeRowVPortable(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n);
void resizeRowVVector(const uint16_t* r0, const uint16_t* r1, uint32_t wy, uint8_t* out, int n);

// The conversion's tables, 16.16 fixed point, 256 entries each.
struct YuvToRgbTables {
    const int32_t* y;   // 1.164 * (Y - 16)
    const int32_t* rv;  // 1.596 * (V - 128)
    const int32_t* gu;  // 0.391 * (U - 128)
    const int32_t* gv;  // 0.813 * (V - 128)
    const int32_t* bu;  // 2.018 * (U - 128)
};

// One RGB row of w pixels (bytes red, green, blue) from a luma row and its
// V,U row: pixel x takes pair min(x / 2, pairsX - 1); each channel is the
// sum of its table entries, plus 2^15, shifted right by 16 and clamped to
// 0..255.  pairsX >= 1 and w <= 2 * pairsX + 1.
using Nv21RowToRgb = void (*)(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                              uint8_t* out);
void nv21RowToRgbPortable(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                          uint8_t* out);
void nv21RowToRgbVector(const YuvToRgbTables& t, const uint8_t* yRow, const uint8_t* vuRow, int w, int pairsX,
                        uint8_t* out);

#endif
