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

int toRgb24Scaled(const FbImage* src, FbImage* dst) {
    const int W = src->pitch[0], H = src->height;
    const int a = dst->pitch[0], b = dst->height;
    if (src->format != FB_FORMAT_NV12 && src->format != FB_FORMAT_NV21) return 2;
    uint8_t* full = (uint8_t*)malloc((size_t)W * H * 3 / 2);
    uint8_t* small = (uint8_t*)malloc((size_t)a * b * 3 / 2);
    if (full == nullptr || small == nullptr) {
        free(full);
        free(small);
        return 3;
    }
    uint8_t* fy = full;
    // In size_t: W * H * 5 overflows an int from about 430 megapixels on.
    uint8_t* fu = full + (size_t)W * H;
    uint8_t* fv = full + (size_t)W * H * 5 / 4;
    uint8_t* sy = small;
    uint8_t* su = small + (size_t)a * b;
    uint8_t* sv = small + (size_t)a * b * 5 / 4;
    if (src->format == FB_FORMAT_NV12) {
        libyuv::NV12ToI420(src->plane[0], W, src->plane[1], W, fy, W, fu, W / 2, fv, W / 2, W, H);
    } else {
        libyuv::NV21ToI420(src->plane[0], W, src->plane[1], W, fy, W, fu, W / 2, fv, W / 2, W, H);
    }
    libyuv::I420Scale(fy, W, fu, W / 2, fv, W / 2, W, H, sy, a, su, a / 2, sv, a / 2, a, b,
                      libyuv::kFilterLinear);
    // libyuv's RGB24 is B,G,R in memory; handing it V as U and U as V puts
    // red first.
    libyuv::I420ToRGB24(sy, a, sv, a / 2, su, a / 2, dst->plane[0], 3 * a, a, b);
    free(full);
    free(small);
    return 0;
}

void CFaceBeautyEngine::nv21ToRgbScaled(const FbImage* src, FbImage* dst) {
    if (src == nullptr || dst == nullptr) return;
    const int a = dst->pitch[0], b = dst->height;
    m_resize.initMapping(src->pitch[0], src->height, a, b);
    uint8_t* buffer = (uint8_t*)malloc((size_t)3 * a * b);
    if (buffer == nullptr) return;
    const uint8_t* chroma = src->plane[1];
    uint8_t* swapped = nullptr;
    if (src->format == FB_FORMAT_NV12) {
        // The resizer reads V,U pairs: exchange each U,V pair first.
        const size_t chromaBytes = (size_t)src->pitch[0] * (size_t)(src->height / 2);
        swapped = (uint8_t*)malloc(chromaBytes);
        if (swapped == nullptr) {
            free(buffer);
            return;
        }
        libyuv::SwapUVPlane(src->plane[1], src->pitch[0], swapped, src->pitch[0], src->pitch[0] / 2,
                            src->height / 2);
        chroma = swapped;
    }
    m_resize.YUVResizeNV21(src->plane[0], chroma, buffer, buffer + (size_t)a * b);
    _tag_utils_IMAGEINFO nv21, rgb;
    qrn_utils::setImginfo(&nv21, a, a, b, QRN_UTILS_FORMAT_NV21, buffer);
    qrn_utils::setImginfo(&rgb, a, a, b, QRN_UTILS_FORMAT_RGB, dst->plane[0]);
    m_colorConvert.NV21ToRGB(&nv21, &rgb);
    free(swapped);
    free(buffer);
}
