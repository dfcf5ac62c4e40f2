// Shared helpers of the benchmarks.
#ifndef QRN_BENCH_SUPPORT_H
#define QRN_BENCH_SUPPORT_H

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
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

// A capture engine with the working image of one test photo built.
struct PhotoEngine {
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;
    OwnedFrame frame;

    // Skips the benchmark and returns false when the photo or the engine is
    // missing.
    bool open(benchmark::State& state, const std::string& photo) {
        quietEngineLog();
        cv::Mat bgr;
        if (!loadBenchPhoto(state, photo, bgr)) return false;
        if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return false;
        }
        engine = engineOfHandle(handle);
        frame = frameFromBgr(bgr, false, 0);
        FbImage img = imageFromDescriptor(&frame.info);
        engine->setSmallImg(&img);
        return true;
    }
    // The first face of the capture search, or false (and the benchmark skipped).
    bool firstFace(benchmark::State& state, cv::Rect& face) {
        std::vector<cv::Rect> faces;
        if (engine->faceDetectV2(faces) < 1) {
            state.SkipWithError("no face found");
            return false;
        }
        face = faces[0];
        return true;
    }
    ~PhotoEngine() {
        if (engine) EngineProbe(*engine).freeWorkImage();
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

// The pixels of an 8-bit matrix as a plane view (width in bytes).
inline PlaneView matView(cv::Mat& m) {
    return PlaneView{m.ptr<uint8_t>(0), (int32_t)m.step[0], m.cols * (int32_t)m.elemSize(), m.rows};
}

#endif
