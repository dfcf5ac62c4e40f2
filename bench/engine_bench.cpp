// Frame preparation, a whole face-free frame call, and the busy flag every
// call on a handle takes and hands back.
#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"

namespace {

// Blue follows x and green follows y, both wrapping at 256: x = 37 gives 259, stored as 3, and y =
// 86 gives 258, stored as 2. Red stays at 90.
OwnedFrame greyPattern(int w, int h) {
    cv::Mat bgr(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b((uint8_t)(x * 7), (uint8_t)(y * 3), 90);
    return frameFromBgr(bgr, false, 0);
}

void BM_setSmallImg(benchmark::State& state) {
    quietEngineLog();
    const int w = (int)state.range(0), h = (int)state.range(1), rot = (int)state.range(2);
    OwnedFrame f = greyPattern(w, h);
    // Only the descriptor's rotation changes, the pixels keep their w x h layout. It must be set
    // before the FbImage is made from the descriptor.
    f.info.u32Rotation = rot;
    FbImage frame = imageFromDescriptor(&f.info);
    CFaceBeautyEngine engine;
    for (auto _ : state) {
        engine.setSmallImg(&frame);
        benchmark::DoNotOptimize(engine.m_workImg.plane[0]);
        // Each pass releases the image it built, so the measured time covers both the build and
        // the release.
        EngineProbe(engine).freeWorkImage();
    }
}
BENCHMARK(BM_setSmallImg)->Args({1280, 720, 0})->Args({1920, 1080, 0})->Args({1920, 1080, 90})
    ->Unit(benchmark::kMicrosecond);

void BM_ProcessFaceFree1080p(benchmark::State& state) {
    quietEngineLog();
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
        state.SkipWithError("engine init failed");
        return;
    }
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(handle, &l);
    OwnedFrame f = greyPattern(1920, 1080);
    // The same buffer goes through every call without being restored, unlike in benchmarks with a
    // face, where repeated effects would deform it.
    for (auto _ : state) QRNFaceBeautyProcess(handle, &f.info);
    QRNFaceBeautyUninit(&handle);
}
BENCHMARK(BM_ProcessFaceFree1080p)->Unit(benchmark::kMillisecond);

// The flag alone: taken and handed back, uncontended (what every exported
// call on a handle adds).
void BM_CallFlagTakenAndHandedBack(benchmark::State& state) {
    CFaceBeautyEngine engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.tryBeginCall());
        engine.endCall();
    }
}
BENCHMARK(BM_CallFlagTakenAndHandedBack)->Unit(benchmark::kNanosecond);

// The cheapest exported call on a handle, flag included, beside the flag
// and a frame call above.
void BM_GetLevelCall(benchmark::State& state) {
    quietEngineLog();
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
        state.SkipWithError("engine init failed");
        return;
    }
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    for (auto _ : state) benchmark::DoNotOptimize(QRNFaceBeautyGetLevel(handle, &l));
    QRNFaceBeautyUninit(&handle);
}
BENCHMARK(BM_GetLevelCall)->Unit(benchmark::kNanosecond);

}  // namespace
