// Preview mode over streams: faces picked up from the worker, tracked by the
// region search, held and faded out; the fixed face order; the strengths
// that scale the effects; landmarks of a slot that holds another face.
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "api/image_descriptor.h"
#include "detect/face_order.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/landmark_support.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

// The face of the obama photo with a small margin: (382, 47, 122, 122)
// inside it lies at (20, 20) of this crop.
const cv::Rect kFaceCrop(362, 27, 162, 162);

OwnedFrame greyFrame(int w, int h) { return previewFrame(cv::Mat(h, w, CV_8UC3, cv::Scalar(128, 128, 128))); }

void setAllLevels(void* handle, int value) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = (uint32_t)value;
    QRNFaceBeautySetLevel(handle, &l);
}

std::vector<cv::Rect> workerResult(CFaceBeautyEngine* e) {
    pthread_mutex_lock(&e->m_workerMutex);
    std::vector<cv::Rect> r = e->m_vecWorkerFaces;
    pthread_mutex_unlock(&e->m_workerMutex);
    return r;
}

bool inFixedOrder(const std::vector<cv::Rect>& faces) {
    for (size_t i = 1; i < faces.size(); ++i)
        if (faceComesFirst(faces[i], faces[i - 1])) return false;
    return true;
}

}  // namespace

TEST(FaceOrderTest, LargestFirstThenByYThenX) {
    std::vector<cv::Rect> faces = {cv::Rect(50, 9, 10, 10), cv::Rect(0, 0, 5, 5),    cv::Rect(40, 9, 10, 10),
                                   cv::Rect(0, 3, 20, 20),  cv::Rect(90, 2, 10, 10), cv::Rect(7, 7, 4, 25)};
    sortFacesLargestFirst(faces);
    // Area 400, then four of area 100 by y and x, then 25.
    const std::vector<cv::Rect> expected = {cv::Rect(0, 3, 20, 20), cv::Rect(90, 2, 10, 10), cv::Rect(7, 7, 4, 25),
                                            cv::Rect(40, 9, 10, 10), cv::Rect(50, 9, 10, 10), cv::Rect(0, 0, 5, 5)};
    EXPECT_EQ(faces, expected);
    // Equal area and corner, other shapes: still a total order.
    EXPECT_TRUE(faceComesFirst(cv::Rect(0, 0, 20, 5), cv::Rect(0, 0, 5, 20)));
    EXPECT_FALSE(faceComesFirst(cv::Rect(0, 0, 5, 20), cv::Rect(0, 0, 20, 5)));
    EXPECT_FALSE(faceComesFirst(cv::Rect(1, 1, 5, 5), cv::Rect(1, 1, 5, 5)));
}

// Group photos with three or more faces keep the two largest, the same in
// every run and with any number of OpenCV threads.
TEST(FaceOrderTest, GroupPhotosKeepTheTwoLargestWhateverTheThreads) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    const int defaultThreads = cv::getNumThreads();
    for (const char* name : {"faces/dlib/2008_002079.jpg", "faces/dlib/2008_002470.jpg", "faces/dlib/2008_004176.jpg",
                             "faces/dlib/2008_007676.jpg"}) {
        SCOPED_TRACE(name);
        OwnedFrame frame = previewFrame(loadTestPhoto(name));
        FbImage img = imageFromDescriptor(&frame.info);
        e->setSmallImg(&img);
        // Every face the search finds, in the fixed order, on one thread.
        cv::setNumThreads(1);
        std::vector<cv::Rect> all;
        cv::Mat work(e->m_workImg.height, e->m_workImg.width, CV_8UC1, e->m_workImg.plane[0]);
        const int s = (int)(std::min(work.cols, work.rows) / 15.0);
        e->m_cascade.detectMultiScale(work, all, 1.2, 3, 0, cv::Size(s, s), cv::Size(0, 0));
        ASSERT_GE(all.size(), 3u);
        sortFacesLargestFirst(all);
        const std::vector<cv::Rect> largest(all.begin(), all.begin() + 2);
        for (int threads : {1, 2, 4, defaultThreads}) {
            cv::setNumThreads(threads);
            for (int run = 0; run < 2; ++run) {
                std::vector<cv::Rect> kept;
                ASSERT_EQ(e->faceDetectV2(kept), 2);
                EXPECT_EQ(kept, largest) << threads << " threads, run " << run;
            }
        }
        EngineProbe(*e).freeWorkImage();
    }
    cv::setNumThreads(defaultThreads);
}

