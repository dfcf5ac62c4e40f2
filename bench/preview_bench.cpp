// A steady preview stream with one tracked face: the frame call on the
// calling thread next to the capture-mode call of the same frame, the region
// search alone, and the worker's full search.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"

namespace {

const char* photoOfHeight(int64_t h) { return h == 1080 ? "faces/misc/obama-1080p.jpg" : "faces/misc/obama-720p.jpg"; }

void setAllLevels(void* handle) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(handle, &l);
}

bool waitIdle(CFaceBeautyEngine* e) {
    for (int i = 0; i < 200000; ++i) {
        if (e->getWorkingStatus() == 0 && EngineProbe(*e).pendingWorkerWakeups() == 0) return true;
        usleep(20);
    }
    return false;
}

// A preview engine that tracks the face of one photo at full strength.
struct TrackingEngine {
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;
    OwnedFrame frame;
    std::vector<uint8_t> original;  // the frame before any effect

    // Puts the unprocessed picture back: effects applied over and over to
    // one frame would deform the face until it is lost.
    void restore() { std::copy(original.begin(), original.end(), frame.pixels.begin()); }

    // rotation: the photo turned to a sideways (or upside-down) frame.
    bool open(benchmark::State& state, const std::string& photo, int rotation = 0) {
        quietEngineLog();
        cv::Mat bgr;
        if (!loadBenchPhoto(state, photo, bgr)) return false;
        if (QRNFaceBeautyInit(&handle, 0, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return false;
        }
        engine = engineOfHandle(handle);
        setAllLevels(handle);
        frame = frameFromBgr(sidewaysFrame(bgr, rotation), false, rotation);
        original = frame.pixels;
        for (int i = 0; i < 200 && !EngineProbe(*engine).workerStarted(); ++i) usleep(1000);
        for (int i = 0; i < 40; ++i) {
            restore();
            QRNFaceBeautyProcess(handle, &frame.info);
            waitIdle(engine);
        }
        if (engine->m_vecFaces.size() != 1 || engine->m_trackedFaces[0].strength != 10) {
            state.SkipWithError("the face was not tracked");
            return false;
        }
        return true;
    }
    ~TrackingEngine() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

// The preview frame call with its region search.
void BM_PreviewFrame(benchmark::State& state) {
    TrackingEngine t;
    if (!t.open(state, photoOfHeight(state.range(0)))) return;
    for (auto _ : state) {
        state.PauseTiming();
        t.restore();
        state.ResumeTiming();
        QRNFaceBeautyProcess(t.handle, &t.frame.info);
    }
    if (t.engine->m_vecFaces.size() != 1) state.SkipWithError("the face was lost");
}
BENCHMARK(BM_PreviewFrame)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

// The preview frame call while the tracked face is held: the frames show
// the photo with the face painted over, so every region search misses and,
// after 3 misses, every third frame asks the worker for a full search, which
// holds the classifier while the next frame calls' region searches wait for
// it.  Frames come range(1) ms apart (33: a camera's pace; 0: back to
// back, so that the call after a request finds the worker searching), never
// waiting for the worker.  Counters (ms): the mean
// call, the mean of the calls that began while the worker was searching and
// of those that began with it idle; their difference is what a frame call
// waits for the classifier.
void BM_PreviewFrameHeld(benchmark::State& state) {
    TrackingEngine t;
    if (!t.open(state, photoOfHeight(state.range(0)))) return;
    // Paint the face over (a rectangle of mid grey in luma, in frame pixels).
    const cv::Rect work = t.engine->m_vecFaces[0];
    const double scale = (double)t.frame.info.u32Width / 384.0;
    const cv::Rect face((int)(work.x * scale), (int)(work.y * scale), (int)(work.width * scale),
                        (int)(work.height * scale));
    for (int y = face.y; y < face.y + face.height; ++y)
        std::fill(t.original.begin() + (size_t)y * t.frame.info.u32Width + face.x,
                  t.original.begin() + (size_t)y * t.frame.info.u32Width + face.x + face.width, (uint8_t)128);
    std::vector<double> busy, idle;
    for (auto _ : state) {
        state.PauseTiming();
        t.restore();
        // Held for ever, at full strength, where it was.
        t.engine->m_trackedFaces[0].holdFrames = 20;
        const bool searching = t.engine->getWorkingStatus() != 0;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        QRNFaceBeautyProcess(t.handle, &t.frame.info);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        (searching ? busy : idle).push_back(ms);
        // The next frame range(1) ms after this one began.
        state.PauseTiming();
        const double gap = (double)state.range(1);
        if (ms < gap) usleep((useconds_t)((gap - ms) * 1000));
        state.ResumeTiming();
    }
    if (t.engine->m_vecFaces.size() != 1) state.SkipWithError("the held face was released");
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / (double)v.size();
    };
    state.counters["busy_start_ms"] = mean(busy);
    state.counters["idle_start_ms"] = mean(idle);
    state.counters["busy_frames"] = (double)busy.size();
    state.counters["wait_ms"] = busy.empty() ? 0.0 : mean(busy) - mean(idle);
}
BENCHMARK(BM_PreviewFrameHeld)->ArgsProduct({{720, 1080}, {33, 0}})->Unit(benchmark::kMillisecond)->Iterations(90);

// The preview frame call on the same photo upright and turned to rotation
// range(1), one call after the other: the median of each (counters, in ms)
// and their ratio, which the machine's load moves far less than either.
void BM_PreviewSidewaysAgainstUpright(benchmark::State& state) {
    TrackingEngine upright, sideways;
    if (!upright.open(state, photoOfHeight(state.range(0)))) return;
    if (!sideways.open(state, photoOfHeight(state.range(0)), (int)state.range(1))) return;
    std::vector<double> up, side;
    for (auto _ : state) {
        state.PauseTiming();
        upright.restore();
        sideways.restore();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        QRNFaceBeautyProcess(upright.handle, &upright.frame.info);
        const auto t1 = std::chrono::steady_clock::now();
        QRNFaceBeautyProcess(sideways.handle, &sideways.frame.info);
        const auto t2 = std::chrono::steady_clock::now();
        up.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        side.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    if (upright.engine->m_vecFaces.size() != 1 || sideways.engine->m_vecFaces.size() != 1)
        state.SkipWithError("the face was lost");
    std::sort(up.begin(), up.end());
    std::sort(side.begin(), side.end());
    const double a = up.empty() ? 0 : up[up.size() / 2], b = side.empty() ? 0 : side[side.size() / 2];
    state.counters["upright_ms"] = a;
    state.counters["sideways_ms"] = b;
    state.counters["ratio"] = a > 0 ? b / a : 0;
}
BENCHMARK(BM_PreviewSidewaysAgainstUpright)->ArgsProduct({{720, 1080}, {90, 270}})->Unit(benchmark::kMillisecond);

// The capture-mode call of the same frame: the full search on this thread.
void BM_CaptureFrame(benchmark::State& state) {
    quietEngineLog();
    cv::Mat bgr;
    if (!loadBenchPhoto(state, photoOfHeight(state.range(0)), bgr)) return;
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
        state.SkipWithError("engine init failed");
        return;
    }
    setAllLevels(handle);
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    const std::vector<uint8_t> original = frame.pixels;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), frame.pixels.begin());
        state.ResumeTiming();
        QRNFaceBeautyProcess(handle, &frame.info);
    }
    QRNFaceBeautyUninit(&handle);
}
BENCHMARK(BM_CaptureFrame)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

