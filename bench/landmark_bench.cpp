// The landmark fit of one face, and unpacking the model at initialisation.
#include <stdio.h>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/face_beauty_engine.h"

namespace {

// Takes the second number of statm, the resident page count, and multiplies it by 4, which is
// right for 4 KiB pages: 2560 pages give 10240 KiB. An unopened or unparsable file gives -1.
long residentKiB() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * 4;
}

void BM_fitLandmarks(benchmark::State& state) {
    PhotoEngine pe;
    cv::Rect rc;
    // The order matters: firstFace searches with the engine that open sets. Whichever of them
    // fails has already marked the benchmark as skipped, so a plain return is enough.
    if (!pe.open(state, "faces/misc/obama-720p.jpg") || !pe.firstFace(state, rc)) return;
    CFaceBeautyEngine* engine = pe.engine;
    const ConstPlaneView view = lumaViewOf(engine->m_workImg);
    LandmarkShape shape;
    for (auto _ : state) {
        fitLandmarks(view, rc, &shape, engine->m_landmarkModel);
        benchmark::DoNotOptimize(shape.pt[0]);
    }
}
BENCHMARK(BM_fitLandmarks)->Unit(benchmark::kMicrosecond);

void BM_InitLandMarkInfo(benchmark::State& state) {
    quietEngineLog();
    // Starting after at the value of before gives a counter of 0 if the loop body does not run.
    long before = residentKiB(), after = before;
    for (auto _ : state) {
        CFaceBeautyEngine engine;
        engine.InitLandMarkInfo();
        // Read while the engine still exists, since it is destroyed at the end of the iteration;
        // the last iteration's value is reported.
        after = residentKiB();
    }
    state.counters["model_rss_MiB"] = (after - before) / 1024.0;
}
BENCHMARK(BM_InitLandMarkInfo)->Unit(benchmark::kMillisecond)->Iterations(5);

// A whole capture engine: resident memory after Init.
void BM_EngineInit(benchmark::State& state) {
    quietEngineLog();
    long before = residentKiB(), peak = before;
    for (auto _ : state) {
        void* handle = nullptr;
        if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return;
        }
        // Must be read before Uninit, while the engine is alive. Each pass overwrites it, so the
        // counter compares the last pass with the start.
        peak = residentKiB();
        QRNFaceBeautyUninit(&handle);
    }
    state.counters["engine_rss_MiB"] = (peak - before) / 1024.0;
}
BENCHMARK(BM_EngineInit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
