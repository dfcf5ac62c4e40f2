// The engine's own image record and a view over one.
#ifndef QRN_IMAGE_FB_IMAGE_H
#define QRN_IMAGE_FB_IMAGE_H

#include <stdint.h>

#include "image/plane_view.h"

// Internal format codes.
enum {
    FB_FORMAT_YUV420SP = 1,  // semi-planar, chroma order unknown (treated as NV21)
    FB_FORMAT_NV12 = 2,
    FB_FORMAT_NV21 = 3,
};

// An image described over pixels it does not own: width x height pixels,
// plane i's rows pitch[i] bytes apart (pitch[1] = 0 means pitch[0]).
struct FbImage {
    int32_t format;      // FB_FORMAT_*; unset for images the engine builds
    int32_t width;
    int32_t height;
    uint8_t* plane[4];   // luma (or only) plane, interleaved chroma; 2 and 3 unused
    int32_t pitch[4];    // bytes per row of each plane
    int32_t rotation;    // clockwise degrees to upright: 0, 90, 180, 270
};

// The chroma plane's row stride: pitch[1], or pitch[0] when it is 0.
inline int32_t chromaPitchOf(const FbImage& image) { return image.pitch[1] != 0 ? image.pitch[1] : image.pitch[0]; }

// Plane 0 of image as a view (a grey or a luma plane).
inline PlaneView lumaViewOf(const FbImage& image) {
    return PlaneView{image.plane[0], image.pitch[0], image.width, image.height};
}

// The semi-planar frame of image: luma rows at pitch[0], chroma rows at its
// chroma pitch.
inline FrameView frameViewOf(const FbImage& image) {
    return semiPlanarView(image.plane[0], image.pitch[0], image.plane[1], chromaPitchOf(image), image.width,
                          image.height);
}

inline bool isRightAngle(int rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

#endif
