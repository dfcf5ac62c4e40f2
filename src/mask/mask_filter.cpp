#include "mask/mask_filter.h"

#include <string.h>

#include <algorithm>

#include "image/integral_image.h"
#include "mask/mask_filter_rows.h"

namespace {

// Window clipped to the mask, for masks smaller than the window: the
// truncated mean of the part of the window inside the mask.
void filterClipped(const int64_t* integral, int h, const PlaneView& mask) {
    const int rows = mask.height, cols = mask.width;
    const int64_t stride = (int64_t)cols + 1;
    for (int i = 0; i < rows; ++i) {
        const int r0 = std::max(0, i - h), r1 = std::min(rows - 1, i + h);
        const int64_t* top = integral + r0 * stride;
        const int64_t* bottom = integral + (int64_t)(r1 + 1) * stride;
        for (int j = 0; j < cols; ++j) {
            const int c0 = std::max(0, j - h), c1 = std::min(cols - 1, j + h);
            const int64_t s = bottom[c1 + 1] - top[c1 + 1] - bottom[c0] + top[c0];
            // An exact integer mean: a single-precision reciprocal of some
            // areas would turn an all-255 window into 254.
            const int64_t area = (int64_t)(r1 - r0 + 1) * (c1 - c0 + 1);
            mask.at(j, i) = (uint8_t)(s / area);
        }
    }
}

}  // namespace

int64_t boxFilterScratchBytes(int rows, int cols) {
    if (rows < 1 || cols < 1) return 0;
    return ((int64_t)rows + 1) * ((int64_t)cols + 1) * (int64_t)sizeof(int64_t);
}

Status boxFilterMask(const PlaneView& mask, int k, ScratchCursor scratch) {
    const int rows = mask.height, cols = mask.width;
    if (mask.data == nullptr || k < 1 || (k & 1) == 0 || rows < 1 || cols < 1) return Status::kOk;
    const int h = k >> 1;
    const int64_t stride = (int64_t)cols + 1;
    // Written whole by the integral image before any entry is read.
    int64_t* I = (int64_t*)cursorTakeUnfilled(scratch, (size_t)boxFilterScratchBytes(rows, cols));
    if (I == nullptr) return Status::kNoMemory;

    integralImageOf<int32_t>(rows, cols, [&mask](int i) { return mask.row(i); }, I);
    if (h == 0) return Status::kOk;  // a 1 x 1 window changes nothing
    if (rows < k || cols < k) {
        filterClipped(I, h, mask);
        return Status::kOk;
    }

    const float m = 1.0f / (float)((int64_t)k * k);
    const int n = cols - 2 * h;
    MaskInteriorRow row = maskInteriorRowPortable;
    if (maskRowVectorFits(k)) takeVectorForm(&row, maskInteriorRowVector, kMaskRowVectorIsa);
    for (int i = h; i <= rows - 1 - h; ++i) {
        row(I + (int64_t)(i - h) * stride, I + (int64_t)(i + h + 1) * stride, mask.row(i) + h, k, n, m);
    }

    // Borders: rows first, then columns, so corners take the nearest
    // interior corner.
    for (int i = 0; i < h; ++i) memcpy(mask.row(i), mask.row(h), (size_t)cols);
    for (int i = rows - h; i < rows; ++i) memcpy(mask.row(i), mask.row(rows - 1 - h), (size_t)cols);
    for (int i = 0; i < rows; ++i) {
        uint8_t* r = mask.row(i);
        memset(r, r[h], (size_t)h);
        memset(r + cols - h, r[cols - 1 - h], (size_t)h);
    }
    return Status::kOk;
}

