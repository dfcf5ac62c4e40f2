// Resident memory of engines created one by one in one process, each
// processing a real 1080p frame with every effect on; and the cost of the
// worst frame the engine still searches.  Run on its own (a fresh process):
//   build/bench/qrn_memory_bench
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench_support.h"

namespace {

// VmRSS or VmHWM of this process in MiB.
double statusMiB(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kib = 0;
    const size_t n = strlen(field);
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, field, n) == 0) kib = atof(line + n + 1);
    }
    fclose(f);
    return kib / 1024.0;
}

void BM_EnginesOneByOne(benchmark::State& state) {
    quietEngineLog();
    cv::Mat bgr;
    if (!loadBenchPhoto(state, "faces/misc/obama-1080p.jpg", bgr)) return;
    const int engines = (int)state.range(0);
    for (auto _ : state) {
        OwnedFrame frame = frameFromBgr(bgr, false, 0);
        const std::vector<uint8_t> original = frame.pixels;
        tagFbFeaturesLevel all = tagFbFeaturesLevel();
        all.u32SmoothLevel = all.u32LightenLevel = all.u32SlendLevel = all.u32EnlargeEyeLevel = 100;
        const double before = statusMiB("VmRSS:");
        std::vector<void*> handles;
        std::vector<double> rss;
        for (int i = 0; i < engines; ++i) {
            void* h = nullptr;
            if (QRNFaceBeautyInit(&h, i % 2, benchCascade()) != 0) {
                state.SkipWithError("engine did not start");
                return;
            }
            QRNFaceBeautySetLevel(h, &all);
            frame.pixels = original;
            QRNFaceBeautyProcess(h, &frame.info);
            handles.push_back(h);
            rss.push_back(statusMiB("VmRSS:") - before);
        }
        state.counters["first_engine_MiB"] = rss[0];
        state.counters["each_further_MiB"] = engines > 1 ? (rss.back() - rss[0]) / (engines - 1) : 0;
        state.counters["all_engines_MiB"] = rss.back();
        for (void*& h : handles) QRNFaceBeautyUninit(&h);
    }
}
BENCHMARK(BM_EnginesOneByOne)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tallest upright aspect still searched: 16 x 128 upright scales to a
// 384 x 3072 working image; a 4096 x 32766 frame to 384 x 3070.
void BM_WorstAcceptedFrame(benchmark::State& state) {
    quietEngineLog();
    const int w = (int)state.range(0), h = (int)state.range(1);
    std::vector<uint8_t> pixels((size_t)w * h * 3 / 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)((i * 2654435761u) >> 24);
    _tag_utils_IMAGEINFO info = _tag_utils_IMAGEINFO();
    info.u32PixelFormat = QRN_FORMAT_NV21;
    info.u32Width = w;
    info.u32Height = h;
    info.pu8Plane[0] = pixels.data();
    info.pu8Plane[1] = pixels.data() + (size_t)w * h;
    info.u32Pitch[0] = info.u32Pitch[1] = w;
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    tagFbFeaturesLevel all = tagFbFeaturesLevel();
    all.u32SmoothLevel = all.u32LightenLevel = all.u32SlendLevel = all.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(handle, &all);
    const double before = statusMiB("VmHWM:");
    for (auto _ : state) QRNFaceBeautyProcess(handle, &info);
    state.counters["peak_growth_MiB"] = statusMiB("VmHWM:") - before;
    QRNFaceBeautyUninit(&handle);
}
BENCHMARK(BM_WorstAcceptedFrame)->Args({16, 128})->Args({4096, 32766})->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
