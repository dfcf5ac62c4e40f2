/*
 * Fetches the engine's face mask and shows it as an upright image or as a green tint over the
 * photo. uprightFaceMask lets the engine write straight into a matrix in the frame's orientation
 * and then rotates the result, and maskOverlay blends any such mask with the upright picture.
 */
#include "face_mask.h"

#include <opencv2/imgproc.hpp>

#include "qrn_facebeauty.h"

int uprightFaceMask(void* handle, OwnedFrame& frame, int width, int height, cv::Mat& mask) {
    const int rotation = frame.info.u32Rotation;
    const bool sideways = rotation == 90 || rotation == 270;
    // The mask is laid out like the frame: a sideways frame gets a sideways mask.
    cv::Mat frameMask = cv::Mat::zeros(sideways ? width : height, sideways ? height : width, CV_8UC1);
    // Describes frameMask's own pixels, without a copy, so that matrix must outlive the call.
    _tag_utils_IMAGEINFO out = _tag_utils_IMAGEINFO();
    out.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
    out.u32Width = frameMask.cols;
    out.u32Height = frameMask.rows;
    out.pu8Plane[0] = frameMask.data;
    out.u32Pitch[0] = (int32_t)frameMask.step;
    out.u32Rotation = 0;
    const int rc = QRNFaceBeautyGetFaceMask(handle, &frame.info, &out);
    mask = uprightFromFrame(frameMask, rotation);
    return rc;
}

cv::Mat maskOverlay(const cv::Mat& uprightBgr, const cv::Mat& mask) {
    cv::Mat weight;
    cv::resize(mask, weight, uprightBgr.size(), 0, 0, cv::INTER_LINEAR);
    // Full mask becomes weight 0.6, so the photo still shows through: a pixel with all channels at
    // 100 turns to green 193, red and blue 40.
    weight.convertTo(weight, CV_32F, 0.6 / 255.0);
    cv::Mat photo, tint;
    uprightBgr.convertTo(photo, CV_32FC3);
    tint = cv::Mat(photo.size(), CV_32FC3, cv::Scalar(0, 255, 0));  // green: unlike any skin
    cv::Mat w3;
    cv::merge(std::vector<cv::Mat>{weight, weight, weight}, w3);
    cv::Mat blended = photo + (tint - photo).mul(w3);
    cv::Mat out;
    blended.convertTo(out, CV_8UC3);
    return out;
}
