// Shared helpers of the benchmarks.
#ifndef QRN_BENCH_SUPPORT_H
#define QRN_BENCH_SUPPORT_H

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "frame_io.h"

inline void quietEngineLog() {
    static bool done = false;
    if (!done) __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    done = true;
}

inline std::string benchPhoto(const std::string& relative) {
    const char* env = getenv("QRN_TESTDATA");
    return std::string(env ? env : QRN_TESTDATA_DIR) + "/" + relative;
}

inline const char* benchCascade() { return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml"; }

// Loads a test photo; skips the benchmark when it is missing.
inline bool loadBenchPhoto(benchmark::State& state, const std::string& relative, cv::Mat& bgr) {
    std::string error;
    if (!loadPhoto(benchPhoto(relative), bgr, error)) {
        state.SkipWithError(("test data missing: " + error).c_str());
        return false;
    }
    return true;
}

#endif
