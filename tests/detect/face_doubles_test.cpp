// One face, one box: a second, overlapping box the classifier returns for the
// same face is dropped by the capture search, the region search and the
// worker, so the face is not warped twice.
#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "detect/face_order.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

// A small portrait, 150 x 224: one boy of a group photo, on which the
// capture search returns two boxes, shifted by about a third of a face.
cv::Mat smallPortrait() {
    const cv::Mat photo = loadTestPhoto("faces/dlib/2008_002079.jpg");
    if (photo.empty()) return photo;
    cv::Mat portrait;
    cv::resize(photo(cv::Rect(5, 159, 102, 152)), portrait, cv::Size(150, 224), 0, 0, cv::INTER_AREA);
    return portrait;
}

cv::Point centreOf(const cv::Rect& r) { return cv::Point(r.x + r.width / 2, r.y + r.height / 2); }

// Whether some box holds the centre of another box at most as large.
bool hasDouble(const std::vector<cv::Rect>& boxes) {
    for (const cv::Rect& a : boxes)
        for (const cv::Rect& b : boxes)
            if (&a != &b && a.area() >= b.area() && a.contains(centreOf(b))) return true;
    return false;
}

// Every box the classifier returns on the working image with these settings.
std::vector<cv::Rect> allBoxes(CFaceBeautyEngine* e, double scaleFactor, int flags) {
    cv::Mat work(e->m_workImg.height, e->m_workImg.width, CV_8UC1, e->m_workImg.plane[0]);
    const int s = (int)(std::min(work.cols, work.rows) / 15.0);
    std::vector<cv::Rect> found;
    e->m_cascade.detectMultiScale(work, found, scaleFactor, 3, flags, cv::Size(s, s), cv::Size(0, 0));
    return found;
}

}  // namespace

TEST(FaceDoublesTest, AFaceCentredInsideALargerKeptOneIsDropped) {
    struct Case {
        const char* what;
        std::vector<cv::Rect> in;   // in the fixed order
        std::vector<cv::Rect> out;
    };
    const Case cases[] = {
        {"smaller box around the same centre", {{100, 100, 80, 80}, {110, 110, 60, 60}}, {{100, 100, 80, 80}}},
        {"shifted by a third, centre inside", {{0, 0, 90, 90}, {30, 5, 84, 84}}, {{0, 0, 90, 90}}},
        {"same size, centre inside: the later one goes", {{0, 0, 60, 60}, {20, 20, 60, 60}}, {{0, 0, 60, 60}}},
        {"overlapping, centre outside: both stay", {{0, 0, 60, 60}, {40, 0, 50, 50}}, {{0, 0, 60, 60}, {40, 0, 50, 50}}},
        // Centre (65, 25): x + width is outside the box, x is inside.
        {"centre on the right edge is outside", {{0, 0, 65, 65}, {45, 5, 40, 40}}, {{0, 0, 65, 65}, {45, 5, 40, 40}}},
        {"centre on the left edge is inside", {{65, 0, 65, 65}, {45, 5, 40, 40}}, {{65, 0, 65, 65}}},
        {"apart: all stay, in order", {{0, 0, 50, 50}, {100, 0, 40, 40}, {200, 0, 30, 30}},
         {{0, 0, 50, 50}, {100, 0, 40, 40}, {200, 0, 30, 30}}},
        // The middle box is dropped, so it cannot drop the last one, whose
        // centre (67, 10) lies in the middle box only.
        {"only kept faces drop others", {{0, 0, 60, 60}, {30, 0, 40, 40}, {62, 5, 10, 10}},
         {{0, 0, 60, 60}, {62, 5, 10, 10}}},
        {"several doubles of two faces", {{0, 0, 90, 90}, {200, 0, 80, 80}, {10, 10, 70, 70}, {220, 10, 50, 50}},
         {{0, 0, 90, 90}, {200, 0, 80, 80}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Rect> faces = c.in;
        dropFacesCentredInLarger(faces);
        EXPECT_EQ(faces, c.out) << c.what;
    }
    // In any input order: sorted first, so the larger box is the one kept.
    std::vector<cv::Rect> faces = {{110, 110, 60, 60}, {300, 0, 20, 20}, {100, 100, 80, 80}};
    orderFacesDroppingDoubles(faces);
    EXPECT_EQ(faces, (std::vector<cv::Rect>{{100, 100, 80, 80}, {300, 0, 20, 20}}));
}

// The capture search of the small portrait: the classifier's two boxes of
// the one face become one face, in the search, the face list and Process.
TEST(FaceDoublesTest, CaptureSearchOfASmallPortraitKeepsOneFace) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    const cv::Mat portrait = smallPortrait();
    ASSERT_EQ(portrait.size(), cv::Size(150, 224));
    OwnedFrame frame = frameFromBgr(portrait, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    e->setSmallImg(&img);
    const std::vector<cv::Rect> all = allBoxes(e, 1.2, 0);
    ASSERT_EQ(all.size(), 2u) << "the classifier no longer returns the two boxes this test is about";
    ASSERT_TRUE(hasDouble(all));
    std::vector<cv::Rect> kept;
    LogCapture log;
    EXPECT_EQ(e->faceDetectV2(kept), 1);
    EXPECT_EQ(log.count("facenum=2"), 1) << "the log tells what the classifier returned";
    std::vector<cv::Rect> larger = all;
    sortFacesLargestFirst(larger);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], larger[0]);
    EngineProbe(*e).freeWorkImage();

    SFaceList list = SFaceList();
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &list), 0);
    EXPECT_EQ(list.count, 1);
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = l.u32SlendLevel = 80;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &l), 0);
    ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
    EXPECT_EQ(e->m_vecFaces.size(), 1u);
}

