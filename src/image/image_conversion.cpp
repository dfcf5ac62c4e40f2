#include "image/image_conversion.h"

#include <libyuv.h>
#include <stdlib.h>
#include <string.h>

#include "engine/face_beauty_engine.h"

int scaleRotatePlane(const FbImage* src, FbImage* dst, int rotation) {
    int d, e;
    if (rotation == 90 || rotation == 270) {
        d = dst->height;
        e = dst->pitch[0];
    } else {
        d = dst->pitch[0];
        e = dst->height;
    }
    const uint8_t* scaled = src->plane[0];
    uint8_t* buffer = nullptr;
    if (d != src->pitch[0] || e != src->height) {
        buffer = (uint8_t*)malloc((size_t)dst->height * (size_t)dst->pitch[0]);
        if (buffer == nullptr) return 0;
        libyuv::ScalePlane(src->plane[0], src->pitch[0], src->pitch[0], src->height, buffer, d, d, e,
                           libyuv::kFilterLinear);
        scaled = buffer;
    }
    switch (rotation) {
        case 0:
            memcpy(dst->plane[0], scaled, (size_t)dst->pitch[0] * (size_t)dst->height);
            break;
        case 90:
            libyuv::RotatePlane90(scaled, d, dst->plane[0], e, d, e);
            break;
        case 180:
            libyuv::RotatePlane180(scaled, d, dst->plane[0], dst->pitch[0], dst->width, dst->height);
            break;
        case 270:
            libyuv::RotatePlane270(scaled, d, dst->plane[0], e, d, e);
            break;
        default:
            break;
    }
    free(buffer);
    return 0;
}

I420Layout i420Layout(int w, int h) {
    I420Layout l;
    l.halfWidth = (w + 1) / 2;
    const size_t luma = (size_t)w * (size_t)h;
    const size_t chroma = (size_t)l.halfWidth * (size_t)((h + 1) / 2);
    l.uOffset = luma;
    l.vOffset = luma + chroma;
    l.bytes = luma + 2 * chroma;
    return l;
}

int toRgb24Scaled(const FbImage* src, FbImage* dst) {
    if (src->format != FB_FORMAT_NV12 && src->format != FB_FORMAT_NV21) return 2;
    const int W = src->pitch[0], H = src->height;
    const int a = dst->pitch[0], b = dst->height;
    if (W < 1 || H < 1 || a < 1 || b < 1 || src->plane[0] == nullptr || src->plane[1] == nullptr ||
        dst->plane[0] == nullptr)
        return 2;
    // Sizes and offsets in 64 bits: W * H * 5 / 4 passes 2^31 for frames
    // above about 429 million pixels.
    const I420Layout fl = i420Layout(W, H), sl = i420Layout(a, b);
    uint8_t* full = (uint8_t*)malloc(fl.bytes);
    uint8_t* small = (uint8_t*)malloc(sl.bytes);
    if (full == nullptr || small == nullptr) {
        free(full);
        free(small);
        return 3;
    }
    const int fullHalf = fl.halfWidth, smallHalf = sl.halfWidth;
    uint8_t* fy = full;
    uint8_t* fu = full + fl.uOffset;
    uint8_t* fv = full + fl.vOffset;
    uint8_t* sy = small;
    uint8_t* su = small + sl.uOffset;
    uint8_t* sv = small + sl.vOffset;
    if (src->format == FB_FORMAT_NV12) {
        libyuv::NV12ToI420(src->plane[0], W, src->plane[1], W, fy, W, fu, fullHalf, fv, fullHalf, W, H);
    } else {
        libyuv::NV21ToI420(src->plane[0], W, src->plane[1], W, fy, W, fu, fullHalf, fv, fullHalf, W, H);
    }
    libyuv::I420Scale(fy, W, fu, fullHalf, fv, fullHalf, W, H, sy, a, su, smallHalf, sv, smallHalf, a, b,
                      libyuv::kFilterLinear);
    // libyuv's RGB24 is B,G,R in memory; handing it V as U and U as V puts
    // red first.
    libyuv::I420ToRGB24(sy, a, sv, smallHalf, su, smallHalf, dst->plane[0], 3 * a, a, b);
    free(full);
    free(small);
    return 0;
}

int CFaceBeautyEngine::nv21ToRgbScaled(const FbImage* src, FbImage* dst) {
    if (src == nullptr || dst == nullptr) return 2;
    const int a = dst->pitch[0], b = dst->height;
    if (src->plane[0] == nullptr || src->plane[1] == nullptr || dst->plane[0] == nullptr) return 2;
    // The resizer takes even sizes from 2 to 32768; anything else leaves dst
    // unwritten rather than converting a buffer the resizer never filled.
    if (m_resize.initMapping(src->pitch[0], src->height, a, b) != 0) return 2;
    const size_t lumaBytes = (size_t)a * (size_t)b;
    uint8_t* buffer = (uint8_t*)malloc(3 * lumaBytes);
    if (buffer == nullptr) return 3;
    const uint8_t* chroma = src->plane[1];
    uint8_t* swapped = nullptr;
    if (src->format == FB_FORMAT_NV12) {
        // The resizer reads V,U pairs: exchange each U,V pair first.
        const size_t chromaBytes = (size_t)src->pitch[0] * (size_t)(src->height / 2);
        swapped = (uint8_t*)malloc(chromaBytes);
        if (swapped == nullptr) {
            free(buffer);
            return 3;
        }
        libyuv::SwapUVPlane(src->plane[1], src->pitch[0], swapped, src->pitch[0], src->pitch[0] / 2,
                            src->height / 2);
        chroma = swapped;
    }
    int result = m_resize.YUVResizeNV21(src->plane[0], chroma, buffer, buffer + lumaBytes) == 0 ? 0 : 2;
    if (result == 0) {
        _tag_utils_IMAGEINFO nv21, rgb;
        qrn_utils::setImginfo(&nv21, a, a, b, QRN_UTILS_FORMAT_NV21, buffer);
        qrn_utils::setImginfo(&rgb, a, a, b, QRN_UTILS_FORMAT_RGB, dst->plane[0]);
        if (m_colorConvert.NV21ToRGB(&nv21, &rgb) != 0) result = 2;
    }
    free(swapped);
    free(buffer);
    return result;
}
