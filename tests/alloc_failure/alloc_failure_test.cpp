// What the frame calls answer when memory runs out where the engine cannot
// see it coming: off the calling thread (the retouching slices need no
// memory there), and in the mask call's own allocations.
#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <thread>
#include <opencv2/imgproc.hpp>

#include "alloc_failure/failing_alloc.h"
#include "engine/face_beauty_engine.h"
#include "mask/skin_classify.h"
#include "qrn_resize.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

// OpenCV runs its own loops on the thread that calls them, so that an
// allocation off the calling thread is one of the engine's runner threads.
struct OpenCvOnCallingThreads {
    int threads = cv::getNumThreads();
    OpenCvOnCallingThreads() { cv::setNumThreads(0); }
    ~OpenCvOnCallingThreads() { cv::setNumThreads(threads); }
};

void setLevels(void* handle, uint32_t smooth, uint32_t lighten, uint32_t slim, uint32_t eyes) {
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = smooth;
    level.u32LightenLevel = lighten;
    level.u32SlendLevel = slim;
    level.u32EnlargeEyeLevel = eyes;
    ASSERT_EQ(QRNFaceBeautySetLevel(handle, &level), 0);
}

// The engine's log while one lives, kept in fixed storage: the lines of a
// call under a failing allocation are recorded without allocating (the
// shared capture would take the counted allocations itself).
class FixedLog {
public:
    FixedLog() {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines = 0;
        __android_log_set_logger(record);
    }
    ~FixedLog() { installCaptureLogger(); }
    void clear() {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines = 0;
    }
    // Lines that report a failure: an exception stopped at the interface,
    // memory that ran out, a stage or search that did not run.
    std::vector<std::string> failureLines() const {
        static const char* const kMarks[] = {"exception", "out of memory", "failed", "not scaled", "Error:"};
        std::vector<std::string> found;
        AllocationsUncounted uncounted;
        std::lock_guard<std::mutex> lock(s_mutex);
        for (int i = 0; i < s_lines; ++i)
            for (const char* mark : kMarks)
                if (strstr(s_text[i], mark) != nullptr) {
                    found.push_back(s_text[i]);
                    break;
                }
        return found;
    }

private:
    static void record(const struct __android_logger_data*, const char* message) {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_lines == kLines) return;
        snprintf(s_text[s_lines++], kLineBytes, "%s", message);
    }
    static constexpr int kLines = 256;
    static constexpr int kLineBytes = 256;
    static std::mutex s_mutex;
    static int s_lines;
    static char s_text[kLines][kLineBytes];
};
std::mutex FixedLog::s_mutex;
int FixedLog::s_lines = 0;
char FixedLog::s_text[FixedLog::kLines][FixedLog::kLineBytes];

// Ends the test program when a call does not come back in time: a hang
// fails the test instead of stopping the suite.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop; })) {
            fprintf(stderr, "a call did not return within %d s: hung\n", seconds);
            fflush(stderr);
            abort();
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};

_tag_utils_IMAGEINFO maskOver(std::vector<uint8_t>& pixels) {
    _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
    mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
    mask.u32Width = mask.u32Pitch[0] = 64;
    mask.u32Height = 48;
    mask.pu8Plane[0] = pixels.data();
    return mask;
}

}  // namespace

