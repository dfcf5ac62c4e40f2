// The background worker and its hand-over with the preview detector: the
// submission and its pacing, the start and the teardown, the classifier
// shared with the calling thread, and engines running side by side.  These
// tests also run under ThreadSanitizer.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <opencv2/core/utility.hpp>
#include <thread>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/preview_support.h"
#include "support/test_support.h"

// Thread creation that fails on request for one thread argument, so that a
// worker that cannot start can be tested, that holds the thread of one
// argument at its start until the test opens the gate, or that records the
// thread of one argument.  Every other thread of the process starts through
// the next definition in the search order.
namespace {
std::atomic<void*> g_refuseThreadFor{nullptr};
std::atomic<void*> g_holdThreadFor{nullptr};
std::atomic<bool> g_heldThreadGo{false};
std::atomic<void*> g_recordThreadFor{nullptr};
pthread_t g_recordedThread;

struct HeldStart {
    void* (*start)(void*);
    void* arg;
};

void* heldThreadEntry(void* p) {
    HeldStart held = *static_cast<HeldStart*>(p);
    delete static_cast<HeldStart*>(p);
    while (!g_heldThreadGo.load()) usleep(200);
    return held.start(held.arg);
}
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static CreateFn next = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
    if (arg != nullptr && arg == g_refuseThreadFor.load()) return EAGAIN;
    if (arg != nullptr && arg == g_holdThreadFor.load()) {
        HeldStart* held = new HeldStart{start, arg};
        const int rc = next(thread, attr, &heldThreadEntry, held);
        if (rc != 0) delete held;
        return rc;
    }
    const int rc = next(thread, attr, start, arg);
    if (rc == 0 && arg != nullptr && arg == g_recordThreadFor.load()) g_recordedThread = *thread;
    return rc;
}

namespace {

#if defined(__SANITIZE_THREAD__)
// OpenCV's thread pool (TBB) synchronises in ways ThreadSanitizer does not
// see, so under it OpenCV runs its loops on the thread that calls them; the
// engine's own threads stay as they are.
struct OpenCvOnCallingThreads : testing::Environment {
    void SetUp() override { cv::setNumThreads(0); }
};
testing::Environment* const g_openCvOnCallingThreads = testing::AddGlobalTestEnvironment(new OpenCvOnCallingThreads);
#endif

using Clock = std::chrono::steady_clock;

OwnedFrame blankFrame(int w = 640, int h = 480, int rotation = 0, int shade = 0) {
    OwnedFrame f = patternFrame(w, h, QRN_FORMAT_NV21, rotation);
    // A different picture per shade, still without a face.
    for (size_t i = 0; i < (size_t)w * h; ++i) f.pixels[i] = (uint8_t)(f.pixels[i] + shade);
    return f;
}

int searches(const LogCapture& log) { return log.count("threadProcess 1126"); }

void ignoreSignal(int) {}

// The worker's copy equals the working image of this frame.
void expectWorkerCopyOf(CFaceBeautyEngine* e, OwnedFrame& frame) {
    int w = 0, h = 0;
    std::vector<uint8_t> work = workingImageOf(frame, &w, &h);
    ASSERT_NE(e->m_workerFrame.pu8Plane[0], nullptr);
    ASSERT_EQ(e->m_workerFrame.u32Pitch[0], w);
    ASSERT_EQ(e->m_workerFrame.u32Height, h);
    EXPECT_EQ(e->m_workerFrame.u32Rotation, frame.info.u32Rotation);
    EXPECT_EQ(memcmp(e->m_workerFrame.pu8Plane[0], work.data(), work.size()), 0);
}

}  // namespace

TEST(PreviewWorkerTest, FirstEmptyFrameSubmitsItsWorkingImage) {
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    ASSERT_EQ(EngineProbe(*engine.e).emptyPreviewFrames(), 0);
    OwnedFrame blank = blankFrame(640, 480, 90);
    LogCapture log;
    ASSERT_EQ(engine.processPaced(blank), 0);
    EXPECT_EQ(searches(log), 1);
    EXPECT_EQ(log.count("facenum=0"), 1);
    EXPECT_EQ(EngineProbe(*engine.e).emptyPreviewFrames(), 1);
    expectWorkerCopyOf(engine.e, blank);
    // The empty result was published and is taken once.
    std::vector<cv::Rect> taken = {cv::Rect(1, 2, 3, 4)};
    engine.e->fetchWorkerFaces(taken);
    EXPECT_TRUE(taken.empty());
}

