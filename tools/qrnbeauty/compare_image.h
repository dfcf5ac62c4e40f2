// Before and after side by side, each half labelled.
#ifndef QRNBEAUTY_COMPARE_IMAGE_H
#define QRNBEAUTY_COMPARE_IMAGE_H

#include <opencv2/core.hpp>

// before | after, both of one size, with "before" and "after" written in the
// upper-left corner of their halves.
cv::Mat sideBySide(const cv::Mat& before, const cv::Mat& after);

// Height of the label band in the upper-left corner of each half.
int compareLabelHeight(int imageHeight);

#endif
