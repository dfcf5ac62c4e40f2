#include "quiet_decode.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

void silenceOpenCvLog() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // OpenCV's FFmpeg backend reads its log level from here when it first
    // starts; -8 is FFmpeg's "quiet" (its decoders log from their own
    // threads, out of reach of captureStderr).  A level the user set stays.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
}

std::string captureStderr(const std::function<void()>& fn) {
    fflush(stderr);
    FILE* sink = tmpfile();
    const int saved = sink ? dup(2) : -1;
    if (saved < 0 || dup2(fileno(sink), 2) < 0) {
        if (saved >= 0) close(saved);
        if (sink) fclose(sink);
        fn();
        return "";
    }
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(sink);
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
    fclose(sink);
    return text;
}

bool decodePhoto(const std::string& path, cv::Mat& bgr, std::string& error) {
    cv::Mat img;
    bool threw = false;
    const std::string said = captureStderr([&] {
        try {
            img = cv::imread(path, cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            threw = true;
        }
    });
    // libjpeg warns and fills the missing rows with grey; other codecs give
    // no image at all.
    const bool damaged = said.find("Premature end") != std::string::npos ||
                         said.find("Corrupt JPEG") != std::string::npos ||
                         said.find("truncated") != std::string::npos;
    if (damaged) {
        error = "cannot read '" + path + "': the image data is damaged or cut short";
        return false;
    }
    if (threw || img.empty()) {
        error = "cannot read '" + path + "': not an image OpenCV can decode, or a damaged one";
        return false;
    }
    bgr = img;
    return true;
}