// While the worker is busy, requests on the 4th and 7th empty frame are
// dropped; once it is idle the next request (10th frame) goes through.
TEST(PreviewWorkerTest, RequestsEveryThirdEmptyFrameAndDropsThemWhileBusy) {
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    OwnedFrame first = blankFrame();
    zeroEmptyFrameCount(engine, first);

    std::vector<OwnedFrame> frames;
    for (int i = 0; i < 13; ++i) frames.push_back(blankFrame(640, 480, 0, 7 * (i + 1)));
    LogCapture log;
    // The worker blocks inside its search while this lock is held.
    EngineProbe(*engine.e).cascadeMutex().lock();
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(engine.process(frames[i]), 0);
        EXPECT_EQ(EngineProbe(*engine.e).emptyPreviewFrames(), i + 1);
        EXPECT_NE(engine.e->getWorkingStatus(), 0) << "frame " << i + 1;
    }
    // Still the copy of the first frame: the 4th and 7th did not write it.
    expectWorkerCopyOf(engine.e, frames[0]);
    EngineProbe(*engine.e).cascadeMutex().unlock();
    ASSERT_TRUE(engine.waitIdle());
    EXPECT_EQ(searches(log), 1);

    ASSERT_EQ(engine.processPaced(frames[9]), 0);  // 10th: idle, submitted
    EXPECT_EQ(searches(log), 2);
    expectWorkerCopyOf(engine.e, frames[9]);
    engine.processPaced(frames[10]);
    engine.processPaced(frames[11]);
    EXPECT_EQ(searches(log), 2);
    engine.processPaced(frames[12]);  // 13th
    EXPECT_EQ(searches(log), 3);
    expectWorkerCopyOf(engine.e, frames[12]);
    // Frames without faces are left as they were.
    OwnedFrame again = blankFrame(640, 480, 0, 7 * 13);
    EXPECT_EQ(frames[12].pixels, again.pixels);
}

TEST(PreviewWorkerTest, CopyBufferFollowsTheWorkingImageSize) {
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engine.e;
    struct Size {
        int w, h, rotation;
    };
    // Same rotation with taller and shorter working images, then rotations.
    const Size sizes[] = {{640, 360, 0}, {640, 480, 0}, {1280, 1280, 0}, {320, 240, 0},
                          {1920, 1080, 90}, {1080, 1920, 90}, {1280, 720, 270}, {800, 600, 180}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " rotation " << s.rotation);
        OwnedFrame frame = blankFrame(s.w, s.h, s.rotation);
        FbImage img = imageFromDescriptor(&frame.info);
        e->setSmallImg(&img);
        ASSERT_EQ(e->submitWorkerFrame(), 0);
        ASSERT_TRUE(engine.waitIdle());
        EngineProbe(*e).freeWorkImage();
        expectWorkerCopyOf(e, frame);
    }
}

// Teardown waits for a search in progress: the search is published (its log
// line written) before the engine is gone.
TEST(PreviewWorkerTest, TeardownDuringASearchReturnsAfterIt) {
    void* handle = nullptr;
    ASSERT_EQ(QRNFaceBeautyInit(&handle, 0, defaultCascade().c_str()), 0);
    CFaceBeautyEngine* e = engineOfHandle(handle);
    ASSERT_TRUE(waitWorkerStarted(e));

    std::atomic<bool> locked{false};
    Clock::time_point unlockedAt;
    std::thread holder([&] {
        EngineProbe(*e).cascadeMutex().lock();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlockedAt = Clock::now();
        EngineProbe(*e).cascadeMutex().unlock();
    });
    while (!locked) std::this_thread::yield();

    OwnedFrame blank = blankFrame();
    LogCapture log;
    ASSERT_EQ(QRNFaceBeautyProcess(handle, &blank.info), 0);
    // The worker has taken the work and waits for the classifier.
    for (int i = 0; i < 5000 && EngineProbe(*e).pendingWorkerWakeups() != 0; ++i) usleep(200);
    ASSERT_EQ(EngineProbe(*e).pendingWorkerWakeups(), 0);
    EXPECT_EQ(e->getWorkingStatus(), 1);
    QRNFaceBeautyUninit(&handle);
    const Clock::time_point returnedAt = Clock::now();
    holder.join();
    EXPECT_GE(returnedAt, unlockedAt);
    EXPECT_EQ(searches(log), 1);
}

