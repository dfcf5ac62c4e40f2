/*
 * Scales, turns and recolours image planes through libyuv, with temporary heap buffers freed
 * before returning. A single plane is scaled first and then rotated. A semi-planar frame is split
 * into I420, scaled in that form and converted to packed RGB last, so the colour step handles only
 * the target's pixels. Bad arguments and failed allocations return before dst is written.
 */
#include "image/image_conversion.h"

#include <libyuv.h>
#include <stdlib.h>
#include <string.h>

#include "image/fb_image.h"

Status scaleRotatePlane(const ConstPlaneView& src, const PlaneView& dst, int rotation) {
    if (!isRightAngle(rotation)) return Status::kBadArgument;
    // d x e: the size of the scaled picture before it is turned.
    int d, e;
    // A quarter turn swaps the sides: for a dst of 120 x 160 the picture is scaled to d = 160 by e
    // = 120, then turned.
    if (rotation == 90 || rotation == 270) {
        d = dst.height;
        e = dst.width;
    } else {
        d = dst.width;
        e = dst.height;
    }
    const uint8_t* scaled = src.data;
    int scaledStride = src.stride;
    uint8_t* buffer = nullptr;
    // At matching size the rotation reads src directly with its own stride, and buffer stays null,
    // which free accepts.
    if (d != src.width || e != src.height) {
        buffer = (uint8_t*)malloc((size_t)d * (size_t)e);
        if (buffer == nullptr) return Status::kNoMemory;
        libyuv::ScalePlane(src.data, src.stride, src.width, src.height, buffer, d, d, e, libyuv::kFilterLinear);
        scaled = buffer;
        scaledStride = d;
    }
    // libyuv's rotation modes are the clockwise degrees.
    libyuv::RotatePlane(scaled, scaledStride, dst.data, dst.stride, d, e, (libyuv::RotationMode)rotation);
    free(buffer);
    return Status::kOk;
}

// Odd sizes round the chroma up: 5 x 3 gives halfWidth 3, 15 luma bytes and 6 per chroma plane, so
// U starts at 15, V at 21 and the total is 27.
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

Status toRgb24Scaled(const ConstFrameView& src, const PlaneView& dst, int format) {
    if (format != FB_FORMAT_NV12 && format != FB_FORMAT_NV21) return Status::kBadArgument;
    const int W = src.width(), H = src.height();
    // dst.width counts bytes, three per pixel, so 300 means 100 pixels; a width under 3 gives a =
    // 0 and is refused below.
    const int a = dst.width / 3, b = dst.height;
    if (W < 1 || H < 1 || a < 1 || b < 1 || src.luma.data == nullptr || src.chroma.data == nullptr ||
        dst.data == nullptr)
        return Status::kBadArgument;
    // Sizes and offsets in 64 bits: W * H * 5 / 4 passes 2^31 for frames
    // above about 429 million pixels.
    const I420Layout fl = i420Layout(W, H), sl = i420Layout(a, b);
    uint8_t* full = (uint8_t*)malloc(fl.bytes);
    uint8_t* small = (uint8_t*)malloc(sl.bytes);
    // One allocation may have succeeded, so both pointers are freed.
    if (full == nullptr || small == nullptr) {
        free(full);
        free(small);
        return Status::kNoMemory;
    }
    const int fullHalf = fl.halfWidth, smallHalf = sl.halfWidth;
    // Planes in both buffers are packed, which is why the calls below pass plain widths and half
    // widths as strides.
    uint8_t* fy = full;
    uint8_t* fu = full + fl.uOffset;
    uint8_t* fv = full + fl.vOffset;
    uint8_t* sy = small;
    uint8_t* su = small + sl.uOffset;
    uint8_t* sv = small + sl.vOffset;
    if (format == FB_FORMAT_NV12) {
        libyuv::NV12ToI420(src.luma.data, src.luma.stride, src.chroma.data, src.chroma.stride, fy, W, fu, fullHalf, fv,
                           fullHalf, W, H);
    } else {
        libyuv::NV21ToI420(src.luma.data, src.luma.stride, src.chroma.data, src.chroma.stride, fy, W, fu, fullHalf, fv,
                           fullHalf, W, H);
    }
    libyuv::I420Scale(fy, W, fu, fullHalf, fv, fullHalf, W, H, sy, a, su, smallHalf, sv, smallHalf, a, b,
                      libyuv::kFilterLinear);
    // libyuv's RGB24 is B,G,R in memory; handing it V as U and U as V puts
    // red first.
    libyuv::I420ToRGB24(sy, a, sv, smallHalf, su, smallHalf, dst.data, dst.stride, a, b);
    free(full);
    free(small);
    return Status::kOk;
}
