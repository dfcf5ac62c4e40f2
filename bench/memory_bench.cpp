// Resident memory of engines created one by one in one process, each
// processing a real 1080p frame with every effect on (preview and capture
// engines in turn, and capture engines alone, each run in a fresh child
// process); and the cost of the worst frame the engine still searches.
// Run on its own (a fresh process):
//   build/bench/qrn_memory_bench
// A preview engine is given frames only once its worker runs, and until
// its worker's search has handed it the face (at most a few frames), so
// that every engine counted has built its mask and run every effect.
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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

bool waitWorkerIdle(CFaceBeautyEngine* e) {
    for (int i = 0; i < 200000; ++i) {
        if (e->getWorkingStatus() == 0 && EngineProbe(*e).pendingWorkerWakeups() == 0) return true;
        usleep(20);
    }
    return false;
}

// One frame through a capture engine; through a preview engine, frames
// from the moment its worker runs until one of them had a face (the first
// ones only hand the picture to the worker).  False when no frame had one.
bool processUntilFaced(void* handle, int mode, OwnedFrame& frame, const std::vector<uint8_t>& original) {
    CFaceBeautyEngine* e = engineOfHandle(handle);
    if (mode == 1) {
        frame.pixels = original;
        QRNFaceBeautyProcess(handle, &frame.info);
        return !e->m_vecFaces.empty();
    }
    for (int i = 0; i < 5000 && !EngineProbe(*e).workerStarted(); ++i) usleep(1000);
    for (int i = 0; i < 10; ++i) {
        frame.pixels = original;
        QRNFaceBeautyProcess(handle, &frame.info);
        if (!e->m_vecFaces.empty()) return true;
        waitWorkerIdle(e);
    }
    return false;
}

// What one run of engines measured.
struct EngineGrowth {
    double first = 0, eachFurther = 0, eachCapture = 0, eachPreview = 0, all = 0;
    int faced = 0;
    int error = 0;  // 1: test data missing, 2: an engine did not start
};

// engines created one by one, each processing the photo; mode of each: 1
// (capture) for captureOnly, else preview and capture in turn, the first a
// preview engine.
EngineGrowth enginesOneByOne(int engines, bool captureOnly) {
    EngineGrowth g;
    cv::Mat bgr;
    std::string error;
    if (!loadPhoto(benchPhoto("faces/misc/obama-1080p.jpg"), bgr, error)) {
        g.error = 1;
        return g;
    }
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    const std::vector<uint8_t> original = frame.pixels;
    tagFbFeaturesLevel all = tagFbFeaturesLevel();
    all.u32SmoothLevel = all.u32LightenLevel = all.u32SlendLevel = all.u32EnlargeEyeLevel = 100;
    const double before = statusMiB("VmRSS:");
    std::vector<void*> handles;
    std::vector<double> rss;
    double growth[2] = {0, 0};  // preview, capture: growth by the engines after the first
    int added[2] = {0, 0};
    for (int i = 0; i < engines; ++i) {
        const int mode = captureOnly ? 1 : i % 2;
        void* h = nullptr;
        if (QRNFaceBeautyInit(&h, mode, benchCascade()) != 0) {
            g.error = 2;
            break;
        }
        QRNFaceBeautySetLevel(h, &all);
        g.faced += processUntilFaced(h, mode, frame, original) ? 1 : 0;
        handles.push_back(h);
        rss.push_back(statusMiB("VmRSS:") - before);
        if (i > 0) {
            growth[mode] += rss[i] - rss[i - 1];
            ++added[mode];
        }
    }
    if (!rss.empty()) {
        g.first = rss[0];
        g.eachFurther = rss.size() > 1 ? (rss.back() - rss[0]) / (double)(rss.size() - 1) : 0;
        g.eachCapture = added[1] ? growth[1] / added[1] : 0;
        g.eachPreview = added[0] ? growth[0] / added[0] : 0;
        g.all = rss.back();
    }
    for (void*& h : handles) QRNFaceBeautyUninit(&h);
    return g;
}

// range(0) engines; range(1) 0: preview and capture engines in turn, 1:
// capture engines only.  Each run is made in a child process of its own, so
// that no heap a run before it freed is taken again and counted as nothing.
void BM_EnginesOneByOne(benchmark::State& state) {
    quietEngineLog();
    const int engines = (int)state.range(0);
    const bool captureOnly = state.range(1) == 1;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const EngineGrowth g = enginesOneByOne(engines, captureOnly);
            const ssize_t written = write(fds[1], &g, sizeof g);
            _exit(written == (ssize_t)sizeof g ? 0 : 1);
        }
        close(fds[1]);
        EngineGrowth g;
        g.error = 3;
        if (child > 0) {
            if (read(fds[0], &g, sizeof g) != (ssize_t)sizeof g) g.error = 3;
            waitpid(child, nullptr, 0);
        }
        close(fds[0]);
        if (g.error != 0) {
            state.SkipWithError(g.error == 1 ? "test data missing"
                                             : (g.error == 2 ? "engine did not start" : "the measuring process failed"));
            return;
        }
        state.counters["first_engine_MiB"] = g.first;
        state.counters["each_further_MiB"] = g.eachFurther;
        state.counters["each_further_capture_MiB"] = g.eachCapture;
        if (!captureOnly) state.counters["each_further_preview_MiB"] = g.eachPreview;
        state.counters["all_engines_MiB"] = g.all;
        state.counters["engines_with_a_face"] = g.faced;
        if (g.faced != engines) state.SkipWithError("an engine processed no face");
    }
}
BENCHMARK(BM_EnginesOneByOne)->Args({8, 0})->Args({8, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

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