// Engines made and destroyed in every phase of their worker: before it has
// started, during a search and while it waits.
TEST(PreviewWorkerTest, CreateAndDestroyInALoop) {
    OwnedFrame blank = blankFrame(320, 240);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        void* handle = nullptr;
        ASSERT_EQ(QRNFaceBeautyInit(&handle, 0, defaultCascade().c_str()), 0);
        CFaceBeautyEngine* e = engineOfHandle(handle);
        if (i % 3 != 0) {
            ASSERT_TRUE(waitWorkerStarted(e));
            for (int k = 0; k < 3; ++k) QRNFaceBeautyProcess(handle, &blank.info);
            if (i % 3 == 2)
                for (int k = 0; k < 2000 && e->getWorkingStatus() != 0; ++k) usleep(500);
        }
        QRNFaceBeautyUninit(&handle);
    }
}

// The face-list call searches with the classifier the worker is using.
TEST(PreviewWorkerTest, FaceListCallsShareTheClassifierWithASearchingWorker) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    OwnedFrame frame = previewFrame(loadTestPhoto("faces/misc/obama-720p.jpg"));
    ASSERT_EQ(engine.process(frame), 0);  // submits: the worker searches
    SFaceList first = SFaceList();
    for (int i = 0; i < 4; ++i) {
        SFaceList list = SFaceList();
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle.handle, &frame.info, &list), 0);
        ASSERT_EQ(list.count, 1);
        if (i == 0) first = list;
        EXPECT_EQ(list.faces[0].x, first.faces[0].x);
        EXPECT_EQ(list.faces[0].width, first.faces[0].width);
    }
    ASSERT_TRUE(engine.waitIdle());
    std::vector<cv::Rect> result;
    engine.e->fetchWorkerFaces(result);
    EXPECT_EQ(result.size(), 1u);
}

// Engines on their own threads, each with its own stream, each track their
// own face.
TEST(PreviewWorkerTest, ManyEnginesTrackTheirOwnFaces) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = obamaPhoto();
    const int kEngines = 3;
    std::vector<OwnedFrame> frames;
    std::vector<cv::Rect> expected;
    {
        EngineHandle capture(1);
        ASSERT_TRUE(capture.ok());
        CFaceBeautyEngine* c = engineOfHandle(capture.handle);
        for (int k = 0; k < kEngines; ++k) {
            frames.push_back(previewFrame(composeCanvas(640, 480, photo, {{obamaHead(), 0.8, cv::Point(20 + 200 * k, 60 + 40 * k)}})));
            ASSERT_EQ(QRNFaceBeautyProcess(capture.handle, &frames[k].info), 0);
            ASSERT_EQ(c->m_vecFaces.size(), 1u) << k;
            expected.push_back(c->m_vecFaces[0]);
        }
    }
    std::vector<std::vector<cv::Rect>> tracked(kEngines);
    std::vector<std::thread> threads;
    for (int k = 0; k < kEngines; ++k) {
        threads.emplace_back([&, k] {
            PreviewEngine engine;
            if (!engine.ok()) return;
            OwnedFrame frame = frames[k];
            frame.info.pu8Plane[0] = frame.pixels.data();
            frame.info.pu8Plane[1] = frame.pixels.data() + (size_t)640 * 480;
            // Allow a few frames for the pick-up through the worker.
            for (int i = 0; i < 16; ++i) {
                engine.processPaced(frame);
                if (!engine.e->m_vecFaces.empty()) tracked[k].push_back(engine.e->m_vecFaces[0]);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kEngines; ++k) {
        SCOPED_TRACE(k);
        ASSERT_GE(tracked[k].size(), 8u);
        const cv::Rect& last = tracked[k].back();
        EXPECT_NEAR(last.x, expected[k].x, 6);
        EXPECT_NEAR(last.y, expected[k].y, 6);
        EXPECT_NEAR(last.width, expected[k].width, 8);
    }
}

// Engines fed in turn on one thread, one of them watching a scene without a
// face: each counts its own empty frames, so every engine with a face asks
// its worker on its first frame and tracks its face from the second on.
TEST(PreviewWorkerTest, EnginesFedInTurnEachFindTheirOwnFaces) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = obamaPhoto();
    for (int count : {3, 4}) {
        SCOPED_TRACE(testing::Message() << count << " engines");
        std::vector<std::unique_ptr<PreviewEngine>> engines;
        std::vector<OwnedFrame> frames;
        for (int k = 0; k < count; ++k) {
            engines.emplace_back(new PreviewEngine());
            ASSERT_TRUE(engines.back()->ok());
            if (k == 0)
                frames.push_back(blankFrame());
            else
                frames.push_back(previewFrame(
                    composeCanvas(640, 480, photo, {{obamaHead(), 0.8, cv::Point(40 + 120 * k, 60 + 30 * k)}})));
        }
        const int kRounds = 6;
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < count; ++k) {
                SCOPED_TRACE(testing::Message() << "round " << round << " engine " << k);
                ASSERT_EQ(engines[k]->processPaced(frames[k]), 0);
                const size_t faces = engines[k]->e->m_vecFaces.size();
                EXPECT_EQ(faces, (k == 0 || round == 0) ? 0u : 1u);
            }
        }
        EXPECT_EQ(EngineProbe(*engines[0]->e).emptyPreviewFrames(), kRounds);
    }
}

