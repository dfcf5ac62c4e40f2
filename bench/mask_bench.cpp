// The skin mask: the whole builds and their parts (scaled conversion,
// classification, face regions, box filter) and the cost of an 8-slice run.
#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "common/cpu_features.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "engine/work_dispatch.h"
#include "image/image_conversion.h"
#include "mask/face_region.h"
#include "mask/mask_filter.h"
#include "mask/skin_classify.h"

namespace {

// A capture engine over the 1080p portrait scaled to w x h, with its face
// and landmarks found, and the slimming level set so that skinDetect draws
// the face outline.
struct MaskFixture {
    // Owned by the fixture and released in the destructor; engine is merely a view of the same
    // object and must not be deleted.
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;
    OwnedFrame frame;
    // Built from the descriptor inside frame, so both live in the fixture for as long as the
    // benchmark runs.
    FbImage img;
    SkinMaskGeometry g;

    // Returns false with the benchmark already marked as skipped, so callers just return. The
    // first two benchmark arguments are read as width and height, so a benchmark using this
    // fixture has to be registered with both.
    bool open(benchmark::State& state) {
        quietEngineLog();
        cv::Mat photo;
        if (!loadBenchPhoto(state, "faces/misc/obama-1080p.jpg", photo)) return false;
        const int w = (int)state.range(0), h = (int)state.range(1);
        cv::Mat scaled;
        cv::resize(photo, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        frame = frameFromBgr(scaled, false, 0);
        img = imageFromDescriptor(&frame.info);
        if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
            state.SkipWithError("engine init failed");
            return false;
        }
        engine = engineOfHandle(handle);
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = l.u32SlendLevel = 100;
        QRNFaceBeautySetLevel(handle, &l);
        // At least one face is required because BM_faceRegion reads m_faceInfo[0] without checking
        // again.
        if (EngineProbe(*engine).detectLandmarks(&img) < 1) {
            state.SkipWithError("no face found");
            return false;
        }
        // The working image is dropped once the search is over; the landmarks in m_faceInfo are
        // still read afterwards.
        EngineProbe(*engine).freeWorkImage();
        // The mask is sized from the row pitch, not the width, to match the pitch-wide output that
        // BM_skinDetect2 provides.
        g = skinMaskGeometry(img.pitch[0], img.height);
        return true;
    }
    // Also runs after a failed open; the handle is still null if the photo was missing, hence the
    // test.
    ~MaskFixture() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

// Starts without an arrow because it is written after one at each registration. It gives every
// benchmark that uses it the same three frame sizes, so their times can be compared row by row.
#define MASK_SIZES Args({1280, 720})->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMicrosecond)

void BM_skinDetect(benchmark::State& state) {
    MaskFixture f;
    if (!f.open(state)) return;
    for (auto _ : state) f.engine->skinDetect(&f.img);
}
BENCHMARK(BM_skinDetect)->MASK_SIZES;

void BM_skinDetect2(benchmark::State& state) {
    MaskFixture f;
    if (!f.open(state)) return;
    // One byte per pixel over the full pitch: a pitch of 1920 and a height of 1080 need 2,073,600
    // bytes. The output's width and pitch are both set to that pitch so the description agrees
    // with the buffer.
    std::vector<uint8_t> out((size_t)f.img.pitch[0] * f.img.height);
    FbImage o = FbImage();
    o.width = o.pitch[0] = f.img.pitch[0];
    o.height = f.img.height;
    o.plane[0] = out.data();
    for (auto _ : state) f.engine->skinDetect2(&f.img, &o);
}
BENCHMARK(BM_skinDetect2)->MASK_SIZES;

// skinDetect's scaled conversion (utilities resizer and converter).
void BM_maskNv21ToRgbScaled(benchmark::State& state) {
    MaskFixture f;
    if (!f.open(state)) return;
    // Three bytes per mask pixel in rows without padding, so the stride passed below is 3 * cols.
    // The cast comes first so that the product is computed in size_t.
    std::vector<uint8_t> rgb((size_t)f.g.rows * f.g.cols * 3);
    const PlaneView dst = packedView(rgb.data(), 3 * f.g.cols, f.g.rows);
    for (auto _ : state) f.engine->nv21ToRgbScaled(frameViewOf(f.img), dst, f.img.format);
}
BENCHMARK(BM_maskNv21ToRgbScaled)->MASK_SIZES;

// skinDetect2's scaled conversion (libyuv, through a full-size I420 copy).
void BM_maskToRgb24Scaled(benchmark::State& state) {
    MaskFixture f;
    if (!f.open(state)) return;
    std::vector<uint8_t> rgb((size_t)f.g.rows * f.g.cols * 3);
    const PlaneView dst = packedView(rgb.data(), 3 * f.g.cols, f.g.rows);
    for (auto _ : state) toRgb24Scaled(frameViewOf(f.img), dst, f.img.format);
}
BENCHMARK(BM_maskToRgb24Scaled)->MASK_SIZES;

// The classification on the calling thread (skinDetect2) and in 8 slices on
// the 6-thread runner (skinDetect).
void classification(benchmark::State& state, bool sliced) {
    MaskFixture f;
    if (!f.open(state)) return;
    std::vector<uint8_t> rgb((size_t)f.g.rows * f.g.cols * 3), mask((size_t)f.g.rows * f.g.cols);
    const PlaneView dst = packedView(rgb.data(), 3 * f.g.cols, f.g.rows);
    const PlaneView maskView = packedView(mask.data(), f.g.cols, f.g.rows);
    // Converted once before the loop, so the timing covers the classification and not the
    // conversion.
    f.engine->nv21ToRgbScaled(frameViewOf(f.img), dst, f.img.format);
    FbWorkItem item = {FB_WORK_SKIN_ROWS, f.engine, dst, maskView};
    for (auto _ : state) {
        if (sliced) {
            // All eight slices get this same item, with the RGB view as input and the mask view as
            // output.
            f.engine->m_parallel.Run(multithreadEngineFB, &item, 8, nullptr);
        } else {
            classifySkinRows(dst, maskView, 0, 0);
        }
        benchmark::DoNotOptimize(mask.data());
    }
}
void BM_classifySkinRows(benchmark::State& state) { classification(state, false); }
void BM_classifySkinRows8Slices(benchmark::State& state) { classification(state, true); }
BENCHMARK(BM_classifySkinRows)->MASK_SIZES;
BENCHMARK(BM_classifySkinRows8Slices)->MASK_SIZES;

// An 8-slice run whose slices have no rows: the dispatch alone.
void BM_dispatch8SlicesEmpty(benchmark::State& state) {
    quietEngineLog();
    CQRNParallel runner;
    runner.Init(6);
    // The same kind of work as in classification, but default views have no rows, so the null
    // engine pointer goes with slices that have nothing to classify. Comparing this time with
    // BM_classifySkinRows8Slices shows how much of that run is dispatch.
    FbWorkItem item = {FB_WORK_SKIN_ROWS, nullptr, ConstPlaneView(), PlaneView()};
    for (auto _ : state) runner.Run(multithreadEngineFB, &item, 8, nullptr);
}
BENCHMARK(BM_dispatch8SlicesEmpty)->Unit(benchmark::kMicrosecond);

void BM_faceRegion(benchmark::State& state) {
    MaskFixture f;
    if (!f.open(state)) return;
    cv::Mat region(f.g.rows, f.g.cols, CV_8UC1);
    for (auto _ : state) {
        // Clearing is part of the measured time. Without it, each pass would draw over the region
        // left by the one before.
        region.setTo(0);
        // Draws the first face. The landmarks are in frame coordinates while the region has the
        // mask's size, so the frame's width and height are passed along.
        rasteriseFaceRegion(matView(region), f.engine->m_faceInfo[0].ptFrame, f.img.width, f.img.height, 0);
        benchmark::DoNotOptimize(region.data);
    }
}
BENCHMARK(BM_faceRegion)->MASK_SIZES;

// The box filter, 16-pixel steps and per-pixel (the portable forms forced
// through the dispatcher's mask), on a 0 / 255 mask.
void filterBench(benchmark::State& state, bool portable) {
    // Needs no photo or engine: the two arguments stand directly for pitch and height.
    const SkinMaskGeometry g = skinMaskGeometry((int)state.range(0), (int)state.range(1));
    std::vector<uint8_t> source((size_t)g.rows * g.cols), mask;
    // A repeating run of 21 bytes: indices 0 to 6 give 0, 7 to 20 give 255, and 21 starts again at
    // 0. This gives the filter many edges. The index runs on across row ends, so the pattern
    // shifts between rows unless the column count is a multiple of 21.
    for (size_t i = 0; i < source.size(); ++i) source[i] = ((i / 7) % 3) ? 255 : 0;
    ScratchArena arena = ScratchArena();
    arenaCreate((int)state.range(0), (int)state.range(1), &arena);
    // The mask outlasts this function, so the previous value is kept and put back after the loop;
    // otherwise later benchmarks would run with this choice of features.
    const int32_t previous = setCpuMask(portable ? 0 : kCpuAllFeatures);
    for (auto _ : state) {
        // The filter overwrites its input, so every pass needs a new copy of the source, and the
        // arena is reset because every pass takes a new piece from it. Both are kept out of the
        // measured time.
        state.PauseTiming();
        mask = source;
        arenaReset(&arena);
        state.ResumeTiming();
        boxFilterMask(packedView(mask.data(), g.cols, g.rows), 15,
                      arenaPiece(&arena, boxFilterScratchBytes(g.rows, g.cols)));
        benchmark::DoNotOptimize(mask.data());
    }
    setCpuMask(previous);
    arenaRelease(&arena);
}
void BM_boxFilterMask(benchmark::State& state) { filterBench(state, false); }
void BM_boxFilterMaskPortable(benchmark::State& state) { filterBench(state, true); }
BENCHMARK(BM_boxFilterMask)->MASK_SIZES;
BENCHMARK(BM_boxFilterMaskPortable)->MASK_SIZES;

}  // namespace
