// The engine's reduced RGB copy of a frame (the skin colour search reads
// it): scaled by the utilities library's NV21 resizer, converted by its
// NV21-to-RGB converter, both held by the engine.
#include <libyuv.h>
#include <stdlib.h>

#include "engine/face_beauty_engine.h"

Status CFaceBeautyEngine::nv21ToRgbScaled(const ConstFrameView& src, const PlaneView& dst, int format) {
    const int a = dst.width / 3, b = dst.height;
    if (src.luma.data == nullptr || src.chroma.data == nullptr || dst.data == nullptr) return Status::kBadArgument;
    // The resizer takes even sizes from 2 to 32768; anything else leaves dst
    // unwritten rather than converting a buffer the resizer never filled.
    if (m_resize.initMapping(src.width(), src.height(), a, b) != 0) return Status::kRefused;
    const size_t lumaBytes = (size_t)a * (size_t)b;
    uint8_t* buffer = (uint8_t*)malloc(3 * lumaBytes);
    if (buffer == nullptr) return Status::kNoMemory;
    const uint8_t* chroma = src.chroma.data;
    int chromaStride = src.chroma.stride;
    uint8_t* swapped = nullptr;
    if (format == FB_FORMAT_NV12) {
        // The resizer reads V,U pairs: exchange each U,V pair first.
        const size_t chromaBytes = (size_t)src.chroma.width * (size_t)src.chroma.height;
        swapped = (uint8_t*)malloc(chromaBytes);
        if (swapped == nullptr) {
            free(buffer);
            return Status::kNoMemory;
        }
        libyuv::SwapUVPlane(src.chroma.data, src.chroma.stride, swapped, src.chroma.width, src.chroma.width / 2,
                            src.chroma.height);
        chroma = swapped;
        chromaStride = src.chroma.width;
    }
    Status result =
        m_resize.YUVResizeNV21(src.luma.data, src.luma.stride, chroma, chromaStride, buffer, buffer + lumaBytes) == 0
            ? Status::kOk
            : Status::kRefused;
    if (ok(result)) {
        _tag_utils_IMAGEINFO nv21, rgb;
        qrn_utils::setImginfo(&nv21, a, a, b, QRN_UTILS_FORMAT_NV21, buffer);
        qrn_utils::setImginfo(&rgb, a, a, b, QRN_UTILS_FORMAT_RGB, dst.data);
        if (m_colorConvert.NV21ToRGB(&nv21, &rgb) != 0) result = Status::kRefused;
    }
    free(swapped);
    free(buffer);
    return result;
}
