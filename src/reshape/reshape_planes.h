// The planes the reshaping kernels work on.
#ifndef QRN_RESHAPE_RESHAPE_PLANES_H
#define QRN_RESHAPE_RESHAPE_PLANES_H

#include <stdint.h>

// A semi-planar frame: width x height luma bytes, rows stride bytes apart,
// then height / 2 rows of interleaved chroma pairs, also stride bytes apart.
// width and height are even.
struct PlanePair {
    uint8_t* luma;
    uint8_t* chroma;
    int32_t stride;
    int32_t width;
    int32_t height;
};

struct IntPoint {
    int32_t x;
    int32_t y;
};

#endif