// The retouching pass stretches the mask on the fly into scratch taken
// before its slices start, so its slices on the runner's threads allocate
// nothing: with every allocation off the calling thread failing, each frame
// call answers 0 with the bytes of a fresh engine.  (Before the pass, the
// stretch ran cv::resize in the slices, whose allocations could fail there.)
TEST(AllocationFailureTest, RetouchingSlicesAllocateNothing) {
    REQUIRE_TESTDATA();
    OpenCvOnCallingThreads sequentialOpenCv;
    // Larger than one piece of the effect stages' runs (kEffectBytesPerPiece),
    // so that the slices are shared with the runner's threads.
    cv::Mat photo;
    cv::resize(loadTestPhoto("faces/misc/obama-1080p.jpg"), photo, cv::Size(2880, 1620), 0, 0, cv::INTER_LINEAR);
    ASSERT_GT((int64_t)photo.cols * photo.rows, kEffectBytesPerPiece);

    for (uint32_t smooth : {0u, 100u}) {
        SCOPED_TRACE(smooth != 0 ? "lightening and smoothing" : "lightening");
        EngineHandle reference(1);
        ASSERT_TRUE(reference.ok());
        setLevels(reference.handle, smooth, 100, 0, 0);
        OwnedFrame expected = frameFromBgr(photo, false, 0);
        ASSERT_EQ(QRNFaceBeautyProcess(reference.handle, &expected.info), 0);
        const OwnedFrame original = frameFromBgr(photo, false, 0);
        ASSERT_NE(expected.pixels, original.pixels) << "retouching changes this frame";

        EngineHandle engine(1);
        ASSERT_TRUE(engine.ok());
        setLevels(engine.handle, smooth, 100, 0, 0);
        SFaceList faces = SFaceList();
        OwnedFrame frame = frameFromBgr(photo, false, 0);
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
        ASSERT_EQ(faces.count, 1);
        // A first frame starts the runners' threads and grows the scratch.
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
        for (bool withFaces : {false, true}) {
            SCOPED_TRACE(withFaces ? "QRNFaceBeautyProcessWithFaces" : "QRNFaceBeautyProcess");
            for (int attempt = 0; attempt < 5; ++attempt) {
                frame.pixels = original.pixels;
                LogCapture log;
                int rc = 0, refused = 0;
                {
                    FailNewOffThisThread failing;
                    rc = withFaces ? QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &faces)
                                   : QRNFaceBeautyProcess(engine.handle, &frame.info);
                    refused = failing.failures();
                }
                EXPECT_EQ(refused, 0);
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(log.count("failed on a runner thread"), 0);
                EXPECT_TRUE(frame.pixels == expected.pixels) << "not the bytes of a fresh engine";
            }
        }
    }
}

// The mask call's build needs the mask buffer (one byte per cell) and a
// reduced RGB copy (three bytes per cell); when either cannot be had nothing
// is written, and the call answers 0 faces, never a face count over an
// unwritten mask.
TEST(AllocationFailureTest, MaskThatCannotBeBuiltIsNoFace) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = loadTestPhoto("faces/misc/obama-480p.jpg");
    OwnedFrame frame = frameFromBgr(photo, false, 0);
    const SkinMaskGeometry g = skinMaskGeometry(frame.info.u32Pitch[0], frame.info.u32Height);
    const size_t cells = (size_t)g.rows * g.cols;
    std::vector<uint8_t> expected(64 * 48, 0);
    {
        EngineHandle reference(1);
        ASSERT_TRUE(reference.ok());
        _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
        mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        mask.u32Width = mask.u32Pitch[0] = 64;
        mask.u32Height = 48;
        mask.pu8Plane[0] = expected.data();
        ASSERT_EQ(QRNFaceBeautyGetFaceMask(reference.handle, &frame.info, &mask), 1);
    }
    const struct {
        const char* name;
        size_t bytes;
    } cases[] = {{"mask buffer", cells}, {"reduced RGB copy", 3 * cells}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHandle engine(1);  // no mask buffer yet
        ASSERT_TRUE(engine.ok());
        std::vector<uint8_t> pixels(64 * 48, 0xA5);
        _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
        mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        mask.u32Width = mask.u32Pitch[0] = 64;
        mask.u32Height = 48;
        mask.pu8Plane[0] = pixels.data();
        LogCapture log;
        failMallocOfSize(c.bytes);
        const int rc = QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &mask);
        EXPECT_EQ(stopFailingMalloc(), 1);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(log.count("faceDetectV2 735"), 1) << "the face was found";
        EXPECT_EQ(log.count("skinDetect2 2037"), 0) << "the mask was built";
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0xA5; }));

        // With memory the same engine writes the mask.
        EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &mask), 1);
        EXPECT_TRUE(pixels == expected);
    }
}

