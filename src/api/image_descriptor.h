// Caller descriptors to the engine's image record.
#ifndef QRN_API_IMAGE_DESCRIPTOR_H
#define QRN_API_IMAGE_DESCRIPTOR_H

#include "api/frame_check.h"
#include "image/fb_image.h"
#include "qrn_utils_imageinfo.h"

// Builds an FbImage over the descriptor's planes; nothing is copied.  The
// format code goes through the interface table (0 -> 1, 1 -> 3, 2 -> 2); any
// other code becomes 0.
FbImage imageFromDescriptor(const _tag_utils_IMAGEINFO* info);

// Null when the frame can be processed safely, else the reason, for the log.
const char* frameRejection(const _tag_utils_IMAGEINFO* info);

// Null when the face-mask call can write its mask into info, else the reason.
const char* maskRejection(const _tag_utils_IMAGEINFO* info);

#endif
