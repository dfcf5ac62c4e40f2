// Engines of one process share one read-only model of the fitted stages.
#include <atomic>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/landmark_support.h"
#include "support/test_support.h"

namespace {

// The yardstick of these tests: it unpacks the whole data file into a buffer of its own. The views
// are used together with that buffer, so a FullModel has to outlive every use of its views. The
// check is an EXPECT because gtest's ASSERT macros return from the function and cannot stand in a
// constructor.
struct FullModel {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kUnpackedModelBytes);
    LandmarkModel views = LandmarkModel();
    FullModel() { EXPECT_EQ(unpackLandmarkModel(embeddedLandmarkBlobs(), bytes.data(), &views), Status::kOk); }
};

}  // namespace

TEST(SharedModelTest, FittedTablesAreTheFirstStagesOfTheDataFile) {
    FullModel full;
    std::vector<uint8_t> fitted(kFittedModelBytes);
    LandmarkModel views;
    ASSERT_EQ(unpackFittedLandmarkModel(embeddedLandmarkBlobs(), fitted.data(), &views), Status::kOk);
    struct Table {
        const void* a;
        const void* b;
        size_t bytes;
    };
    // Sizes are stages x trees x entries x 4 bytes: leafDelta has 16 leaves of 136 coordinates per
    // tree, so 3 * 500 * 16 * 136 * 4 = 13056000 bytes. The full tables go on after that, so only
    // their beginning is compared.
    const Table tables[] = {
        {views.nodeFeatureA, full.views.nodeFeatureA, 3 * 500 * 15 * 4},
        {views.nodeFeatureB, full.views.nodeFeatureB, 3 * 500 * 15 * 4},
        {views.anchorLandmark, full.views.anchorLandmark, 3 * 500 * 4},
        {views.meanShape, full.views.meanShape, 136 * 4},
        {views.leafDelta, full.views.leafDelta, (size_t)3 * 500 * 16 * 136 * 4},
        {views.anchorOffset, full.views.anchorOffset, 3 * 500 * 2 * 4},
    };
    for (const Table& t : tables) EXPECT_EQ(memcmp(t.a, t.b, t.bytes), 0);
    // This compares addresses, not contents: both unpackings must point at the same threshold
    // table instead of each holding a copy.
    EXPECT_EQ(views.nodeThreshold, full.views.nodeThreshold);
}

// Every fit on the shared model equals the fit on the whole model, bit for
// bit: real faces, faces at the borders and beyond, noise.
TEST(SharedModelTest, FitsAreByteIdenticalToTheWholeModel) {
    FullModel full;
    CFaceBeautyEngine engine;
    ASSERT_EQ(engine.InitLandMarkInfo(), Status::kOk);
    std::vector<cv::Mat> images;
    if (haveTestdata()) {
        for (const char* p : {"faces/misc/astronaut.png", "faces/misc/two_people.jpg", "faces/misc/obama-720p.jpg"}) {
            cv::Mat bgr = loadTestPhoto(p), grey, small;
            cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
            // The width becomes 384 and the height follows in whole numbers: 1280 x 720 gives 720
            // * 384 / 1280 = 216.
            cv::resize(grey, small, cv::Size(384, grey.rows * 384 / grey.cols), 0, 0, cv::INTER_LINEAR);
            images.push_back(small);
        }
    }
    cv::Mat noise(300, 384, CV_8UC1);
    cv::randu(noise, 0, 256);
    // Noise needs no test data, so the loop below has at least one image.
    images.push_back(noise);
    std::mt19937 rng(7);
    int fits = 0;
    for (cv::Mat& img : images) {
        FbImage fb = FbImage();
        // The pitch may equal the width because freshly allocated matrices have no gaps between
        // rows.
        fb.width = fb.pitch[0] = img.cols;
        fb.height = img.rows;
        fb.plane[0] = img.data;
        const ConstPlaneView view = lumaViewOf(fb);
        for (int i = 0; i < 40; ++i) {
            const int w = 20 + (int)(rng() % 300), h = 20 + (int)(rng() % 300);
            // Left edges run from -100 to 399 and top edges from -100 to 299, so a box can start
            // outside the image on either side. The cast comes before the subtraction because
            // rng() is unsigned and could not go negative.
            const cv::Rect rc((int)(rng() % 500) - 100, (int)(rng() % 400) - 100, w, h);
            FaceInfo a = FaceInfo(), b = FaceInfo();
            a.rcWork = b.rcWork = rc;
            ASSERT_EQ(fitFaceRecord(view, a, full.views), 0);
            ASSERT_EQ(fitFaceRecord(view, b, engine.m_landmarkModel), 0);
            ASSERT_EQ(memcmp(a.ptWork.pt, b.ptWork.pt, sizeof(a.ptWork.pt)), 0) << rc;
            ++fits;
        }
    }
    // 40 is the noise image alone; with the three photos it is 160.
    EXPECT_GE(fits, 40);
}

TEST(SharedModelTest, FirstEngineBuildsItLastReleasesIt) {
    const LandmarkBlobs blobs = embeddedLandmarkBlobs();
    // The count is per process, so an engine left over from an earlier test would spoil the
    // numbers below.
    ASSERT_EQ(sharedLandmarkModelHolders(blobs), 0);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(QRNFaceBeautyInit(&a, 0, defaultCascade().c_str()), 0);
    ASSERT_EQ(QRNFaceBeautyInit(&b, 1, defaultCascade().c_str()), 0);
    EXPECT_EQ(sharedLandmarkModelHolders(blobs), 2);
    EXPECT_EQ(engineOfHandle(a)->m_pLandmarkData, engineOfHandle(b)->m_pLandmarkData);
    QRNFaceBeautyUninit(&a);
    EXPECT_EQ(sharedLandmarkModelHolders(blobs), 1);
    // Read through b after a is gone: releasing one holder must not free the tables.
    EXPECT_NE(engineOfHandle(b)->m_landmarkModel.meanShape[2 * 27], 0);  // still readable
    QRNFaceBeautyUninit(&b);
    EXPECT_EQ(sharedLandmarkModelHolders(blobs), 0);
}

// Engines made and torn down on several threads at once: every one gets the
// model, and the last one out frees it.
TEST(SharedModelTest, CreateAndDestroyOnManyThreads) {
    const LandmarkBlobs blobs = embeddedLandmarkBlobs();
    FullModel full;
    // Points into full, which outlives the workers because they are joined before the test ends.
    const int32_t* expected = full.views.meanShape;
    std::vector<std::thread> threads;
    std::atomic<int> failures(0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                // Destroyed at the end of each pass, so the holder count can drop to zero and rise
                // again while other threads are starting.
                CFaceBeautyEngine engine;
                // The || skips the comparison when initialisation failed, so the tables are read
                // only after success.
                if (!ok(engine.InitLandMarkInfo()) ||
                    memcmp(engine.m_landmarkModel.meanShape, expected, kLandmarkCoords * 4) != 0)
                    failures.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sharedLandmarkModelHolders(blobs), 0);
}