// A worker thread that cannot be started fails the initialisation, and the
// teardown that follows does not wait for it.
TEST(PreviewWorkerTest, WorkerThatCannotStartFailsInit) {
    for (int mode : {0, 1}) {
        CFaceBeautyEngine* e = new CFaceBeautyEngine();
        g_refuseThreadFor = static_cast<CThreadManger*>(e);
        LogCapture log;
        EXPECT_EQ(e->Init(mode, defaultCascade().c_str()), Status::kLoadFailed);
        g_refuseThreadFor = nullptr;
        EXPECT_FALSE(e->threadStarted());
        EXPECT_EQ(log.count("worker thread did not start"), 1);
        delete e;  // returns: nothing to wait for
    }
}

// A search that cannot run (the classifier dropped, as after a search that
// failed, and its file not to be read again) counts as one that found no
// face: one line is logged, the stale result is replaced by an empty one,
// and the worker goes on searching.  (A search that throws: the allocation
// failure tests.)  Once the file can be read, the worker's next search
// loads the classifier again and finds the face.
TEST(PreviewWorkerTest, SearchThatCannotRunFindsNoFaceAndTheWorkerGoesOn) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engine.e;
    OwnedFrame frame = previewFrame(loadTestPhoto("faces/misc/obama-720p.jpg"), 90);
    FbImage img = imageFromDescriptor(&frame.info);
    auto search = [&] {
        e->setSmallImg(&img);
        EXPECT_EQ(e->submitWorkerFrame(), 0);
        EXPECT_TRUE(engine.waitIdle());
        EngineProbe(*e).freeWorkImage();
    };

    pthread_mutex_lock(&e->m_workerMutex);
    e->m_vecWorkerFaces = {cv::Rect(1, 2, 30, 40)};
    pthread_mutex_unlock(&e->m_workerMutex);
    const std::string path = e->m_szModelPath;
    {
        std::lock_guard<std::mutex> lock(EngineProbe(*e).cascadeMutex());
        e->m_cascade = cv::CascadeClassifier();
        snprintf(e->m_szModelPath, sizeof e->m_szModelPath, "%s", "no-such-cascade.xml");
    }
    LogCapture log;
    for (int i = 0; i < 2; ++i) search();
    EXPECT_EQ(log.count("threadProcess 1120 loading the cascade again failed: no face search"), 2);
    EXPECT_EQ(log.count("facenum=0"), 2);
    std::vector<cv::Rect> taken = {cv::Rect(5, 5, 5, 5)};
    e->fetchWorkerFaces(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(e->getWorkingStatus(), 0);
    expectWorkerCopyOf(e, frame);

    // The same worker, with its file back, finds the face.
    {
        std::lock_guard<std::mutex> lock(EngineProbe(*e).cascadeMutex());
        snprintf(e->m_szModelPath, sizeof e->m_szModelPath, "%s", path.c_str());
    }
    log.clear();
    search();
    EXPECT_EQ(log.count("failed"), 0);
    e->fetchWorkerFaces(taken);
    EXPECT_EQ(taken.size(), 1u);
}

