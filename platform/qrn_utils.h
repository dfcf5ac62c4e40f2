// Colour conversion and descriptor helpers of the QRN utilities library.
#ifndef QRN_UTILS_H
#define QRN_UTILS_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "qrn_utils_imageinfo.h"

namespace qrn_utils {

// NV21 to RGB (bytes red, green, blue) with BT.601 video-range coefficients,
// the conversion Android camera frames carry.
class ColorConvert {
public:
    ColorConvert();
    ~ColorConvert();

    // Builds the lookup tables. Idempotent and safe to call from several
    // threads; conversions build the tables themselves if nobody has.
    void getYUVToRGBDictionary();
    bool tablesReady() const;

    // src: NV21 descriptor (format 1); dst: RGB descriptor (format 4) of the
    // same size. Returns 0, or -1 for a mismatched or missing descriptor.
    int NV21ToRGB(const _tag_utils_IMAGEINFO* src, _tag_utils_IMAGEINFO* dst);

private:
    int32_t m_yTab[256];   // 1.164 * (Y - 16), 16.16 fixed point
    int32_t m_rvTab[256];  // 1.596 * (V - 128)
    int32_t m_guTab[256];  // 0.391 * (U - 128)
    int32_t m_gvTab[256];  // 0.813 * (V - 128)
    int32_t m_buTab[256];  // 2.018 * (U - 128)
    std::atomic<int> m_ready;
    std::mutex m_buildMutex;
};

// Fills info for an existing buffer: a is the width and b the row length in
// pixels of plane 0 (callers pass equal values); pitch 0 becomes b bytes for
// formats 1 (NV21) and 6 (grey) and 3 * b bytes for format 4 (RGB). NV21 gets
// its chroma plane (pitch b) right after the height luma rows.
void setImginfo(_tag_utils_IMAGEINFO* info, int a, int b, int height, int format, uint8_t* data);

// Allocates the buffer with malloc and fills info; plane 0 stays null when the
// allocation fails. Release the buffer with free(info->pu8Plane[0]).
// Failure (imageBytes 0, a buffer above 2^31 - 1 bytes, or malloc failing)
// leaves the whole descriptor zeroed.
void mallocImginfo(_tag_utils_IMAGEINFO* info, int a, int b, int height, int format);

// Bytes the buffer of a descriptor of this format and size occupies: NV21
// b * height * 3 / 2, RGB 3 * b * height, grey b * height.  0 for an unknown
// format, a size below 1, a > b, or a count beyond int64.
int64_t imageBytes(int a, int b, int height, int format);

}  // namespace qrn_utils

#endif
