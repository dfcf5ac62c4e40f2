// Scaling, rotation and colour conversion of frames, all through libyuv or
// the utilities library.
#ifndef QRN_IMAGE_IMAGE_CONVERSION_H
#define QRN_IMAGE_IMAGE_CONVERSION_H

#include "image/fb_image.h"

// Writes plane 0 of dst (pitch[0] x height bytes, allocated by the caller)
// with plane 0 of src scaled bilinearly and rotated clockwise by rotation.
// Returns 0; dst stays unwritten for a rotation other than the four or when
// the scaling buffer cannot be allocated.
int scaleRotatePlane(const FbImage* src, FbImage* dst, int rotation);

// Writes plane 0 of dst (dst.pitch[0] x dst.height RGB pixels, red first)
// with the NV12 or NV21 frame src scaled to that size.  Returns 0, 2 for
// another format (or a missing plane or empty size), 3 when memory runs
// out; dst is not written unless 0 is returned.
int toRgb24Scaled(const FbImage* src, FbImage* dst);

#endif
