// The engine's reduced RGB copy of a frame (the skin colour search reads
// it): scaled by the utilities library's NV21 resizer, converted by its
// NV21-to-RGB converter, both held by the engine.
#include <libyuv.h>
#include <stdlib.h>

#include "common/malloc_owner.h"
#include "engine/face_beauty_engine.h"

Status CFaceBeautyEngine::nv21ToRgbScaled(const ConstFrameView& src, const PlaneView& dst, int format) {
    const int a = dst.width / 3, b = dst.height;
    if (src.luma.data == nullptr || src.chroma.data == nullptr || dst.data == nullptr) return Status::kBadArgument;
    // The resizer takes even sizes from 2 to 32768; anything else leaves dst
    // unwritten rather than converting a buffer the resizer never filled.
    // (-2: its tables could not be allocated.)
    const int mapping = m_resize.initMapping(src.width(), src.height(), a, b);
    if (mapping != 0) return mapping == -2 ? Status::kNoMemory : Status::kRefused;
    const size_t lumaBytes = (size_t)a * (size_t)b;
    const MallocOwner<uint8_t> owned = mallocOwned<uint8_t>(3 * lumaBytes);
    uint8_t* buffer = owned.get();
    if (buffer == nullptr) return Status::kNoMemory;
    const uint8_t* chroma = src.chroma.data;
    int chromaStride = src.chroma.stride;
    MallocOwner<uint8_t> swapped;
    if (format == FB_FORMAT_NV12) {
        // The resizer reads V,U pairs: exchange each U,V pair first.
        const size_t chromaBytes = (size_t)src.chroma.width * (size_t)src.chroma.height;
        swapped = mallocOwned<uint8_t>(chromaBytes);
        if (swapped == nullptr) return Status::kNoMemory;
        libyuv::SwapUVPlane(src.chroma.data, src.chroma.stride, swapped.get(), src.chroma.width,
                            src.chroma.width / 2, src.chroma.height);
        chroma = swapped.get();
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
    return result;
}
