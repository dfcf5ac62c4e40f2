// Reading photos without the codecs' own lines on stderr, and telling a
// damaged or truncated file from a good one by what the decoder reported.
#ifndef QRNBEAUTY_QUIET_DECODE_H
#define QRNBEAUTY_QUIET_DECODE_H

#include <functional>
#include <opencv2/core.hpp>
#include <string>

// OpenCV's and FFmpeg's own log lines off, for the process.
void silenceOpenCvLog();

// Runs fn with the process's stderr (file descriptor 2) diverted and
// returns what was written to it meanwhile.
std::string captureStderr(const std::function<void()>& fn);

// Decodes a photo (BGR). False with a one-line reason when OpenCV cannot
// decode it or its decoder reported the data as damaged or cut short.
bool decodePhoto(const std::string& path, cv::Mat& bgr, std::string& error);

#endif