// The working image is scaled through a buffer of its own size; when that
// buffer cannot be had the working image was never written.  No search may
// read it then: the previous call's picture (a freed block handed out again)
// or garbage would be taken for this frame.  The frame gets no face and no
// effect, the call answers the failure (1, the list with no face), and the
// same engine works as before once memory is back.
TEST(AllocationFailureTest, WorkingImageThatCannotBeScaledIsNotSearched) {
    REQUIRE_TESTDATA();
    cv::Mat photo;
    cv::resize(loadTestPhoto("faces/misc/obama-1080p.jpg"), photo, cv::Size(1280, 720), 0, 0, cv::INTER_AREA);
    // 384 columns; 720 rows scaled by 384 / 1280 (even).
    const size_t workBytes = (size_t)kWorkWidth * 216;

    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = level.u32LightenLevel = level.u32SlendLevel = level.u32EnlargeEyeLevel = 100;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &level), 0);
    OwnedFrame frame = frameFromBgr(photo, false, 0);
    SFaceList faces = SFaceList();
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
    ASSERT_EQ(faces.count, 1) << "the photo's face is found with memory";

    for (bool process : {false, true}) {
        SCOPED_TRACE(process ? "QRNFaceBeautyProcess" : "QRNFaceBeautyGetFacelist");
        const OwnedFrame original = frameFromBgr(photo, false, 0);
        LogCapture log;
        // The working image's own allocation goes through, its scaling
        // buffer (of the same size) does not.
        failMallocOfSize(workBytes, 1, 1);
        SFaceList found = SFaceList();
        found.count = -1;
        const int rc = process ? QRNFaceBeautyProcess(engine.handle, &frame.info)
                               : QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &found);
        EXPECT_EQ(stopFailingMalloc(), 1);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(log.count("working image not scaled"), 1);
        EXPECT_EQ(log.count("faceDetectV2 735"), 0) << "a search ran over the unwritten working image";
        if (!process) {
            EXPECT_EQ(found.count, 0);
        }
        EXPECT_TRUE(frame.pixels == original.pixels) << "effects ran without a face search";
    }
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
    EXPECT_EQ(faces.count, 1);
}

// Every allocation of a frame call failing in turn, one per call: the call
// either gives the bytes it gives with memory, or answers 1 with one line
// saying what failed (the face-mask call: 0 faces, its mask untouched).
// Whatever failed, the engine's next call gives the bytes of a fresh one.
TEST(AllocationFailureTest, EveryAllocationOfACallFailingInTurn) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = loadTestPhoto("faces/misc/obama-480p.jpg");
    const OwnedFrame original = frameFromBgr(photo, false, 0);
    enum Call { kCapture, kMask };
    for (Call call : {kCapture, kMask}) {
        SCOPED_TRACE(call == kCapture ? "QRNFaceBeautyProcess, capture" : "QRNFaceBeautyGetFaceMask");
        EngineHandle engine(1);
        ASSERT_TRUE(engine.ok());
        setLevels(engine.handle, 100, 100, 100, 100);
        OwnedFrame frame = frameFromBgr(photo, false, 0);
        std::vector<uint8_t> maskPixels(64 * 48, 0xA5);
        _tag_utils_IMAGEINFO mask = maskOver(maskPixels);
        auto run = [&] {
            frame.pixels = original.pixels;
            std::fill(maskPixels.begin(), maskPixels.end(), 0xA5);
            return call == kCapture ? QRNFaceBeautyProcess(engine.handle, &frame.info)
                                    : QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &mask);
        };
        const int expectedRc = call == kCapture ? 0 : 1;
        ASSERT_EQ(run(), expectedRc);
        const std::vector<uint8_t> expected = call == kCapture ? frame.pixels : maskPixels;
        ASSERT_NE(expected, call == kCapture ? original.pixels : std::vector<uint8_t>(64 * 48, 0xA5));
        auto result = [&] { return call == kCapture ? frame.pixels : maskPixels; };

        FixedLog log;
        failNthAllocation(0);
        ASSERT_EQ(run(), expectedRc);
        const int allocations = stopFailingNth();
        ASSERT_TRUE(log.failureLines().empty());
        ASSERT_GT(allocations, 10);
        int failedCalls = 0;
        // The count of a call varies a little with OpenCV's threads: a few
        // more numbers than counted, which may fail nothing.
        for (int number = 1; number <= allocations + 8; ++number) {
            SCOPED_TRACE("allocation " + std::to_string(number) + " of " + std::to_string(allocations));
            int rc = 0;
            log.clear();
            {
                Watchdog watchdog(60);
                failNthAllocation(number);
                rc = run();
                stopFailingNth();
            }
            const std::vector<std::string> lines = log.failureLines();
            if (nthFailures() == 0) {
                EXPECT_EQ(rc, expectedRc);
                EXPECT_TRUE(result() == expected);
                continue;
            }
            const bool unchanged = rc == expectedRc && result() == expected;
            if (!unchanged) {
                ++failedCalls;
                if (call == kCapture) {
                    EXPECT_EQ(rc, 1);
                } else {
                    EXPECT_EQ(rc, 0);
                    EXPECT_TRUE(std::all_of(maskPixels.begin(), maskPixels.end(), [](uint8_t b) { return b == 0xA5; }))
                        << "mask written";
                }
                EXPECT_EQ(lines.size(), 1u) << (lines.empty() ? std::string("no line") : lines[0]);
            } else {
                EXPECT_TRUE(lines.empty()) << lines[0];
            }
            log.clear();
            {
                Watchdog watchdog(60);
                EXPECT_EQ(run(), expectedRc) << "the call after";
            }
            EXPECT_TRUE(result() == expected) << "the call after differs from a fresh engine's";
        }
        EXPECT_GT(failedCalls, 0);
    }
}

