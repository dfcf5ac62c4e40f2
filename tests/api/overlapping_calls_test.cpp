// Calls that overlap on one handle: while a call runs on an engine, every
// other call on it (from another thread) is refused with one log line and
// changes nothing; Uninit never frees the engine under a running call.
// Also runs under ThreadSanitizer.
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

const char kRefused[] = "refused: another call on this handle is running";

tagFbFeaturesLevel levels(uint32_t value) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = value;
    return l;
}

bool sameLevels(const tagFbFeaturesLevel& a, const tagFbFeaturesLevel& b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}

bool sameList(const SFaceList& a, const SFaceList& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count && i < QRN_FACELIST_CAPACITY; ++i)
        if (memcmp(&a.faces[i], &b.faces[i], sizeof(SFaceRect)) != 0) return false;
    return true;
}

// The head of the obama photo on a 640 x 360 canvas: one face, found by
// both searches.
OwnedFrame faceFrame() {
    return previewFrame(composeCanvas(640, 360, obamaPhoto(), {{obamaHead(), 1.0, cv::Point(200, 60)}}));
}

}  // namespace

// A call holds the handle (taken here as a running call takes it): each
// exported call on it answers 1 (the mask call 0) with one line and touches
// nothing it was given; Uninit keeps the engine and the caller's variable.
// Handed back, the same calls work.
TEST(OverlappingCallsTest, EveryCallOnAHeldHandleIsRefused) {
    REQUIRE_TESTDATA();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "capture" : "preview");
        EngineHandle engine(mode);
        ASSERT_TRUE(engine.ok());
        CFaceBeautyEngine* e = engineOfHandle(engine.handle);
        if (mode == 0) {
            ASSERT_TRUE(waitWorkerStarted(e));
        }
        tagFbFeaturesLevel set = levels(60);
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &set), 0);
        const OwnedFrame input = faceFrame();
        SFaceList faces = {};
        {
            OwnedFrame probe = cloneFrame(input);
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &probe.info, &faces), 0);
            ASSERT_EQ(faces.count, 1);
        }

        ASSERT_TRUE(e->tryBeginCall());
        EXPECT_FALSE(e->tryBeginCall());
        LogCapture log;
        tagFbFeaturesLevel other = levels(10), read = levels(77);
        EXPECT_EQ(QRNFaceBeautySetLevel(engine.handle, &other), 1);
        EXPECT_EQ(QRNFaceBeautyGetLevel(engine.handle, &read), 1);
        EXPECT_TRUE(sameLevels(read, levels(77)));
        OwnedFrame a = cloneFrame(input), b = cloneFrame(input), c = cloneFrame(input), d = cloneFrame(input);
        EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &a.info), 1);
        EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &b.info, &faces), 1);
        SFaceList listed = {};
        listed.count = 7;
        EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &c.info, &listed), 1);
        EXPECT_EQ(listed.count, 7);
        std::vector<uint8_t> maskPixels(160 * 160, 0x5a);
        _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
        mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        mask.u32Width = mask.u32Height = mask.u32Pitch[0] = 160;
        mask.pu8Plane[0] = maskPixels.data();
        EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &d.info, &mask), 0);
        EXPECT_EQ(maskPixels, std::vector<uint8_t>(160 * 160, 0x5a));
        void* handle = engine.handle;
        EXPECT_EQ(QRNFaceBeautyUninit(&handle), 1);
        EXPECT_EQ(handle, engine.handle);
        for (const OwnedFrame* f : {&a, &b, &c, &d}) EXPECT_EQ(f->pixels, input.pixels);
        // One line for each of the seven calls, and no other line but
        // Uninit's first.
        EXPECT_EQ(log.count(kRefused), 7);
        EXPECT_EQ(log.count("QRNFaceBeautyUninit 31"), 1);
        EXPECT_EQ((int)log.lines().size(), 8);
        EXPECT_EQ(log.count("QRNFaceBeautyUninit 251"), 1);
        EXPECT_EQ(log.count("Out use time"), 0);

        e->endCall();
        EXPECT_EQ(QRNFaceBeautyGetLevel(engine.handle, &read), 0);
        EXPECT_TRUE(sameLevels(read, set)) << "a refused SetLevel stored its levels";
        EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &b.info, &faces), 0);
        EXPECT_NE(b.pixels, input.pixels);
        EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &c.info, &listed), 0);
        EXPECT_TRUE(sameList(listed, faces));
    }
}

