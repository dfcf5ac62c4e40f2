// Eye enlargement and face slimming on a real face at 720p, 1080p and
// 4000 x 3000, upright and sideways (the same photo turned to rotation 90 or
// 270): the stages, one eye pair with either snapshot, and the copy of a
// whole-frame snapshot alone.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "reshape/eye_warp.h"

namespace {

// Frame size 0: 1280 x 720, 1: 1920 x 1080, 2: 4000 x 3000 (the 1080p photo
// scaled to 4000 x 2250 in the middle of a grey frame).
bool sizedPhoto(benchmark::State& state, int size, cv::Mat& bgr) {
    if (size == 0) return loadBenchPhoto(state, "faces/misc/obama-720p.jpg", bgr);
    if (!loadBenchPhoto(state, "faces/misc/obama-1080p.jpg", bgr)) return false;
    if (size == 2) {
        cv::Mat big(3000, 4000, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
        cv::resize(bgr, scaled, cv::Size(4000, 2250), 0, 0, cv::INTER_LINEAR);
        scaled.copyTo(big(cv::Rect(0, 375, 4000, 2250)));
        bgr = big;
    }
    return true;
}

// A capture engine holding the faces and landmarks of one photo frame.
struct ReshapeBench {
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;
    OwnedFrame frame;
    FbImage image;
    int faces = 0;

    // range(0) the size; range(1), when given, the frame's rotation.
    bool open(benchmark::State& state, int eyes, int slim, int rotation = 0) {
        quietEngineLog();
        cv::Mat bgr;
        if (!sizedPhoto(state, (int)state.range(0), bgr)) return false;
        if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return false;
        }
        engine = engineOfHandle(handle);
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32EnlargeEyeLevel = (uint32_t)eyes;
        l.u32SlendLevel = (uint32_t)slim;
        QRNFaceBeautySetLevel(handle, &l);
        frame = frameFromBgr(sidewaysFrame(bgr, rotation), false, rotation);
        image = imageFromDescriptor(&frame.info);
        faces = EngineProbe(*engine).detectLandmarks(&image);
        EngineProbe(*engine).freeWorkImage();
        EngineProbe(*engine).bindFrame(&image);
        if (faces < 1) {
            state.SkipWithError("no face found");
            return false;
        }
        return true;
    }
    void report(benchmark::State& state) {
        state.counters["faces"] = faces;
        state.counters["width"] = image.width;
    }
    ~ReshapeBench() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

// range(0) the size, range(1) the frame's rotation.
void BM_eyesLarger(benchmark::State& state) {
    ReshapeBench b;
    if (!b.open(state, 100, 0, (int)state.range(1))) return;
    for (auto _ : state) b.engine->eyesLarger();
    b.report(state);
}
BENCHMARK(BM_eyesLarger)->ArgsProduct({{0, 1, 2}, {0, 90, 270}})->Unit(benchmark::kMicrosecond);

// range(0) the size, range(1) the frame's rotation.
void BM_facesSlender(benchmark::State& state) {
    ReshapeBench b;
    if (!b.open(state, 0, 100, (int)state.range(1))) return;
    for (auto _ : state) b.engine->facesSlender();
    b.report(state);
}
BENCHMARK(BM_facesSlender)->ArgsProduct({{0, 1, 2}, {0, 90, 180, 270}})->Unit(benchmark::kMicrosecond);

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The stage on the same photo upright and turned to rotation range(1), one
// call after the other: the median time of each call (counters, in us) and
// their ratio, which the machine's load moves far less than either time.
// range(2) 0: slimming, 1: eye enlargement.  range(3) 1: each call on a
// frame just copied back from the original pixels (the frame's face mostly
// out of the caches, as after a camera delivers it), 0: on the frame the
// previous call left (warm).
void BM_sidewaysAgainstUpright(benchmark::State& state) {
    const bool eyes = state.range(2) == 1, cold = state.range(3) == 1;
    ReshapeBench upright, sideways;
    if (!upright.open(state, eyes ? 100 : 0, eyes ? 0 : 100, 0)) return;
    if (!sideways.open(state, eyes ? 100 : 0, eyes ? 0 : 100, (int)state.range(1))) return;
    const std::vector<uint8_t> uprightPixels = upright.frame.pixels, sidewaysPixels = sideways.frame.pixels;
    auto run = [eyes](ReshapeBench& b) {
        if (eyes)
            b.engine->eyesLarger();
        else
            b.engine->facesSlender();
    };
    std::vector<double> up, side;
    for (auto _ : state) {
        if (cold) memcpy(upright.frame.pixels.data(), uprightPixels.data(), uprightPixels.size());
        const auto t0 = std::chrono::steady_clock::now();
        run(upright);
        const auto t1 = std::chrono::steady_clock::now();
        if (cold) memcpy(sideways.frame.pixels.data(), sidewaysPixels.data(), sidewaysPixels.size());
        const auto t2 = std::chrono::steady_clock::now();
        run(sideways);
        const auto t3 = std::chrono::steady_clock::now();
        up.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        side.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    const double a = medianOf(up), b = medianOf(side);
    state.counters["upright_us"] = a;
    state.counters["sideways_us"] = b;
    state.counters["ratio"] = a > 0 ? b / a : 0;
}
BENCHMARK(BM_sidewaysAgainstUpright)->ArgsProduct({{0, 1, 2}, {90, 270}, {0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One face's eye pair; range(1) 0: snapshot of the readable rectangle,
// 1: snapshot of the whole frame.
void BM_enlargeEyePair(benchmark::State& state) {
    ReshapeBench b;
    if (!b.open(state, 100, 0)) return;
    const EyeSnapshotArea area = state.range(1) == 0 ? EyeSnapshotArea::kReadable : EyeSnapshotArea::kWholeFrame;
    for (auto _ : state) enlargeEyePair(b.engine->m_frameView, &b.engine->m_faceInfo[0], 10, area);
    b.report(state);
}
BENCHMARK(BM_enlargeEyePair)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The whole-frame snapshot alone: allocate, copy both planes, free.
void BM_wholeFrameSnapshot(benchmark::State& state) {
    cv::Mat bgr;
    if (!sizedPhoto(state, (int)state.range(0), bgr)) return;
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    const size_t bytes = frame.pixels.size();
    for (auto _ : state) {
        uint8_t* copy = static_cast<uint8_t*>(malloc(bytes));
        memcpy(copy, frame.pixels.data(), bytes);
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
}
BENCHMARK(BM_wholeFrameSnapshot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The readable-rectangle snapshot alone for the face's two eyes: allocate,
// copy the rectangle of both planes, free.
void BM_readableSnapshot(benchmark::State& state) {
    ReshapeBench b;
    if (!b.open(state, 100, 0)) return;
    const int W = b.engine->m_frameView.width(), H = b.engine->m_frameView.height();
    PixelRect r{W, H, -1, -1};
    for (int e = 0; e < 2; ++e) {
        const EyeShape eye = eyeShape(b.engine->m_faceInfo[0].ptFrame, e, 10);
        const PixelRect q = eyeReadRect(eye.m, (int32_t)eye.n, W, H);
        r = PixelRect{std::min(r.left, q.left), std::min(r.top, q.top), std::max(r.right, q.right), std::max(r.bottom, q.bottom)};
    }
    const int cols = r.right - r.left + 1, rows = r.bottom - r.top + 1;
    const uint8_t* luma = b.image.plane[0];
    const uint8_t* chroma = b.image.plane[1];
    for (auto _ : state) {
        uint8_t* copy = static_cast<uint8_t*>(malloc((size_t)cols * (rows + rows / 2 + 1)));
        for (int y = 0; y < rows; ++y) memcpy(copy + (size_t)y * cols, luma + (size_t)(r.top + y) * W + r.left, cols);
        for (int y = 0; y <= rows / 2; ++y)
            memcpy(copy + (size_t)(rows + y) * cols, chroma + (size_t)(r.top / 2 + y) * W + r.left, cols);
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
    state.counters["rect_w"] = cols;
    state.counters["rect_h"] = rows;
}
BENCHMARK(BM_readableSnapshot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
