// The threads an engine starts, counted and told apart by their names in
// /proc/self/task/*/comm, in both modes and over a whole frame.
#include <unistd.h>

#include <opencv2/core/utility.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/thread_names.h"

namespace {

#define REQUIRE_PROC_TASKS()                                                         \
    do {                                                                             \
        if (threadNames().empty()) GTEST_SKIP() << "/proc/self/task is not readable"; \
    } while (0)

// Brings OpenCV's process-wide thread pool up from this thread (pieces that
// wait keep the call going while the pool grows) and waits until no thread
// is added any more, so that the counts below hold the engine's threads alone.
void startOpenCvPool() {
    const int n = std::max(1, cv::getNumThreads());
    int stable = 0, last = threadCount();
    for (int round = 0; round < 50 && stable < 3; ++round) {
        cv::parallel_for_(cv::Range(0, 4 * n), [](const cv::Range&) { usleep(500); }, 4 * n);
        usleep(10000);
        const int now = threadCount();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
}

}  // namespace

// At Init an engine starts 7 threads in either mode: the detection worker
// and the six threads of its parallel runner (OpenCV's pool, which Init
// starts when nothing has yet, is the process's).
TEST(EngineThreadsTest, InitStartsTheWorkerAndSixRunnerThreads) {
    REQUIRE_PROC_TASKS();
    startOpenCvPool();
    for (int mode : {0, 1}) {
        const int before = threadCount();
        ASSERT_EQ(threadsNamed(threadNames(), "qrn-"), 0) << "an engine of another test is still alive";
        {
            EngineHandle engine(mode);
            ASSERT_TRUE(engine.ok());
            const auto names = threadNames();
            EXPECT_EQ(threadCount() - before, 7) << "mode " << mode;
            EXPECT_EQ(names.count("qrn-worker") ? names.at("qrn-worker") : 0, 1) << "mode " << mode;
            for (int i = 0; i < 6; ++i) {
                const std::string n = "qrn-par-" + std::to_string(i);
                EXPECT_EQ(names.count(n) ? names.at(n) : 0, 1) << n << ", mode " << mode;
            }
            EXPECT_EQ(threadsNamed(names, "qrn-"), 7) << "mode " << mode;
        }
        EXPECT_EQ(threadsNamedAfterExit("qrn-", 0), 0) << "mode " << mode << ": Uninit left threads";
    }
}

// A capture frame with every effect adds the lightening runner's four
// threads (started on first use, kept) and nothing else: the other stages
// run on the parallel runner's six.  Uninit leaves none of them.
TEST(EngineThreadsTest, FrameAddsTheLighteningRunnerAndNothingElse) {
    REQUIRE_PROC_TASKS();
    REQUIRE_TESTDATA();
    ASSERT_EQ(threadsNamed(threadNames(), "qrn-"), 0) << "an engine of another test is still alive";
    startOpenCvPool();
    cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");
    const int before = threadCount();
    {
        EngineHandle engine(1);
        ASSERT_TRUE(engine.ok());
        tagFbFeaturesLevel level = {};
        level.u32SmoothLevel = level.u32LightenLevel = level.u32SlendLevel = level.u32EnlargeEyeLevel = 100;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &level), 0);
        for (int frameNo = 0; frameNo < 2; ++frameNo) {
            OwnedFrame frame = frameFromBgr(photo, false, 0);
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
            const auto names = threadNames();
            EXPECT_EQ(threadCount() - before, 11) << "frame " << frameNo;
            EXPECT_EQ(threadsNamed(names, "qrn-worker"), 1);
            EXPECT_EQ(threadsNamed(names, "qrn-par-"), 6);
            for (int i = 0; i < 4; ++i) {
                const std::string n = "qrn-light-" + std::to_string(i);
                EXPECT_EQ(names.count(n) ? names.at(n) : 0, 1) << n << ", frame " << frameNo;
            }
            EXPECT_EQ(threadsNamed(names, "qrn-"), 11) << "frame " << frameNo;
        }
    }
    EXPECT_EQ(threadsNamedAfterExit("qrn-", 0), 0);
}

// OpenCV's pool threads take the name of the thread whose call starts them:
// Init starts the pool on the caller's thread, so a preview worker's
// searches do not hand "qrn-worker" to a dozen OpenCV threads.  (In
// a process whose pool is already running this holds anyway; ctest runs each
// test in a process of its own.)
TEST(EngineThreadsTest, OpenCvThreadsDoNotTakeTheWorkersName) {
    REQUIRE_PROC_TASKS();
    REQUIRE_TESTDATA();
    ASSERT_EQ(threadsNamed(threadNames(), "qrn-"), 0) << "an engine of another test is still alive";
    cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");
    EngineHandle engine(0);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel level = {};
    level.u32SmoothLevel = 60;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &level), 0);
    // Frames until the worker's search has found the face (the effect then
    // reaches the frame), then a little longer for OpenCV's threads to start.
    bool changed = false;
    for (int i = 0; i < 200 && !changed; ++i) {
        OwnedFrame frame = frameFromBgr(photo, false, 0);
        const std::vector<uint8_t> before = frame.pixels;
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
        changed = frame.pixels != before;
        usleep(10000);
    }
    ASSERT_TRUE(changed) << "the worker never found the face";
    usleep(100000);
    EXPECT_EQ(threadsNamed(threadNames(), "qrn-worker"), 1);
}