TEST(TrackStrengthTest, LevelsScaledByTheStrength) {
    struct Case {
        int level, strength, expected;
    };
    // level * (strength / 10) in single precision, plus 0.5, truncated.
    const Case cases[] = {
        {10, 10, 10}, {10, 5, 5}, {10, 0, 0}, {0, 7, 0},
        {22, 1, 2},    // 2.2 + 0.5
        {22, 3, 7},    // 6.6 + 0.5
        {5, 1, 1},     // 0.5 + 0.5
        {1, 4, 0},     // 0.4 + 0.5
        {70, 9, 63},   // 63.0 + 0.5
        {30, 5, 15},   // 15.0 + 0.5
        {35, 1, 4},    // 3.5 + 0.5
        // The retouching levels' fades (the same helper).
        {30, 0, 0}, {30, 10, 30},
        {35, 5, 18},   // 17.5 + 0.5
        {70, 3, 21},   // 21.0 + 0.5
    };
    for (const Case& c : cases) EXPECT_EQ(scaleLevelByStrength(c.level, c.strength), c.expected) << c.level << " " << c.strength;
}

TEST(TrackStrengthTest, FacesTakeTheirSlotsStrengthRetouchingTheStrongest) {
    CFaceBeautyEngine e;
    e.m_nMode = FB_MODE_PREVIEW;
    EXPECT_EQ(EngineProbe(e).retouchTrackStrength(), 0);  // no face held
    e.m_trackedFaces[0] = TrackedFace{1, 30, 3, cv::Rect(0, 0, 40, 40)};
    e.m_trackedFaces[4] = TrackedFace{1, 30, 8, cv::Rect(100, 0, 40, 40)};
    e.m_trackedFaces[6].strength = 9;  // not held: stale
    e.m_activeIndex[0] = 4;
    e.m_activeIndex[1] = 0;
    EXPECT_EQ(EngineProbe(e).faceTrackStrength(0), 8);
    EXPECT_EQ(EngineProbe(e).faceTrackStrength(1), 3);
    // Slot 0 need not hold the main face: the strongest held face counts.
    EXPECT_EQ(EngineProbe(e).retouchTrackStrength(), 8);
    e.m_nMode = FB_MODE_CAPTURE;
    EXPECT_EQ(EngineProbe(e).faceTrackStrength(0), 10);
    EXPECT_EQ(EngineProbe(e).retouchTrackStrength(), 10);
}

// Three faces close together: the worker finds all three, the next frame
// takes them all and searches the region around them, and the two largest
// are kept.
TEST(PreviewDetectTest, ThreeFaceWorkerResultIsTakenWholeAndSearchedAround) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    const cv::Mat photo = obamaPhoto();
    OwnedFrame frame = previewFrame(composeCanvas(
        640, 480, photo, {{kFaceCrop, 0.72, cv::Point(180, 60)}, {kFaceCrop, 0.68, cv::Point(300, 64)},
                          {kFaceCrop, 0.64, cv::Point(242, 180)}}));
    OwnedFrame blank = greyFrame(640, 480);
    zeroEmptyFrameCount(engine, blank);

    ASSERT_EQ(engine.processPaced(frame), 0);  // submits
    EXPECT_TRUE(engine.e->m_vecFaces.empty());
    const std::vector<cv::Rect> found = workerResult(engine.e);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(inFixedOrder(found));

    LogCapture log;
    ASSERT_EQ(engine.processPaced(frame), 0);
    EXPECT_EQ(log.count("faceDetectPreview 708"), 1);
    EXPECT_EQ(log.count("facenum=3"), 1) << "the region around all three holds all three";
    EXPECT_TRUE(workerResult(engine.e).empty());  // taken
    ASSERT_EQ(engine.e->m_vecFaces.size(), 2u);
    EXPECT_TRUE(inFixedOrder(engine.e->m_vecFaces));
    // The kept two are the worker's two largest, found again in the region.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(engine.e->m_vecFaces[i].x, found[i].x, 5);
        EXPECT_NEAR(engine.e->m_vecFaces[i].y, found[i].y, 5);
        EXPECT_NEAR(engine.e->m_vecFaces[i].width, found[i].width, 8);
    }
}

