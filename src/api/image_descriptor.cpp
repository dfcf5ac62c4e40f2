#include "api/image_descriptor.h"

namespace {
const int32_t kInternalFormat[3] = {FB_FORMAT_YUV420SP, FB_FORMAT_NV21, FB_FORMAT_NV12};
}

FbImage imageFromDescriptor(const _tag_utils_IMAGEINFO* info) {
    FbImage img = FbImage();
    const int code = info->u32PixelFormat;
    img.format = (code >= 0 && code < 3) ? kInternalFormat[code] : 0;
    img.width = info->u32Width;
    img.height = info->u32Height;
    for (int i = 0; i < 3; ++i) {
        img.plane[i] = info->pu8Plane[i];
        img.pitch[i] = info->u32Pitch[i];
    }
    img.rotation = info->u32Rotation;
    return img;
}

const char* frameRejection(const _tag_utils_IMAGEINFO* info) {
    const int w = info->u32Width, h = info->u32Height, pitch = info->u32Pitch[0];
    const bool planes = info->pu8Plane[0] != nullptr && info->pu8Plane[1] != nullptr;
    if (const char* reason = frameShapeRejection(info->u32PixelFormat, info->u32Rotation, planes, w, h)) return reason;
    // Each plane is read through its own pitch; the bytes behind the width
    // are padding, never image.  pitch[1] = 0 means pitch[0].
    if (pitch < w) return "pitch[0] smaller than the width";
    if (pitch > kMaxFrameSide || (pitch & 1)) return "pitch[0] odd or above 32767";
    const int chromaPitch = info->u32Pitch[1];
    if (chromaPitch != 0 && (chromaPitch < w || chromaPitch > kMaxFrameSide))
        return "pitch[1] smaller than the width or above 32767";
    return nullptr;
}

const char* maskRejection(const _tag_utils_IMAGEINFO* info) {
    if (info->pu8Plane[0] == nullptr) return "mask plane 0 is NULL";
    // The mask is written as height rows of pitch[0] bytes; any size from one
    // byte up, odd ones included, can take it.
    const int h = info->u32Height, pitch = info->u32Pitch[0];
    if (h < 1 || pitch < 1 || h > kMaxFrameSide || pitch > kMaxFrameSide)
        return "mask height or pitch[0] outside 1..32767";
    return nullptr;
}