// The same for a preview engine, whose searches run in two places: around
// the faces it follows (on the calling thread, in the frame call) and on its
// worker (for a frame without a known face; its result serves the next
// frames).  A failed call answers 1 with one line, a failed worker search
// logs its line and finds no face; either way the engine's later frames and
// its Uninit come back, and the worker finds the face again.
TEST(AllocationFailureTest, EveryAllocationOfAPreviewFrameFailingInTurn) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = obamaPhoto();
    const OwnedFrame original = previewFrame(photo);
    const struct {
        const char* name;
        int warmFrames;  // frames before the one under test: 2 let the worker find the face
    } cases[] = {{"the search around the known face", 2}, {"the worker's search", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One stream: c.warmFrames frames, the frame under test, then more.
        auto warmUp = [&](PreviewEngine& engine, OwnedFrame& frame) {
            setLevels(engine.handle.handle, 100, 100, 100, 100);
            for (int i = 0; i < c.warmFrames; ++i) {
                frame.pixels = original.pixels;
                EXPECT_EQ(engine.processPaced(frame), 0);
            }
            frame.pixels = original.pixels;
        };
        std::vector<uint8_t> expected;
        int allocations = 0;
        {
            PreviewEngine engine;
            ASSERT_TRUE(engine.ok());
            OwnedFrame frame = previewFrame(photo);
            warmUp(engine, frame);
            FixedLog log;
            failNthAllocation(0);
            ASSERT_EQ(engine.process(frame), 0);
            ASSERT_TRUE(engine.waitIdle());
            allocations = stopFailingNth();
            ASSERT_TRUE(log.failureLines().empty());
            expected = frame.pixels;
        }
        if (c.warmFrames > 0) {
            ASSERT_NE(expected, original.pixels) << "the face is followed";
        }
        ASSERT_GT(allocations, 10);
        int failedCalls = 0, failedWorkerSearches = 0;
        for (int number = 1; number <= allocations + 8; ++number) {
            SCOPED_TRACE("allocation " + std::to_string(number) + " of " + std::to_string(allocations));
            Watchdog watchdog(60);
            PreviewEngine engine;
            ASSERT_TRUE(engine.ok());
            OwnedFrame frame = previewFrame(photo);
            warmUp(engine, frame);
            FixedLog log;
            failNthAllocation(number);
            const int rc = engine.process(frame);
            EXPECT_TRUE(engine.waitIdle());
            stopFailingNth();
            const std::vector<std::string> lines = log.failureLines();
            const bool unchanged = rc == 0 && frame.pixels == expected;
            if (nthFailures() == 0) {
                EXPECT_TRUE(unchanged);
                continue;
            }
            if (!unchanged) {
                ++failedCalls;
                EXPECT_EQ(rc, 1);
            }
            // A failed worker search leaves this frame as it is, with its line.
            if (!unchanged || !lines.empty()) {
                EXPECT_EQ(lines.size(), 1u) << (lines.empty() ? std::string("no line") : lines[0]);
            }
            if (unchanged && lines.size() == 1 && lines[0].find("threadProcess") != std::string::npos)
                ++failedWorkerSearches;
            // Later frames come back, and the face is found and beautified again.
            bool beautified = false;
            for (int i = 0; i < 8 && !beautified; ++i) {
                frame.pixels = original.pixels;
                EXPECT_EQ(engine.processPaced(frame), 0) << "frame " << i << " after";
                beautified = frame.pixels != original.pixels;
            }
            EXPECT_TRUE(beautified) << "the face is not found again";
        }
        if (c.warmFrames > 0) {
            EXPECT_GT(failedCalls, 0);
        } else {
            EXPECT_GT(failedWorkerSearches, 0);
        }
    }
}