// The first preview frame may submit as soon as the worker has started:
// the worker must not turn idle while that submission waits for it, or a
// second submission would write the copy while it is searched.
TEST(PreviewWorkerTest, SubmissionAtTheWorkersStartStaysBusyUntilPublished) {
    std::unique_ptr<CFaceBeautyEngine> e(new CFaceBeautyEngine());
    struct OpenGate {
        ~OpenGate() { g_heldThreadGo = true; }
    } openBeforeTeardown;  // also when an assertion leaves early
    // The worker is held before its body; the classifier's lock keeps its
    // search from finishing.
    g_heldThreadGo = false;
    g_holdThreadFor = static_cast<CThreadManger*>(e.get());
    ASSERT_EQ(e->Init(0, defaultCascade().c_str()), Status::kOk);
    g_holdThreadFor = nullptr;
    OwnedFrame blank = blankFrame();
    FbImage img = imageFromDescriptor(&blank.info);
    e->setSmallImg(&img);
    EngineProbe(*e).cascadeMutex().lock();
    LogCapture log;
    ASSERT_EQ(e->submitWorkerFrame(), 0);
    // Watched from the moment the worker goes until well after it started.
    g_heldThreadGo = true;
    int idleSeen = 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < until)
        for (int i = 0; i < 1000; ++i)
            if (e->getWorkingStatus() == 0) ++idleSeen;
    ASSERT_TRUE(waitWorkerStarted(e.get()));
    EXPECT_EQ(idleSeen, 0);
    EXPECT_EQ(EngineProbe(*e).pendingWorkerWakeups(), 0);  // taken by the waiting search
    EngineProbe(*e).cascadeMutex().unlock();
    for (int i = 0; i < 10000 && e->getWorkingStatus() != 0; ++i) usleep(500);
    EXPECT_EQ(e->getWorkingStatus(), 0);
    EXPECT_EQ(searches(log), 1);
    EngineProbe(*e).freeWorkImage();
}

// Signals handled on the worker's thread (profilers and crash reporters
// signal every thread) interrupt its wait for work without a submission:
// the worker goes on waiting and starts no search; a submission among the
// signals is searched exactly once.
TEST(PreviewWorkerTest, SignalsToTheWaitingWorkerStartNoSearch) {
    struct sigaction noRestart = {}, previous = {};
    noRestart.sa_handler = ignoreSignal;
    sigemptyset(&noRestart.sa_mask);
    noRestart.sa_flags = 0;  // no SA_RESTART: an interrupted wait returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &noRestart, &previous), 0);
    struct RestoreHandler {
        struct sigaction* old;
        ~RestoreHandler() { sigaction(SIGUSR1, old, nullptr); }
    } restore{&previous};

    std::unique_ptr<CFaceBeautyEngine> e(new CFaceBeautyEngine());
    g_recordThreadFor = static_cast<CThreadManger*>(e.get());
    ASSERT_EQ(e->Init(0, defaultCascade().c_str()), Status::kOk);
    g_recordThreadFor = nullptr;
    const pthread_t worker = g_recordedThread;
    ASSERT_TRUE(waitWorkerStarted(e.get()));
    LogCapture log;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(pthread_kill(worker, SIGUSR1), 0);
        usleep(300);
    }
    usleep(20000);
    EXPECT_EQ(log.count("threadProcess 112"), 0) << "a search without a submission";
    EXPECT_EQ(e->getWorkingStatus(), 0);

    OwnedFrame blank = blankFrame();
    FbImage img = imageFromDescriptor(&blank.info);
    e->setSmallImg(&img);
    ASSERT_EQ(e->submitWorkerFrame(), 0);
    for (int i = 0; i < 20000 && e->getWorkingStatus() != 0; ++i) {
        pthread_kill(worker, SIGUSR1);
        usleep(300);
    }
    EXPECT_EQ(e->getWorkingStatus(), 0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(pthread_kill(worker, SIGUSR1), 0);
        usleep(300);
    }
    usleep(20000);
    EXPECT_EQ(searches(log), 1);
    EXPECT_EQ(log.count("search failed"), 0);
    EngineProbe(*e).freeWorkImage();
}
