/*
 * Joins two images into one and writes a caption on a black band in each half. Text scale, stroke
 * and padding derive from the image height, so label and compareLabelHeight must keep the same
 * formulas to agree on the band.
 */
#include "compare_image.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

// Height 900 gives scale 1.0; the limits take effect below 360 and above 2700 rows.
double labelScale(int imageHeight) { return std::min(3.0, std::max(0.4, imageHeight / 900.0)); }

void label(cv::Mat& half, const char* text) {
    const double scale = labelScale(half.rows);
    const int thickness = std::max(1, (int)(scale * 2 + 0.5));
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
    const int pad = std::max(3, size.height / 3);
    // Clipped to the half, because OpenCV throws on a region outside the image.
    const cv::Rect band(0, 0, std::min(half.cols, size.width + 2 * pad), compareLabelHeight(half.rows));
    half(band).setTo(cv::Scalar(0, 0, 0));
    cv::putText(half, text, cv::Point(pad, pad + size.height), cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
}

}  // namespace

// Measures "before" for both captions, so the two bands get equal height.
int compareLabelHeight(int imageHeight) {
    const double scale = labelScale(imageHeight);
    const int thickness = std::max(1, (int)(scale * 2 + 0.5));
    int baseline = 0;
    const cv::Size size = cv::getTextSize("before", cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
    const int pad = std::max(3, size.height / 3);
    return std::min(imageHeight, size.height + baseline + 2 * pad);
}

cv::Mat sideBySide(const cv::Mat& before, const cv::Mat& after) {
    cv::Mat both;
    cv::hconcat(before, after, both);
    // left and right are views into both, so the labels are drawn into the result while before and
    // after stay untouched.
    cv::Mat left = both(cv::Rect(0, 0, before.cols, before.rows));
    cv::Mat right = both(cv::Rect(before.cols, 0, after.cols, after.rows));
    label(left, "before");
    label(right, "after");
    return both;
}
