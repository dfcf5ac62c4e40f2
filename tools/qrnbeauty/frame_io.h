// Photos in and out of the engine's NV21 / NV12 frames.
#ifndef QRNBEAUTY_FRAME_IO_H
#define QRNBEAUTY_FRAME_IO_H

#include <stdint.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "qrn_facebeauty.h"

// A semi-planar frame that owns its pixels.
struct OwnedFrame {
    std::vector<uint8_t> pixels;
    _tag_utils_IMAGEINFO info;
};

// Reads a photo as BGR; an odd width or height loses its last column or row.
bool loadPhoto(const std::string& path, cv::Mat& bgr, std::string& error);
// The even-sized part of a decoded photo; false (and why) when under 16 x 16.
bool evenSizedPhoto(const cv::Mat& img, const std::string& path, cv::Mat& bgr, std::string& error);

// The photo turned counter-clockwise by rotation: the sensor frame whose
// rotation turns it upright again.  uprightFromFrame turns it back.
cv::Mat sidewaysFrame(const cv::Mat& upright, int rotation);
cv::Mat uprightFromFrame(const cv::Mat& frame, int rotation);

// BGR (even size) to an NV21 or NV12 frame and back, BT.601 video range.
OwnedFrame frameFromBgr(const cv::Mat& bgr, bool nv12, int rotation);
cv::Mat bgrFromFrame(const OwnedFrame& frame);
// A copy with its own pixels (a plain copy would share the plane pointers).
OwnedFrame cloneFrame(const OwnedFrame& frame);

// A point of a frame of this rotation in the upright photo (w x h) it was
// made from.
cv::Point2f uprightPoint(cv::Point2f framePoint, int rotation, int w, int h);

#endif