// A face is picked up from the worker, rises from strength 1 to 10, holds
// for 29 frames after it vanishes (the worker's full searches, asked for on
// every third missed frame, find nothing), fades over 10 and is released;
// when it returns the worker is asked again and it is picked up anew.
TEST(PreviewDetectTest, StrengthRampsHoldsFadesAndPicksUpAgain) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    setAllLevels(engine.handle.handle, 100);
    CFaceBeautyEngine* e = engine.e;
    const cv::Mat photo = obamaPhoto();
    // The face drifts by two pixels a frame.
    auto faceFrame = [&](int i) {
        return previewFrame(composeCanvas(640, 480, photo, {{obamaHead(), 0.8, cv::Point(150 + 2 * (i % 20), 80 + (i % 20))}}));
    };
    OwnedFrame blank = greyFrame(640, 480);
    zeroEmptyFrameCount(engine, blank);

    int frameNo = 0;
    OwnedFrame f = faceFrame(frameNo++);
    engine.processPaced(f);  // submits
    ASSERT_TRUE(e->m_vecFaces.empty());
    for (int s = 1; s <= 10; ++s) {
        OwnedFrame g = faceFrame(frameNo++);
        engine.processPaced(g);
        ASSERT_EQ(e->m_vecFaces.size(), 1u) << "strength " << s;
        EXPECT_EQ(engine.strength0(), s);
        EXPECT_EQ(EngineProbe(*e).faceTrackStrength(0), s);
        EXPECT_EQ(EngineProbe(*e).retouchTrackStrength(), s);
    }
    EXPECT_EQ(EngineProbe(*e).emptyPreviewFrames(), 0);
    LogCapture log;
    for (int i = 1; i <= 29; ++i) {
        engine.processPaced(blank);
        ASSERT_EQ(e->m_vecFaces.size(), 1u) << "held frame " << i;
        EXPECT_EQ(engine.strength0(), 10);
        EXPECT_EQ(e->m_trackedFaces[0].holdFrames, 30 - i);
    }
    for (int s = 9; s >= 1; --s) {
        engine.processPaced(blank);
        ASSERT_EQ(e->m_vecFaces.size(), 1u);
        EXPECT_EQ(engine.strength0(), s);
        EXPECT_EQ(scaleLevelByStrength((int)e->m_stStrength.u32SmoothLevel, EngineProbe(*e).retouchTrackStrength()),
                  scaleLevelByStrength(70, s));
    }
    engine.processPaced(blank);  // strength 0: released
    EXPECT_TRUE(e->m_vecFaces.empty());
    EXPECT_TRUE(e->m_vecPrevFaces.empty());
    EXPECT_EQ(e->m_trackedFaces[0].bActive, 0);
    // While held, the missed region searches asked the worker for a full
    // search on the 3rd, 6th, ... 39th blank frame: 13 searches, each finding
    // nothing, so the slot kept its hold.
    EXPECT_EQ(log.count("threadProcess 1126"), 13);

    // Back: the first frame without a known face asks the worker, the next
    // one takes its result.
    OwnedFrame back = faceFrame(frameNo++);
    engine.processPaced(back);
    EXPECT_EQ(log.count("threadProcess 1126"), 14);
    EXPECT_TRUE(e->m_vecFaces.empty());
    OwnedFrame next = faceFrame(frameNo++);
    engine.processPaced(next);
    ASSERT_EQ(e->m_vecFaces.size(), 1u);
    EXPECT_EQ(engine.strength0(), 1);
}

