// The engine's face/skin mask as an upright grey image, and the photo with
// the mask laid over it.
#ifndef QRNBEAUTY_FACE_MASK_H
#define QRNBEAUTY_FACE_MASK_H

#include <opencv2/core.hpp>

#include "frame_io.h"

// QRNFaceBeautyGetFaceMask of frame into a grey image that lies over the
// upright picture at width x height (upright sizes): the engine's mask is
// asked for in the frame's own orientation and turned upright by the frame's
// rotation.  Returns the call's result (the faces found); with no face the
// mask stays 0.
int uprightFaceMask(void* handle, OwnedFrame& frame, int width, int height, cv::Mat& mask);

// The upright photo with the mask (any size, stretched to the photo) laid
// over it in colour: the stronger the mask, the stronger the tint.
cv::Mat maskOverlay(const cv::Mat& uprightBgr, const cv::Mat& mask);

#endif
