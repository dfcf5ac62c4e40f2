// Load and lifetime: eight engines of both modes on eight threads, each
// processing real photos of changing sizes, rotations and formats through
// every frame call, engines made and destroyed while the others run, and
// preview engines destroyed while their worker searches.  Bounded in time
// (QRN_STRESS_SECONDS, default 3); also runs under ThreadSanitizer.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
// As in the worker tests: OpenCV's own pool is invisible to the detector.
struct OpenCvOnCallingThreadsStress : testing::Environment {
    void SetUp() override { cv::setNumThreads(0); }
};
testing::Environment* const g_openCvStress = testing::AddGlobalTestEnvironment(new OpenCvOnCallingThreadsStress);
#endif

double stressSeconds() {
    const char* text = getenv("QRN_STRESS_SECONDS");
    const double seconds = text != nullptr ? atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 3.0;
}

// A copy of a frame over its own pixels.
void refill(OwnedFrame& dst, const OwnedFrame& src) {
    dst.pixels = src.pixels;
    dst.info = src.info;
    for (int p = 0; p < 4; ++p)
        if (src.info.pu8Plane[p] != nullptr)
            dst.info.pu8Plane[p] = dst.pixels.data() + (src.info.pu8Plane[p] - src.pixels.data());
}

struct Totals {
    std::atomic<int> failedCalls{0};
    std::atomic<int> engines{0};
    std::atomic<int> frames{0};
    std::atomic<int> faceLists{0};       // face-list calls that found a face
    std::atomic<int> teardownsBusy{0};   // preview teardowns while the worker searched
    std::atomic<int> previewFaces{0};    // preview frames with a tracked face
};

// One thread's life: engines of one mode made, used and destroyed until the
// deadline (at least one engine).
void runEngines(int k, int mode, const std::vector<OwnedFrame>& frames, Clock::time_point deadline,
                Totals& totals) {
    OwnedFrame frame;
    std::vector<uint8_t> mask;
    for (int cycle = 0; cycle == 0 || Clock::now() < deadline; ++cycle) {
        void* handle = nullptr;
        if (QRNFaceBeautyInit(&handle, mode, defaultCascade().c_str()) != 0) {
            ++totals.failedCalls;
            return;
        }
        ++totals.engines;
        CFaceBeautyEngine* e = engineOfHandle(handle);
        tagFbFeaturesLevel level = tagFbFeaturesLevel();
        level.u32SmoothLevel = (uint32_t)((30 + 17 * k + 11 * cycle) % 101);
        level.u32LightenLevel = (uint32_t)((50 + 23 * k + 7 * cycle) % 101);
        level.u32SlendLevel = (uint32_t)((70 + 13 * k + 5 * cycle) % 101);
        level.u32EnlargeEyeLevel = (uint32_t)((90 + 29 * k + 3 * cycle) % 101);
        if (QRNFaceBeautySetLevel(handle, &level) != 0) ++totals.failedCalls;

        // A preview stream keeps one geometry for a while, so its tracking
        // gets going; a capture engine takes a new photo on every call.
        const int lifetime = mode == 0 ? 6 + (k + cycle) % 5 : 3 + (k + cycle) % 3;
        for (int i = 0; i < lifetime && (i == 0 || Clock::now() < deadline); ++i) {
            const size_t pick = mode == 0 ? (size_t)(k + cycle) : (size_t)(k + cycle * 3 + i);
            refill(frame, frames[pick % frames.size()]);
            int rc = 0;
            switch ((i + k) % 4) {
                case 0:
                case 1:
                    rc = QRNFaceBeautyProcess(handle, &frame.info);
                    break;
                case 2: {
                    SFaceList list = SFaceList();
                    rc = QRNFaceBeautyGetFacelist(handle, &frame.info, &list);
                    if (rc == 0 && list.count > 0) ++totals.faceLists;
                    if (rc == 0) rc = QRNFaceBeautyProcessWithFaces(handle, &frame.info, &list);
                    break;
                }
                default: {
                    const int w = frame.info.u32Width, h = frame.info.u32Height;
                    mask.assign((size_t)w * h, 0);
                    _tag_utils_IMAGEINFO out = _tag_utils_IMAGEINFO();
                    out.u32Width = w;
                    out.u32Height = h;
                    out.u32Pitch[0] = w;
                    out.pu8Plane[0] = mask.data();
                    // The number of faces found, 0 to 2.
                    const int faces = QRNFaceBeautyGetFaceMask(handle, &frame.info, &out);
                    rc = faces >= 0 && faces <= 2 ? 0 : 1;
                    if (rc == 0) rc = QRNFaceBeautyProcess(handle, &frame.info);
                    break;
                }
            }
            if (rc != 0) ++totals.failedCalls;
            ++totals.frames;
            if (mode == 0 && !e->m_vecFaces.empty()) ++totals.previewFaces;
        }
        // Every other preview engine goes with a fresh frame that hands its
        // worker a search: the teardown meets the search in progress.
        if (mode == 0 && cycle % 2 == 0) {
            refill(frame, frames[(size_t)(k + cycle + 1) % frames.size()]);
            e->m_vecPrevFaces.clear();
            e->m_vecFaces.clear();
            for (int tries = 0; tries < 3 && e->getWorkingStatus() == 0; ++tries)
                if (QRNFaceBeautyProcess(handle, &frame.info) != 0) ++totals.failedCalls;
            if (e->getWorkingStatus() == 1) ++totals.teardownsBusy;
        }
        if (QRNFaceBeautyUninit(&handle) != 0 || handle != nullptr) ++totals.failedCalls;
    }
}

}  // namespace

