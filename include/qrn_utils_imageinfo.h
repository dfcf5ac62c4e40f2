// Image descriptor shared by the QRN utilities library, the beauty engine and
// the application.
#ifndef QRN_UTILS_IMAGEINFO_H
#define QRN_UTILS_IMAGEINFO_H

#include <stdint.h>

// Frame format codes accepted on the engine interface.
#define QRN_FORMAT_YUV420SP 0  // semi-planar 4:2:0, chroma order unspecified
#define QRN_FORMAT_NV21 1      // luma, then interleaved V,U
#define QRN_FORMAT_NV12 2      // luma, then interleaved U,V

// Codes the utilities library uses for its own descriptors.
#define QRN_UTILS_FORMAT_NV21 1
#define QRN_UTILS_FORMAT_RGB 4
#define QRN_UTILS_FORMAT_GRAY 6

typedef struct _tag_utils_IMAGEINFO {
    int32_t u32PixelFormat;  // format code
    int32_t u32Width;        // pixels
    int32_t u32Height;       // rows
    uint8_t* pu8Plane[4];    // 0 luma, 1 interleaved chroma
    int32_t u32Pitch[4];     // bytes from one row to the next, per plane
    int32_t u32Rotation;     // clockwise degrees that turn the frame upright
} UTILS_IMAGEINFO;

#endif