// Two faces tracked; the larger one (slot 0) leaves.  The other one keeps
// its slot and its track: it has one record, so it is enlarged and slimmed
// once, as much as when it is tracked alone, while slot 0 holds and fades
// where the first face was.  When slot 0 is released the face moves up to
// record 0, whose landmarks then start afresh instead of being blended with
// the face that left.
TEST(PreviewDetectTest, OneOfTwoFacesLeavesTheOtherIsWarpedOnce) {
    REQUIRE_TESTDATA();
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = 100;
    l.u32SlendLevel = 100;
    const cv::Mat photo = obamaPhoto();
    const Placement large{kFaceCrop, 0.8, cv::Point(170, 150)};
    const Placement small{kFaceCrop, 0.7, cv::Point(310, 160)};
    OwnedFrame both = previewFrame(composeCanvas(640, 480, photo, {large, small}));
    OwnedFrame smallOnly = previewFrame(composeCanvas(640, 480, photo, {small}));
    OwnedFrame blank = greyFrame(640, 480);
    // The small face's piece of the frame (luma), and what processing
    // changed in it.
    const cv::Rect piece(small.at.x, small.at.y, (int)(kFaceCrop.width * small.scale),
                         (int)(kFaceCrop.height * small.scale));
    auto changeInPiece = [&](const OwnedFrame& out) {
        int64_t sum = 0;
        for (int y = piece.y; y < piece.y + piece.height; ++y)
            for (int x = piece.x; x < piece.x + piece.width; ++x)
                sum += std::abs((int)out.pixels[(size_t)y * 640 + x] - (int)smallOnly.pixels[(size_t)y * 640 + x]);
        return sum;
    };

    // The small face tracked alone at full strength.
    int64_t alone = 0;
    {
        PreviewEngine ref;
        ASSERT_TRUE(ref.ok());
        QRNFaceBeautySetLevel(ref.handle.handle, &l);
        zeroEmptyFrameCount(ref, blank);
        for (int i = 0; i < 14; ++i) {
            OwnedFrame f = cloneFrame(smallOnly);
            ref.processPaced(f);
            alone = changeInPiece(f);
        }
        ASSERT_EQ(ref.e->m_vecFaces.size(), 1u);
        ASSERT_EQ(ref.strength0(), 10);
        ASSERT_GT(alone, 0);
    }

    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    QRNFaceBeautySetLevel(engine.handle.handle, &l);
    CFaceBeautyEngine* e = engine.e;
    zeroEmptyFrameCount(engine, blank);
    for (int i = 0; i < 14; ++i) {
        OwnedFrame f = cloneFrame(both);
        engine.processPaced(f);
    }
    ASSERT_EQ(e->m_vecFaces.size(), 2u);
    ASSERT_EQ(e->m_activeIndex[0], 0);
    ASSERT_GT(e->m_vecFaces[0].width, e->m_vecFaces[1].width);
    ASSERT_EQ(e->m_trackedFaces[1].strength, 10);
    const int32_t trackOfLarge = EngineProbe(*e).slotTrack(0);
    const int32_t trackOfSmall = EngineProbe(*e).slotTrack(1);
    const cv::Rect smallFace = e->m_vecFaces[1];
    const cv::Point smallCentre(smallFace.x + smallFace.width / 2, smallFace.y + smallFace.height / 2);

    // The working image before a frame is processed in place.
    int w = 0, h = 0;
    std::vector<uint8_t> work = workingImageOf(smallOnly, &w, &h);
    int released = -1;
    for (int k = 1; k <= 45; ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k << " after the large face left");
        OwnedFrame f = cloneFrame(smallOnly);
        engine.processPaced(f);
        int records = 0;
        for (const cv::Rect& r : e->m_vecFaces) records += r.contains(smallCentre);
        EXPECT_EQ(records, 1);
        EXPECT_EQ(EngineProbe(*e).slotTrack(1), trackOfSmall);
        EXPECT_EQ(e->m_trackedFaces[1].strength, 10);
        const int64_t change = changeInPiece(f);
        EXPECT_LT(change, alone * 5 / 4) << "warped more than when alone (" << alone << ")";
        EXPECT_GT(change, alone * 3 / 4) << "warped less than when alone (" << alone << ")";
        if (e->m_trackedFaces[0].bActive) {
            EXPECT_EQ(EngineProbe(*e).slotTrack(0), trackOfLarge);  // held, then fading
            continue;
        }
        if (released < 0) {
            released = k;
            // Record 0 now holds the small face's track, fitted on this
            // frame alone.
            ASSERT_EQ(e->m_vecFaces.size(), 1u);
            EXPECT_EQ(EngineProbe(*e).faceInfoTrack(0), trackOfSmall);
            FbImage workImg = bufferImage(work, w, h);
            FaceInfo fresh = FaceInfo();
            fresh.rcWork = e->m_faceInfo[0].rcWork;
            ASSERT_EQ(fitFaceRecord(lumaViewOf(workImg), fresh, e->m_landmarkModel), 0);
            for (int c = 0; c < kLandmarkCoords; ++c) ASSERT_EQ(e->m_faceInfo[0].ptWork.pt[c], fresh.ptWork.pt[c]) << c;
        }
    }
    // Held 29 frames at full strength, faded over 10.
    EXPECT_EQ(released, 39);
}