TEST(StressTest, EightEnginesOnEightThreadsWithChangingFrames) {
    REQUIRE_TESTDATA();
    struct Source {
        const char* photo;
        double scale;
        int rotation;
        bool nv12;
    };
    // Sizes from 240p to 720p, portrait and landscape, every rotation, both
    // formats.
    const Source sources[] = {
        {"faces/misc/obama-240p.jpg", 1.0, 0, false},   {"faces/misc/obama-480p.jpg", 1.0, 90, true},
        {"faces/misc/two_people.jpg", 0.8, 180, false}, {"faces/misc/astronaut.png", 1.0, 270, false},
        {"faces/misc/obama-720p.jpg", 1.0, 0, true},    {"faces/misc/obama-480p.jpg", 0.75, 270, false},
        {"faces/misc/two_people.jpg", 0.5, 90, true},   {"faces/misc/astronaut.png", 0.625, 180, true},
    };
    // Photos are read and frames made here: the threads only copy them.
    std::vector<OwnedFrame> frames;
    for (const Source& s : sources) {
        cv::Mat photo = loadTestPhoto(s.photo);
        if (s.scale != 1.0) {
            cv::Mat scaled;
            cv::resize(photo, scaled, cv::Size((int)(photo.cols * s.scale) & ~1, (int)(photo.rows * s.scale) & ~1), 0,
                       0, cv::INTER_AREA);
            photo = scaled;
        }
        frames.push_back(frameFromBgr(sidewaysFrame(photo, s.rotation), s.nv12, s.rotation));
    }

    const int kThreads = 8;
    Totals totals;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stressSeconds()));
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] { runEngines(k, k % 2, frames, deadline, totals); });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(totals.failedCalls.load(), 0);
    EXPECT_GE(totals.engines.load(), kThreads);
    EXPECT_GT(totals.faceLists.load(), 0);
    EXPECT_GT(totals.teardownsBusy.load(), 0);
    RecordProperty("engines", totals.engines.load());
    RecordProperty("frames", totals.frames.load());
    RecordProperty("preview_frames_with_face", totals.previewFaces.load());
    RecordProperty("teardowns_during_search", totals.teardownsBusy.load());
    printf("stress: %d engines, %d frames, %d face lists with a face, %d preview frames with a face, "
           "%d teardowns during a search\n",
           totals.engines.load(), totals.frames.load(), totals.faceLists.load(), totals.previewFaces.load(),
           totals.teardownsBusy.load());
}