// The region search alone, around the tracked face.
void BM_RegionSearch(benchmark::State& state) {
    TrackingEngine t;
    if (!t.open(state, photoOfHeight(state.range(0)))) return;
    t.restore();
    FbImage img = imageFromDescriptor(&t.frame.info);
    t.engine->setSmallImg(&img);
    const std::vector<cv::Rect> tracked = t.engine->m_vecFaces;
    for (auto _ : state) {
        t.engine->m_vecPrevFaces = tracked;
        std::vector<cv::Rect> found;
        t.engine->faceDetectPreview(found);
        benchmark::DoNotOptimize(found.data());
    }
    EngineProbe(*t.engine).freeWorkImage();
}
BENCHMARK(BM_RegionSearch)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

// The worker's full search of a submitted working image, from the
// submission until the result is published (wall time).
void BM_WorkerSearch(benchmark::State& state) {
    TrackingEngine t;
    if (!t.open(state, photoOfHeight(state.range(0)))) return;
    t.restore();
    FbImage img = imageFromDescriptor(&t.frame.info);
    t.engine->setSmallImg(&img);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        t.engine->submitWorkerFrame();
        waitIdle(t.engine);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EngineProbe(*t.engine).freeWorkImage();
}
BENCHMARK(BM_WorkerSearch)->Arg(720)->Arg(1080)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
