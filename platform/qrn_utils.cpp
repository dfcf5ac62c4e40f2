// Colour conversion (NV21 to RGB, BT.601 video range) and image descriptor
// helpers.
#include "qrn_utils.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "qrn_pixel_rows.h"

namespace qrn_utils {

namespace {

const int kFixShift = 16;

// Largest buffer mallocImginfo hands out: plane offsets and pitch * rows of
// the descriptor are 32-bit quantities.
const int64_t kMaxImageBytes = INT32_MAX;

int32_t fix(double v) { return static_cast<int32_t>(lround(v * (1 << kFixShift))); }

}  // namespace

ColorConvert::ColorConvert() : m_yTab(), m_rvTab(), m_guTab(), m_gvTab(), m_buTab(), m_ready(0) {}

ColorConvert::~ColorConvert() {}

void ColorConvert::getYUVToRGBDictionary() {
    if (m_ready.load(std::memory_order_acquire) != 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_buildMutex);
    if (m_ready.load(std::memory_order_relaxed) != 0) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        m_yTab[i] = fix(1.164 * (i - 16));
        m_rvTab[i] = fix(1.596 * (i - 128));
        m_guTab[i] = fix(0.391 * (i - 128));
        m_gvTab[i] = fix(0.813 * (i - 128));
        m_buTab[i] = fix(2.018 * (i - 128));
    }
    m_ready.store(1, std::memory_order_release);
}

bool ColorConvert::tablesReady() const { return m_ready.load(std::memory_order_acquire) != 0; }

int ColorConvert::NV21ToRGB(const _tag_utils_IMAGEINFO* src, _tag_utils_IMAGEINFO* dst) {
    if (src == nullptr || dst == nullptr || src->u32PixelFormat != QRN_UTILS_FORMAT_NV21 ||
        dst->u32PixelFormat != QRN_UTILS_FORMAT_RGB) {
        return -1;
    }
    const int w = src->u32Width;
    const int h = src->u32Height;
    // Every pixel needs a chroma pair, so a 1-pixel-wide or -high frame has
    // none; odd sizes reuse the last pair for the extra column / row.
    const int pairsX = w / 2;
    const int pairsY = h / 2;
    if (pairsX < 1 || pairsY < 1 || dst->u32Width != w || dst->u32Height != h) {
        return -1;
    }
    const uint8_t* yPlane = src->pu8Plane[0];
    const uint8_t* vuPlane = src->pu8Plane[1];
    uint8_t* rgbPlane = dst->pu8Plane[0];
    const int yPitch = src->u32Pitch[0];
    const int vuPitch = src->u32Pitch[1];
    const int rgbPitch = dst->u32Pitch[0];
    if (yPlane == nullptr || vuPlane == nullptr || rgbPlane == nullptr || yPitch < w ||
        vuPitch < 2 * pairsX || static_cast<int64_t>(rgbPitch) < 3 * static_cast<int64_t>(w)) {
        return -1;
    }
    getYUVToRGBDictionary();

    const YuvToRgbTables tables = {m_yTab, m_rvTab, m_guTab, m_gvTab, m_buTab};
    Nv21RowToRgb row = nv21RowToRgbPortable;
    takeVectorForm(&row, nv21RowToRgbVector, kPixelRowVectorIsa);
    for (int y = 0; y < h; ++y) {
        const int cy = (y / 2 < pairsY) ? y / 2 : pairsY - 1;
        row(tables, yPlane + static_cast<ptrdiff_t>(y) * yPitch, vuPlane + static_cast<ptrdiff_t>(cy) * vuPitch, w,
            pairsX, rgbPlane + static_cast<ptrdiff_t>(y) * rgbPitch);
    }
    return 0;
}

void setImginfo(_tag_utils_IMAGEINFO* info, int a, int b, int height, int format, uint8_t* data) {
    if (info == nullptr) {
        return;
    }
    memset(info, 0, sizeof(*info));
    info->u32PixelFormat = format;
    info->u32Width = a;
    info->u32Height = height;
    info->pu8Plane[0] = data;
    switch (format) {
        case QRN_UTILS_FORMAT_NV21:
            info->u32Pitch[0] = b;
            info->u32Pitch[1] = b;
            if (data != nullptr) {
                info->pu8Plane[1] = data + static_cast<ptrdiff_t>(b) * height;
            }
            break;
        case QRN_UTILS_FORMAT_GRAY:
            info->u32Pitch[0] = b;
            break;
        case QRN_UTILS_FORMAT_RGB:
            // A row length whose byte pitch exceeds 32 bits gets no pitch.
            info->u32Pitch[0] = (b <= INT32_MAX / 3) ? 3 * b : 0;
            break;
        default:
            break;  // unknown formats get no pitch
    }
}

// On failure (a non-positive or overflowing size, an unknown format, more
// than kMaxImageBytes, or malloc failing) the descriptor is zeroed: no field
// then describes an image without a buffer.
void mallocImginfo(_tag_utils_IMAGEINFO* info, int a, int b, int height, int format) {
    if (info == nullptr) {
        return;
    }
    const int64_t bytes = imageBytes(a, b, height, format);
    uint8_t* data = nullptr;
    if (bytes > 0 && bytes <= kMaxImageBytes) {
        data = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
    }
    if (data == nullptr) {
        memset(info, 0, sizeof(*info));
        return;
    }
    setImginfo(info, a, b, height, format, data);
}

// 0 for an unknown format, a non-positive size, a width above the row length
// b, or a count that does not fit in 64 bits.
int64_t imageBytes(int a, int b, int height, int format) {
    if (a <= 0 || b <= 0 || height <= 0 || a > b) {
        return 0;
    }
    // Both factors are below 2^31, so the plane size fits in 62 bits and the
    // NV21 total (1.5 times, summed without a 3x intermediate) stays below
    // 2^63; only RGB can overflow.
    const int64_t plane = static_cast<int64_t>(b) * height;
    switch (format) {
        case QRN_UTILS_FORMAT_NV21:
            return plane + plane / 2;
        case QRN_UTILS_FORMAT_RGB:
            return plane > INT64_MAX / 3 ? 0 : plane * 3;
        case QRN_UTILS_FORMAT_GRAY:
            return plane;
        default:
            return 0;
    }
}

}  // namespace qrn_utils
