// The two kinds of run: one photo, or every frame of a video.
#ifndef QRNBEAUTY_RUNS_H
#define QRNBEAUTY_RUNS_H

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "cli_options.h"
#include "face_list_json.h"

struct RunSetup {
    CliOptions opts;
    std::string cascadePath;
    bool preview = false;  // engine mode
};

// Prints "qrnbeauty: message" on stderr and returns 1.
int failRun(const std::string& message);

// Writes text into a new file at path; false with error set when it cannot.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

// The photo (upright, even size); facesIn is null without --faces-in.
// Returns the exit status.
int runPhoto(const RunSetup& run, const cv::Mat& upright, const FaceListFile* facesIn);

// Opens a video for reading (quietly) and decodes its first frame into
// first; false when videoio cannot open it or decodes no frame from it.
bool openVideoInput(const std::string& path, cv::VideoCapture& video, cv::Mat& first);

// Every frame of an opened video, starting with its first frame, already
// read.  Returns the exit status.
int runVideo(const RunSetup& run, cv::VideoCapture& video, const cv::Mat& first);

#endif