// The resizer keeps its tables while the sizes stay: a rebuild for another
// geometry that runs out of memory part way must not leave tables of two
// geometries under the sizes of the old one (the next resize of the old
// size would read past its planes with the new tables).  Every allocation
// of the rebuild failing in turn: -2, no resize until the next rebuild, and
// that one gives the bytes of a fresh resizer.
TEST(AllocationFailureTest, ResizerTablesRebuiltWhole) {
    const int srcW = 960, srcH = 540, dstW = 120, dstH = 68;
    std::vector<uint8_t> src((size_t)srcW * srcH * 3 / 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)((i * 7 + i / srcW * 13) & 0xff);
    auto resize = [&](QRNResize& r, std::vector<uint8_t>& out) {
        out.assign((size_t)dstW * dstH * 3 / 2, 0);
        return r.YUVResizeNV21(src.data(), src.data() + (size_t)srcW * srcH, out.data(),
                               out.data() + (size_t)dstW * dstH);
    };
    std::vector<uint8_t> expected, got;
    {
        QRNResize fresh;
        ASSERT_EQ(fresh.initMapping(srcW, srcH, dstW, dstH), 0);
        ASSERT_EQ(resize(fresh, expected), 0);
    }
    int allocations = 0;
    {
        QRNResize r;
        ASSERT_EQ(r.initMapping(srcW, srcH, dstW, dstH), 0);
        failNthAllocation(0);
        ASSERT_EQ(r.initMapping(1920, 1080, 480, 272), 0);
        allocations = stopFailingNth();
    }
    ASSERT_GT(allocations, 0);
    for (int number = 1; number <= allocations; ++number) {
        SCOPED_TRACE("allocation " + std::to_string(number) + " of " + std::to_string(allocations));
        QRNResize r;
        ASSERT_EQ(r.initMapping(srcW, srcH, dstW, dstH), 0);
        ASSERT_EQ(resize(r, got), 0);
        // A larger geometry whose tables cannot all be had.
        int rc = 0;
        failNthAllocation(number);
        try {
            rc = r.initMapping(1920, 1080, 480, 272);
        } catch (const std::bad_alloc&) {
            rc = 99;  // (escaped: the tables are left half made)
        }
        stopFailingNth();
        ASSERT_EQ(nthFailures(), 1);
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(resize(r, got), -1) << "resized with tables that were not built";
        // The old geometry again: the bytes of a fresh resizer.
        ASSERT_EQ(r.initMapping(srcW, srcH, dstW, dstH), 0);
        ASSERT_EQ(resize(r, got), 0);
        EXPECT_TRUE(got == expected);
    }
}

// Init whose allocations fail in turn (every step-th of them, of the cascade
// load, the landmark model and the worker): an initialisation that failed,
// 2, with the caller's handle untouched; or a working engine.
TEST(AllocationFailureTest, InitThatRunsOutOfMemory) {
    const std::string cascade = defaultCascade();
    FixedLog log;
    void* handle = nullptr;
    failNthAllocation(0);
    ASSERT_EQ(QRNFaceBeautyInit(&handle, 0, cascade.c_str()), 0);
    const int allocations = stopFailingNth();
    ASSERT_EQ(QRNFaceBeautyUninit(&handle), 0);
    ASSERT_GT(allocations, 10);
    const int step = std::max(1, allocations / 150);
    int failedInits = 0;
    for (int number = 1; number <= allocations; number += step) {
        SCOPED_TRACE("allocation " + std::to_string(number) + " of " + std::to_string(allocations));
        void* h = &handle;  // a value the call must leave as it is when it fails
        failNthAllocation(number);
        const int rc = QRNFaceBeautyInit(&h, number % 2, cascade.c_str());
        stopFailingNth();
        if (rc == 0) {
            EXPECT_NE(h, (void*)&handle);
            EXPECT_EQ(QRNFaceBeautyUninit(&h), 0);
            continue;
        }
        ++failedInits;
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(h, (void*)&handle);
    }
    EXPECT_GT(failedInits, 0);
}