// Same aspect ratio at another resolution keeps the working image and the
// tracking; another aspect ratio or rotation starts tracking afresh, and
// the worker's copy follows every size.
TEST(PreviewDetectTest, ResolutionChangesBetweenFrames) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    setAllLevels(engine.handle.handle, 60);
    CFaceBeautyEngine* e = engine.e;
    const cv::Mat photo = obamaPhoto();
    const cv::Mat wide = composeCanvas(1280, 720, photo, {{obamaHead(), 1.5, cv::Point(400, 180)}});
    OwnedFrame hd = previewFrame(wide);
    cv::Mat wideFull;
    cv::resize(wide, wideFull, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
    OwnedFrame fullHd = previewFrame(wideFull);
    OwnedFrame vga = previewFrame(composeCanvas(640, 480, photo, {{obamaHead(), 0.8, cv::Point(200, 100)}}));
    OwnedFrame portrait = previewFrame(composeCanvas(480, 640, photo, {{obamaHead(), 0.8, cv::Point(100, 200)}}), 90);
    OwnedFrame blank = greyFrame(1280, 720);
    zeroEmptyFrameCount(engine, blank);

    for (int i = 0; i < 4; ++i) engine.processPaced(hd);
    ASSERT_EQ(e->m_vecFaces.size(), 1u);
    const int before = engine.strength0();
    engine.processPaced(fullHd);  // 384 x 216 as before: tracked on
    ASSERT_EQ(e->m_vecFaces.size(), 1u);
    EXPECT_EQ(engine.strength0(), before + 1);

    for (OwnedFrame* other : {&vga, &portrait, &hd}) {
        engine.processPaced(*other);  // another geometry: afresh, and a request
        EXPECT_TRUE(e->m_vecFaces.empty());
        EXPECT_EQ(e->m_workerFrame.u32Height, EngineProbe(*e).previewHeight());
        bool picked = false;
        for (int i = 0; i < 4 && !picked; ++i) {
            engine.processPaced(*other);
            picked = !e->m_vecFaces.empty();
        }
        EXPECT_TRUE(picked) << other->info.u32Width << "x" << other->info.u32Height;
        EXPECT_EQ(engine.strength0(), 1);
    }
}

