// The engine's own image record and a view over one.
#ifndef QRN_IMAGE_FB_IMAGE_H
#define QRN_IMAGE_FB_IMAGE_H

#include <stdint.h>

// Internal format codes.
enum {
    FB_FORMAT_YUV420SP = 1,  // semi-planar, chroma order unknown (treated as NV21)
    FB_FORMAT_NV12 = 2,
    FB_FORMAT_NV21 = 3,
};

// An image described over pixels it does not own.  The engine uses pitch[0]
// as the row length in pixels of plane 0.
struct FbImage {
    int32_t format;      // FB_FORMAT_*; unset for images the engine builds
    int32_t width;
    int32_t height;
    uint8_t* plane[4];   // luma (or only) plane, interleaved chroma; 2 and 3 unused
    int32_t pitch[4];    // bytes per row of each plane
    int32_t rotation;    // clockwise degrees to upright: 0, 90, 180, 270
};

struct FbImageView {
    FbImage* pImage;
    int32_t width;   // pitch[0] of the image
    int32_t height;
};

inline bool isRightAngle(int rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

#endif
