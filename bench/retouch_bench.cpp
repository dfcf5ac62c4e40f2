// Skin smoothing and lightening on real photos with their real skin mask,
// beside OpenCV's bilateral filter and guided filter on the same luma plane,
// and the bare cost of six threads started and joined per call, as the
// smoothing once paid.
#include <pthread.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "common/scratch_arena.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "retouch/lighten_tables.h"
#include "retouch/retouch_process.h"

namespace {

// A capture engine with one photo (resized to w x h) as its frame, its faces
// found and its skin mask built, ready for the retouching stages.
struct RetouchFixture {
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;
    OwnedFrame frame;
    FbImage image = FbImage();

    bool open(benchmark::State& state, int w, int h) {
        quietEngineLog();
        cv::Mat bgr;
        if (!loadBenchPhoto(state, "faces/misc/obama-1080p.jpg", bgr)) return false;
        if (bgr.cols != w || bgr.rows != h) cv::resize(bgr, bgr, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return false;
        }
        engine = engineOfHandle(handle);
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = 100;
        l.u32LightenLevel = 100;
        QRNFaceBeautySetLevel(handle, &l);
        frame = frameFromBgr(bgr, false, 0);
        image = imageFromDescriptor(&frame.info);
        EngineProbe(*engine).beginFrame(&image);
        std::vector<cv::Rect> faces;
        engine->faceDetectV2(faces);
        engine->updateTrackedFaces(faces);
        EngineProbe(*engine).freeWorkImage();
        if (engine->m_vecFaces.empty()) {
            state.SkipWithError("no face found");
            return false;
        }
        engine->skinDetect(&image);
        if (!EngineProbe(*engine).skinMask().valid) {
            state.SkipWithError("no skin mask");
            return false;
        }
        EngineProbe(*engine).bindFrame(&image);
        return true;
    }
    cv::Mat luma() { return cv::Mat(image.height, image.pitch[0], CV_8UC1, image.plane[0], image.pitch[0]); }
    ~RetouchFixture() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

#define RETOUCH_SIZES ->Args({1280, 720})->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)

void BM_skinSmooth(benchmark::State& state) {
    RetouchFixture f;
    if (!f.open(state, (int)state.range(0), (int)state.range(1))) return;
    for (auto _ : state) f.engine->skinSmooth();
}
BENCHMARK(BM_skinSmooth) RETOUCH_SIZES->UseRealTime();

void BM_skinLight(benchmark::State& state) {
    RetouchFixture f;
    if (!f.open(state, (int)state.range(0), (int)state.range(1))) return;
    for (auto _ : state) f.engine->skinLight();
}
BENCHMARK(BM_skinLight) RETOUCH_SIZES->UseRealTime();

// The same filter with every band on the calling thread: its compute alone,
// one thread.
void BM_skinSmoothOneThread(benchmark::State& state) {
    RetouchFixture f;
    if (!f.open(state, (int)state.range(0), (int)state.range(1))) return;
    CFaceBeautyEngine& e = *f.engine;
    const FbImage& img = f.image;
    const int64_t need = smoothScratchBytes(img.width, img.height, e.m_nMaskShift);
    const RunOptions run{nullptr, 1, arenaPiece(&e.m_scratchArena, need)};
    const EngineProbe::SkinMask mask = EngineProbe(e).skinMask();
    for (auto _ : state)
        skin_smooth_process(packedView<const uint8_t>(mask.data, mask.cols, mask.rows), lumaViewOf(img), 70,
                            e.m_nMaskShift, run);
}
BENCHMARK(BM_skinSmoothOneThread) RETOUCH_SIZES;

// OpenCV on one thread, as the comparison figures were taken.
struct OneOpenCvThread {
    int before = cv::getNumThreads();
    OneOpenCvThread() { cv::setNumThreads(1); }
    ~OneOpenCvThread() { cv::setNumThreads(before); }
};

void BM_cvBilateralFilter(benchmark::State& state) {
    RetouchFixture f;
    if (!f.open(state, (int)state.range(0), (int)state.range(1))) return;
    OneOpenCvThread one;
    const cv::Mat src = f.luma().clone();
    cv::Mat dst;
    for (auto _ : state) cv::bilateralFilter(src, dst, 9, 30.0, 9.0);
}
BENCHMARK(BM_cvBilateralFilter) RETOUCH_SIZES;

void BM_cvGuidedFilter(benchmark::State& state) {
    RetouchFixture f;
    if (!f.open(state, (int)state.range(0), (int)state.range(1))) return;
    OneOpenCvThread one;
    const cv::Mat src = f.luma().clone();
    cv::Mat dst;
    for (auto _ : state) cv::ximgproc::guidedFilter(src, src, dst, 8, 400.0);
}
BENCHMARK(BM_cvGuidedFilter) RETOUCH_SIZES;

// Six threads started and joined with nothing to do: what every smoothing
// call paid for its bands when each call started threads of its own.
void* idle(void*) { return nullptr; }

void BM_smoothThreadsStartJoin(benchmark::State& state) {
    constexpr int kThreads = 6;
    pthread_t handles[kThreads];
    for (auto _ : state) {
        for (int k = 0; k < kThreads; ++k) pthread_create(&handles[k], nullptr, idle, nullptr);
        for (int k = 0; k < kThreads; ++k) pthread_join(handles[k], nullptr);
    }
}
BENCHMARK(BM_smoothThreadsStartJoin)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