// After a change of size or rotation the engine holds nothing of the old
// picture: from the first frame of the new geometry on it gives the bytes a
// new engine gives, fed by the caller's faces or searching itself.
TEST(PreviewDetectTest, NewGeometryGivesWhatANewEngineGives) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = obamaPhoto();
    const cv::Mat wide = composeCanvas(1280, 720, photo, {{obamaHead(), 1.5, cv::Point(400, 180)}});
    const cv::Mat vga = composeCanvas(640, 480, photo, {{obamaHead(), 0.8, cv::Point(200, 100)}});
    struct Case {
        const char* what;
        OwnedFrame before, after;
        bool callerFaces;
    };
    // 384 x 216 to 384 x 288; rotation 0 to 180 of the same 1280 x 720 (the
    // face stays where it was in the upright working image).
    Case cases[] = {
        {"size, caller faces", previewFrame(wide), previewFrame(vga), true},
        {"rotation, caller faces", previewFrame(wide), previewFrame(wide, 180), true},
        {"size, own search", previewFrame(wide), previewFrame(vga), false},
        {"rotation, own search", previewFrame(wide), previewFrame(wide, 180), false},
    };
    EngineHandle capture(1);
    ASSERT_TRUE(capture.ok());
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SFaceList beforeFaces = {}, afterFaces = {};
        OwnedFrame probe = cloneFrame(c.before);
        ASSERT_EQ(QRNFaceBeautyGetFacelist(capture.handle, &probe.info, &beforeFaces), 0);
        probe = cloneFrame(c.after);
        ASSERT_EQ(QRNFaceBeautyGetFacelist(capture.handle, &probe.info, &afterFaces), 0);
        ASSERT_EQ(beforeFaces.count, 1);
        ASSERT_EQ(afterFaces.count, 1);

        PreviewEngine used, fresh;
        ASSERT_TRUE(used.ok() && fresh.ok());
        setAllLevels(used.handle.handle, 60);
        setAllLevels(fresh.handle.handle, 60);
        auto feed = [&](PreviewEngine& engine, OwnedFrame& frame, SFaceList* faces) {
            if (!c.callerFaces) return engine.processPaced(frame);
            return QRNFaceBeautyProcessWithFaces(engine.handle.handle, &frame.info, faces);
        };
        for (int i = 0; i < 8; ++i) {
            OwnedFrame f = cloneFrame(c.before);
            ASSERT_EQ(feed(used, f, &beforeFaces), 0);
        }
        ASSERT_FALSE(used.e->m_vecFaces.empty()) << "the face was not tracked before the change";
        int changed = 0;
        for (int i = 0; i < 12; ++i) {
            OwnedFrame a = cloneFrame(c.after), b = cloneFrame(c.after);
            ASSERT_EQ(feed(used, a, &afterFaces), 0);
            ASSERT_EQ(feed(fresh, b, &afterFaces), 0);
            int differing = 0;
            for (size_t k = 0; k < a.pixels.size(); ++k) differing += a.pixels[k] != b.pixels[k];
            EXPECT_EQ(differing, 0) << "frame " << i << " after the change";
            changed += a.pixels != c.after.pixels;
        }
        EXPECT_GT(changed, 0) << "the new engine changed no frame";
    }
}

