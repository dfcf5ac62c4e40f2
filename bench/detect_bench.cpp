// Capture-mode detection on the working images of real photos.
#include <opencv2/core/utility.hpp>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"

namespace {

// state.range(0): photo (0 = 720p, 1 = 1080p); range(1): OpenCV threads
// (1 = OpenCV's own pool, 0 = the calling thread only).
void BM_faceDetectV2(benchmark::State& state) {
    PhotoEngine pe;
    // The open call builds the working image before the loop, so the timed part is the search
    // alone. A missing photo or engine has already marked the run as skipped, and the destructor
    // of pe cleans up.
    if (!pe.open(state, state.range(0) == 0 ? "faces/misc/obama-720p.jpg" : "faces/misc/obama-1080p.jpg")) return;
    const int previousThreads = cv::getNumThreads();
    // With 0, OpenCV runs its parallel regions one after the other on the caller.
    cv::setNumThreads(state.range(1) ? previousThreads : 0);
    int faces = 0;
    for (auto _ : state) {
        std::vector<cv::Rect> out;
        faces = pe.engine->faceDetectV2(out);
    }
    state.counters["faces"] = faces;
    // The thread count is global to the process, so later benchmarks would inherit it if it were
    // not put back.
    cv::setNumThreads(previousThreads);
}
BENCHMARK(BM_faceDetectV2)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"1080p", "cvthreads"})
    ->Unit(benchmark::kMillisecond);

// The engine is built directly, without a handle or a cascade, because the faces come from the
// list and not from a search of the flat-coloured frame.
void BM_faceDetectV2FromFaceList(benchmark::State& state) {
    quietEngineLog();
    CFaceBeautyEngine engine;
    cv::Mat bgr(1080, 1920, CV_8UC3, cv::Scalar(90, 120, 160));
    OwnedFrame f = frameFromBgr(bgr, false, 90);
    FbImage frame = imageFromDescriptor(&f.info);
    engine.setSmallImg(&frame);
    SFaceList list = SFaceList();
    list.count = 10;
    // Ten overlapping entries: the first value runs from 100 to 550 in steps of 50.
    for (int i = 0; i < 10; ++i) list.faces[i] = SFaceRect{100 + 50 * i, 200, 300, 300};
    for (auto _ : state) {
        std::vector<cv::Rect> out;
        benchmark::DoNotOptimize(engine.faceDetectV2FromFaceList(&frame, out, &list));
    }
    EngineProbe(engine).freeWorkImage();
}
BENCHMARK(BM_faceDetectV2FromFaceList)->Unit(benchmark::kMicrosecond);

}  // namespace
