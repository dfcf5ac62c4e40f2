// The threads an engine starts, counted and told apart by their names in
// /proc/self/task/*/comm, in both modes and over a whole frame.
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/thread_names.h"

namespace {

#define REQUIRE_PROC_TASKS()                                                         \
    do {                                                                             \
        if (threadNames().empty()) GTEST_SKIP() << "/proc/self/task is not readable"; \
    } while (0)

}  // namespace

// At Init an engine starts 7 threads in either mode: the detection worker
// and the six threads of its parallel runner.
TEST(EngineThreadsTest, InitStartsTheWorkerAndSixRunnerThreads) {
    REQUIRE_PROC_TASKS();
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
        EXPECT_EQ(threadsNamed(threadNames(), "qrn-"), 0) << "mode " << mode << ": Uninit left threads";
    }
}

// A capture frame with every effect adds the lightening runner's four
// threads (started on first use, kept) and joins smoothing's own band
// threads before it returns; Uninit leaves none of them.
TEST(EngineThreadsTest, FrameAddsTheLighteningRunnerAndJoinsTheSmoothingBands) {
    REQUIRE_PROC_TASKS();
    REQUIRE_TESTDATA();
    ASSERT_EQ(threadsNamed(threadNames(), "qrn-"), 0) << "an engine of another test is still alive";
    cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");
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
            EXPECT_EQ(threadsNamed(names, "qrn-worker"), 1);
            EXPECT_EQ(threadsNamed(names, "qrn-par-"), 6);
            for (int i = 0; i < 4; ++i) {
                const std::string n = "qrn-light-" + std::to_string(i);
                EXPECT_EQ(names.count(n) ? names.at(n) : 0, 1) << n << ", frame " << frameNo;
            }
            EXPECT_EQ(threadsNamed(names, "qrn-smooth"), 0) << "band threads outlive the call";
            EXPECT_EQ(threadsNamed(names, "qrn-"), 11) << "frame " << frameNo;
        }
    }
    EXPECT_EQ(threadsNamed(threadNames(), "qrn-"), 0);
}