// The real clip: nobody for the first 82 frames, then a face that is
// picked up at once and tracked; when it moves out of the searched region
// (frames 111 on) the slot holds it where it was, and the full searches
// that the missed region searches ask for find it at its new place: the
// slot takes it over there (a new track, the strength kept) and is never
// released.
TEST(PreviewDetectTest, RealClipPicksUpTracksReleasesAndPicksUpAgain) {
    REQUIRE_TESTDATA();
    cv::VideoCapture clip(testdataDir() + "/video/short_hamilton_clip.mp4");
    ASSERT_TRUE(clip.isOpened());
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    setAllLevels(engine.handle.handle, 60);
    CFaceBeautyEngine* e = engine.e;
    EngineHandle capture(1);
    ASSERT_TRUE(capture.ok());
    CFaceBeautyEngine* c = engineOfHandle(capture.handle);

    int firstTracked = -1, releasedAt = -1, movedAt = -1, compared = 0;
    int32_t track = 0;
    cv::Mat bgr;
    for (int i = 0; i < 160 && clip.read(bgr); ++i) {
        if (i < 70) continue;  // nobody in the first shot
        OwnedFrame frame = previewFrame(bgr);
        OwnedFrame copy = frame;
        copy.info.pu8Plane[0] = copy.pixels.data();
        copy.info.pu8Plane[1] = copy.pixels.data() + (size_t)bgr.cols * bgr.rows;
        engine.processPaced(frame);
        const bool tracked = !e->m_vecFaces.empty();
        if (i < 82) {
            EXPECT_FALSE(tracked) << "frame " << i;
        }
        if (tracked && firstTracked < 0) firstTracked = i;
        if (firstTracked >= 0 && i <= 140) {
            EXPECT_TRUE(tracked) << "frame " << i;
        }
        if (!tracked && firstTracked >= 0 && releasedAt < 0) releasedAt = i;
        const int32_t nowTrack = EngineProbe(*e).slotTrack(0);
        const bool newTrack = nowTrack != track;
        if (newTrack && track != 0 && movedAt < 0) {
            movedAt = i;
            EXPECT_EQ(engine.strength0(), 10) << "taken over at full strength";
            EXPECT_LT(e->m_trackedFaces[0].rc.y, 60) << "at the new place";
        }
        track = nowTrack;
        // Where this frame's region search found the face, it is where the
        // full search finds it (once the rectangle taken over from the
        // worker's search has been blended with a region search's).
        QRNFaceBeautyProcess(capture.handle, &copy.info);
        if (tracked && !newTrack && e->m_trackedFaces[0].holdFrames == 30 && c->m_vecFaces.size() == 1) {
            ++compared;
            EXPECT_NEAR(e->m_vecFaces[0].x + e->m_vecFaces[0].width / 2,
                        c->m_vecFaces[0].x + c->m_vecFaces[0].width / 2, 8) << "frame " << i;
            EXPECT_NEAR(e->m_vecFaces[0].width, c->m_vecFaces[0].width, 10) << "frame " << i;
        }
    }
    EXPECT_GE(firstTracked, 82);
    EXPECT_LE(firstTracked, 85);
    EXPECT_GE(compared, 20);
    EXPECT_EQ(releasedAt, -1);
    EXPECT_GT(movedAt, 111);
    EXPECT_LE(movedAt, 135);
}

// Two faces at opposite sides of the picture: the union region spans almost
// the whole image, and a smallest window of a third of it would be larger
// than either face.  Both are found and tracked.
TEST(PreviewDetectTest, FacesFarApartAreTrackedBoth) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engine.e;
    const cv::Mat photo = obamaPhoto();
    OwnedFrame blank = greyFrame(1280, 480);
    zeroEmptyFrameCount(engine, blank);
    OwnedFrame apart = previewFrame(
        composeCanvas(1280, 480, photo, {{kFaceCrop, 0.9, cv::Point(40, 150)}, {kFaceCrop, 0.9, cv::Point(1090, 150)}}));
    for (int i = 0; i < 8; ++i) engine.processPaced(apart);
    ASSERT_EQ(e->m_vecFaces.size(), 2u);
    EXPECT_GE(engine.strength0(), 5);
    EXPECT_GE(e->m_trackedFaces[e->m_activeIndex[1]].strength, 5);
}