// The region search around the portrait's face meets the same two boxes.
TEST(FaceDoublesTest, RegionSearchOfASmallPortraitKeepsOneFace) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engine.e;
    const cv::Mat portrait = smallPortrait();
    ASSERT_FALSE(portrait.empty());
    OwnedFrame frame = frameFromBgr(portrait, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    e->setSmallImg(&img);
    std::vector<cv::Rect> all = allBoxes(e, 1.2, 0);
    ASSERT_FALSE(all.empty());
    sortFacesLargestFirst(all);
    // The region of one known face: twice it in each direction.
    EngineProbe(*e).setPreviewGeometry(e->m_workImg.width, e->m_workImg.height, e->m_workImg.rotation);
    e->m_vecPrevFaces = {all[0]};
    const cv::Rect region = getSearchRegion(e->m_vecPrevFaces, e->m_workImg.width, e->m_workImg.height, 2.0f, 2.0f);
    // What the classifier returns in that region, with the region search's settings.
    cv::Mat work(e->m_workImg.height, e->m_workImg.width, CV_8UC1, e->m_workImg.plane[0]);
    cv::Mat part = work(region).clone();
    std::vector<cv::Rect> inRegion;
    e->m_cascade.detectMultiScale(part, inRegion, 1.2, 3, 2,
                                  cv::Size((int)(region.width / 2.5), (int)(region.height / 2.5)), cv::Size(0, 0));
    ASSERT_EQ(inRegion.size(), 2u) << "the classifier no longer returns the two boxes this test is about";
    ASSERT_TRUE(hasDouble(inRegion));

    std::vector<cv::Rect> kept;
    LogCapture log;
    EXPECT_EQ(e->faceDetectPreview(kept), 1);
    EXPECT_EQ(log.count("facenum=2"), 1);
    ASSERT_EQ(kept.size(), 1u);
    sortFacesLargestFirst(inRegion);
    EXPECT_EQ(kept[0], inRegion[0] + region.tl());
    EngineProbe(*e).freeWorkImage();
}

// A group photo of seven people: the worker's search returns a second, smaller
// box inside one face; its result holds each face once.
TEST(FaceDoublesTest, WorkerResultHoldsEachFaceOnce) {
    REQUIRE_TESTDATA();
    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engine.e;
    OwnedFrame frame = previewFrame(loadTestPhoto("faces/dlib/2008_007676.jpg"));
    FbImage img = imageFromDescriptor(&frame.info);
    e->setSmallImg(&img);
    const std::vector<cv::Rect> all = allBoxes(e, 1.3, 2);
    EngineProbe(*e).freeWorkImage();
    int doubles = 0;
    for (const cv::Rect& b : all)
        for (const cv::Rect& a : all) {
            if (&a != &b && a.area() > b.area() && a.contains(centreOf(b))) {
                ++doubles;
                break;
            }
        }
    ASSERT_EQ(doubles, 1) << "the classifier no longer returns the one double this test is about";

    OwnedFrame blank = previewFrame(cv::Mat(frame.info.u32Height, frame.info.u32Width, CV_8UC3, cv::Scalar(128, 128, 128)));
    zeroEmptyFrameCount(engine, blank);
    ASSERT_EQ(engine.processPaced(frame), 0);  // submits
    pthread_mutex_lock(&e->m_workerMutex);
    const std::vector<cv::Rect> result = e->m_vecWorkerFaces;
    pthread_mutex_unlock(&e->m_workerMutex);
    EXPECT_EQ(result.size(), all.size() - 1);
    EXPECT_FALSE(hasDouble(result));
}
