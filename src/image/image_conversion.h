// Scaling, rotation and colour conversion of frames, all through libyuv or
// the utilities library.
#ifndef QRN_IMAGE_IMAGE_CONVERSION_H
#define QRN_IMAGE_IMAGE_CONVERSION_H

#include <stddef.h>

#include "common/status.h"
#include "image/fb_image.h"

// Writes dst with src scaled bilinearly and rotated clockwise by rotation
// (src scaled to dst's size turned back by rotation).  kOk; dst stays
// unwritten with kBadArgument for a rotation other than the four, kNoMemory
// when the scaling buffer cannot be allocated.
Status scaleRotatePlane(const ConstPlaneView& src, const PlaneView& dst, int rotation);

// Where the planes of a tightly packed I420 image of w x h lie: luma at 0
// (stride w), U at uOffset and V at vOffset (stride halfWidth), bytes in
// all.  64-bit, so frames above 2^31 bytes get their true offsets; odd
// sizes get the rounded-up chroma halves.
struct I420Layout {
    size_t uOffset;
    size_t vOffset;
    size_t bytes;
    int halfWidth;
};
I420Layout i420Layout(int w, int h);

// Writes dst (dst.width / 3 x dst.height RGB pixels, red first; the width
// of a view is in bytes) with the frame src scaled to that size; format is
// FB_FORMAT_NV12 or FB_FORMAT_NV21.  kOk, kBadArgument for another format
// (or a missing plane or empty size), kNoMemory when memory runs out; dst is
// not written unless kOk is returned.
Status toRgb24Scaled(const ConstFrameView& src, const PlaneView& dst, int format);

#endif