// A tracked face that jumps out of its searched region: three missed region
// searches ask the worker for a full search, and the frame after it the
// slot takes over the face the worker found, at full strength, with a new
// track (its landmarks start afresh).  A face that another slot holds is
// never taken: a slot whose face left keeps its hold.
TEST(PreviewDetectTest, HeldSlotTakesOverTheFaceAFullSearchFinds) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = obamaPhoto();
    auto canvas = [&](std::vector<cv::Point> at) {
        std::vector<Placement> pieces;
        for (const cv::Point& p : at) pieces.push_back({obamaHead(), 0.6, p});
        return previewFrame(composeCanvas(640, 480, photo, pieces));
    };
    const cv::Point a(40, 40), b(440, 300), c(440, 40);
    // The slot whose rectangle holds the centre of the face of the piece at
    // p (working pixels are 3/5 of the canvas's).
    auto slotAt = [](CFaceBeautyEngine* e, cv::Point p) {
        const cv::Point centre(p.x * 3 / 5 + 45, p.y * 3 / 5 + 40);
        for (int j = 0; j < kMaxTrackedFaces; ++j)
            if (e->m_trackedFaces[j].bActive && e->m_trackedFaces[j].rc.contains(centre)) return j;
        return -1;
    };
    {
        SCOPED_TRACE("one face jumps");
        PreviewEngine engine;
        ASSERT_TRUE(engine.ok());
        setAllLevels(engine.handle.handle, 60);
        CFaceBeautyEngine* e = engine.e;
        for (int i = 0; i < 14; ++i) {
            OwnedFrame f = canvas({a});
            engine.processPaced(f);
        }
        ASSERT_EQ(e->m_vecFaces.size(), 1u);
        ASSERT_EQ(engine.strength0(), 10);
        const cv::Rect atA = e->m_trackedFaces[0].rc;
        const int32_t track = EngineProbe(*e).slotTrack(0);
        LogCapture log;
        for (int t = 1; t <= 3; ++t) {
            OwnedFrame f = canvas({b});
            engine.processPaced(f);
            ASSERT_EQ(e->m_vecFaces.size(), 1u);
            EXPECT_EQ(e->m_trackedFaces[0].rc, atA) << "held, frame " << t;
            EXPECT_EQ(log.count("threadProcess 1126"), t == 3 ? 1 : 0) << "asked on the third miss";
        }
        OwnedFrame f = canvas({b});
        engine.processPaced(f);
        ASSERT_EQ(e->m_vecFaces.size(), 1u);
        EXPECT_EQ(slotAt(e, b), 0);
        EXPECT_EQ(e->m_trackedFaces[0].holdFrames, 30);
        EXPECT_EQ(engine.strength0(), 10);
        EXPECT_NE(EngineProbe(*e).slotTrack(0), track);
        EXPECT_EQ(EngineProbe(*e).faceInfoTrack(0), EngineProbe(*e).slotTrack(0));
    }
    {
        SCOPED_TRACE("one of two faces leaves");
        PreviewEngine engine;
        ASSERT_TRUE(engine.ok());
        setAllLevels(engine.handle.handle, 60);
        CFaceBeautyEngine* e = engine.e;
        for (int i = 0; i < 14; ++i) {
            OwnedFrame f = canvas({a, c});
            engine.processPaced(f);
        }
        ASSERT_EQ(e->m_vecFaces.size(), 2u);
        const int left = slotAt(e, a), right = slotAt(e, c);
        ASSERT_GE(left, 0);
        ASSERT_GE(right, 0);
        const cv::Rect atA = e->m_trackedFaces[left].rc;
        const int32_t track = EngineProbe(*e).slotTrack(left);
        LogCapture log;
        for (int t = 1; t <= 10; ++t) {
            OwnedFrame f = canvas({c});
            engine.processPaced(f);
            ASSERT_EQ(e->m_vecFaces.size(), 2u);
            EXPECT_EQ(e->m_trackedFaces[left].rc, atA) << "frame " << t;
            EXPECT_EQ(e->m_trackedFaces[left].holdFrames, 30 - t);
            EXPECT_EQ(e->m_trackedFaces[left].strength, 10);
            EXPECT_EQ(EngineProbe(*e).slotTrack(left), track);
            EXPECT_EQ(slotAt(e, c), right);
        }
        EXPECT_EQ(log.count("threadProcess 1126"), 3);  // the 3rd, 6th and 9th frame
    }
}
