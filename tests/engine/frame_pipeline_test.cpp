// The frame drivers: face-free frames, the preview gate, the timing lines.
#include <unistd.h>

#include "api/image_descriptor.h"
#include "engine/engine_log.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

// Drives synthetic frames without a face through the engine and checks what comes out: the pixels,
// the state left in the engine and the log lines. Most tests go through the QRNFaceBeauty calls on
// an EngineHandle, opened with 1 for capture or 0 for preview; the gate test calls Process on a
// bare engine so that it can set the worker flag itself. LogCapture must be alive before the call
// whose lines are counted. The last test needs no engine and checks the arithmetic behind the
// averages in the timing lines.
TEST(PipelineTest, FaceFreeFramePassesThroughByteForByte) {
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    // Every effect is at full strength, so unchanged pixels cannot be put down to effects that
    // were switched off.
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(engine.handle, &l);
    for (int format : {QRN_FORMAT_NV21, QRN_FORMAT_NV12, QRN_FORMAT_YUV420SP}) {
        OwnedFrame frame = patternFrame(1920, 1080, format, 0);
        const std::vector<uint8_t> original = frame.pixels;
        LogCapture log;
        EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
        EXPECT_EQ(frame.pixels, original);
        EXPECT_EQ(log.count("Process 1448 facebeaury use time"), 1);
        EXPECT_EQ(log.count("QRNFaceBeautyProcess 197"), 1);
        EXPECT_EQ(log.count("wxh[1920x1080]"), 1);
        // The level set above is 100, but the capture path must report 70.
        EXPECT_EQ(log.count("fbcapture u32SmoothLevel = 70"), 1);
        // The working image must not outlive the call, even when no face was found.
        EXPECT_EQ(engineOfHandle(engine.handle)->m_workImg.plane[0], nullptr);
    }
}

// Extreme shapes: a frame so wide that its working image has no rows is
// searched for nothing and passes through.
TEST(PipelineTest, FrameTooWideForAWorkingImagePassesThrough) {
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    SFaceList list = SFaceList();
    // A face is handed in as well, so the call that skips the search must also leave the pixels
    // alone.
    list.count = 1;
    list.faces[0] = SFaceRect{0, 0, 100, 16};
    // At 16 rows, both widths leave no height for a working image.
    for (int w : {4096, 32766}) {
        OwnedFrame frame = patternFrame(w, 16, QRN_FORMAT_NV21, 0);
        const std::vector<uint8_t> original = frame.pixels;
        EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
        EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &list), 0);
        SFaceList out = SFaceList();
        EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &out), 0);
        EXPECT_EQ(out.count, 0);
        EXPECT_EQ(frame.pixels, original);
    }
}

// A preview engine does nothing until its worker runs.
TEST(PipelineTest, PreviewGateWaitsForTheWorker) {
    CFaceBeautyEngine engine;  // never initialised: the worker never starts
    engine.m_nMode = FB_MODE_PREVIEW;
    OwnedFrame frame = patternFrame(640, 480, QRN_FORMAT_NV21, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    {
        // This capture ends with the block, so the second one starts from no lines.
        LogCapture log;
        EXPECT_EQ(engine.Process(&img, nullptr), Status::kOk);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(engine.m_workImg.height, 0);  // no working image was built
    }
    // The flag alone opens the gate: no thread runs behind it, and Process still has to complete
    // and log.
    engine.m_bWorkerStarted = 1;
    LogCapture log;
    EXPECT_EQ(engine.Process(&img, nullptr), Status::kOk);
    EXPECT_EQ(log.count("setSmallImg 366"), 1);
    EXPECT_EQ(log.count("Process 1448"), 1);
    // Cleared before the engine is destroyed, since no worker was ever started.
    engine.m_bWorkerStarted = 0;
}

TEST(PipelineTest, PreviewEngineOpensTheGateOnceTheWorkerStarts) {
    EngineHandle engine(0);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    // Waits about two seconds at most. If the worker has not started by then, the gate stays shut
    // and the count of "Process 1448" below fails.
    for (int i = 0; i < 2000; ++i) {
        if (EngineProbe(*e).workerStarted()) break;
        usleep(1000);
    }
    OwnedFrame frame = patternFrame(640, 480, QRN_FORMAT_NV21, 90);
    LogCapture log;
    EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
    EXPECT_EQ(log.count("Process 1448"), 1);
}

// Averages: windowed over 61 calls for the frame call, from load for the others.
TEST(PipelineTest, TimingLinesCarryTheirAverages) {
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    OwnedFrame frame = patternFrame(64, 48, QRN_FORMAT_NV21, 0);
    SFaceList list = SFaceList();
    LogCapture log;
    // One call more than a window holds, so the frame call also logs correctly across the restart.
    for (int i = 0; i < 62; ++i) ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
    EXPECT_EQ(log.count("QRNFaceBeautyProcess 197"), 62);
    ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &list), 0);
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &list), 0);
    EXPECT_EQ(log.count("QRNFaceBeautyProcessWithFaces 225"), 1);
    EXPECT_EQ(log.count("QRNFaceBeautyGetFacelist 241"), 1);
    // All three entry points log the frame size: 62 + 1 + 1 = 64.
    EXPECT_EQ(log.count("wxh[64x48]"), 64);
}

// Frame-call averages run over windows of 61 calls; the 62nd starts anew.
TEST(StatisticsTest, WindowsOf61CallsAndCumulativeAverages) {
    WindowedStatistics window;
    for (int i = 1; i <= 61; ++i) {
        // With 60 passed as the limit, the window still takes 61 samples: the last one here
        // returns count 61 and total 610.
        WindowedStatistics::Sample s = window.add(10, 60);
        EXPECT_EQ(s.count, i);
        EXPECT_EQ(s.total, 10 * i);
    }
    WindowedStatistics::Sample s = window.add(100, 60);
    EXPECT_EQ(s.count, 1);
    // Had the window carried on, this would be 710 / 62, which is 11.
    EXPECT_EQ(s.total / s.count, 100);  // its own time

    // This one never restarts: 10 / 1 = 10, then 30 / 2 = 15.
    CumulativeStatistics since;
    EXPECT_EQ(since.addAndAverage(10), 10);
    EXPECT_EQ(since.addAndAverage(20), 15);
    EXPECT_EQ(since.addAndAverage(3), 11);  // 33 / 3
}