// Two threads, 150 calls each, on one engine of each mode: frame, face-list
// and level calls.  Some are refused (one line each, answer 1); every call
// that answers 0 gives what it gives on one thread.  The preview engine is
// first brought to the steady state of a still stream (the same frame gives
// the same bytes again), so that each of its frames has one right result.
TEST(OverlappingCallsTest, TwoThreadsOnOneEngine) {
    REQUIRE_TESTDATA();
    const OwnedFrame input = faceFrame();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "capture" : "preview");
        EngineHandle engine(mode);
        ASSERT_TRUE(engine.ok());
        if (mode == 0) {
            ASSERT_TRUE(waitWorkerStarted(engineOfHandle(engine.handle)));
        }
        const tagFbFeaturesLevel set = levels(60);
        tagFbFeaturesLevel copy = set;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &copy), 0);

        // One thread's results.
        OwnedFrame expected = cloneFrame(input);
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &expected.info), 0);
        for (int i = 0, same = 0; same < 3; ++i) {
            ASSERT_LT(i, 200) << "the preview stream never settles";
            OwnedFrame next = cloneFrame(input);
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &next.info), 0);
            // Until the worker's first search has come back, nothing changes.
            if (next.pixels == input.pixels) usleep(10000);
            same = next.pixels == expected.pixels && next.pixels != input.pixels ? same + 1 : 0;
            expected = std::move(next);
        }
        ASSERT_NE(expected.pixels, input.pixels);
        SFaceList expectedList = {};
        {
            OwnedFrame probe = cloneFrame(input);
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &probe.info, &expectedList), 0);
            ASSERT_EQ(expectedList.count, 1);
        }

        LogCapture log;
        std::atomic<int> ready{0}, refused{0}, wrong{0}, done{0};
        auto run = [&](int k) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int i = 0; i < 150; ++i) {
                int rc = 0;
                bool right = true;
                switch ((i + k) % 4) {
                    case 0: {
                        OwnedFrame f = cloneFrame(input);
                        rc = QRNFaceBeautyProcess(engine.handle, &f.info);
                        right = f.pixels == (rc == 0 ? expected.pixels : input.pixels);
                        break;
                    }
                    case 1: {
                        OwnedFrame f = cloneFrame(input);
                        SFaceList list = {};
                        rc = QRNFaceBeautyGetFacelist(engine.handle, &f.info, &list);
                        right = rc != 0 || sameList(list, expectedList);
                        break;
                    }
                    case 2: {
                        tagFbFeaturesLevel l = set;
                        rc = QRNFaceBeautySetLevel(engine.handle, &l);
                        break;
                    }
                    default: {
                        tagFbFeaturesLevel l = tagFbFeaturesLevel();
                        rc = QRNFaceBeautyGetLevel(engine.handle, &l);
                        right = rc != 0 || sameLevels(l, set);
                        break;
                    }
                }
                if (rc != 0 && rc != 1) right = false;
                refused.fetch_add(rc == 1);
                wrong.fetch_add(!right);
                done.fetch_add(1);
            }
        };
        std::thread t0(run, 0), t1(run, 1);
        t0.join();
        t1.join();
        EXPECT_EQ(done.load(), 300);
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_GE(refused.load(), 1) << "the two threads never overlapped";
        EXPECT_EQ(log.count(kRefused), refused.load());
    }
}
