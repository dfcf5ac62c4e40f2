// After the strongest eye level an independent landmark fit finds larger
// eyes, after the strongest slimming level a narrower jaw (points 3 to 13),
// growing with the level, at every rotation.
#include <math.h>
#include <sys/stat.h>

#include <dlib/image_processing.h>
#include <dlib/opencv.h>
#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

const char* kPredictorFile = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

using Points = std::vector<cv::Point2f>;

// Euclidean distance in pixels between landmarks a and b of one fit.
double dist(const Points& p, int a, int b) { return hypot(p[a].x - p[b].x, p[a].y - p[b].y); }

// Eye widths (corner to corner) and lid openings of both eyes.
double eyeSize(const Points& p) {
    return dist(p, 36, 39) + dist(p, 42, 45) + dist(p, 37, 41) + dist(p, 38, 40) + dist(p, 43, 47) + dist(p, 44, 46);
}

// Jaw widths between points 3..6 and their mirrors 13..10.
double jawWidth(const Points& p) {
    double w = 0;
    // The jaw points are numbered symmetrically about 8, so 16 - k is the mirror of k: 3 pairs
    // with 13 and 6 with 10.
    for (int k = 3; k <= 6; ++k) w += dist(p, k, 16 - k);
    return w;
}

// Loads the landmark model once for the suite, since every fit shares it. The pointer stays null
// when the file is absent, and the test must check it before calling fit.
class ReshapeFitTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        struct stat st;
        // Leaves without failing, so a machine that lacks the model skips the test instead of
        // reporting an error.
        if (stat(kPredictorFile, &st) != 0) return;
        predictor = new dlib::shape_predictor();
        dlib::deserialize(kPredictorFile) >> *predictor;
    }
    static void TearDownTestSuite() {
        delete predictor;
        predictor = nullptr;
    }

    // dlib's fit on the upright photo of a frame, inside box.
    static Points fit(const OwnedFrame& frame, int rotation, const cv::Rect& box) {
        // Must outlive the dlib image below, which refers to these pixels without copying them.
        cv::Mat grey;
        cv::cvtColor(uprightFromFrame(bgrFromFrame(frame), rotation), grey, cv::COLOR_BGR2GRAY);
        dlib::cv_image<unsigned char> img(grey);
        dlib::full_object_detection d =
            (*predictor)(img, dlib::rectangle(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1));
        // Points keep dlib's order, on which the indices in eyeSize and jawWidth depend.
        Points p;
        for (unsigned k = 0; k < d.num_parts(); ++k) p.emplace_back((float)d.part(k).x(), (float)d.part(k).y());
        return p;
    }

    static dlib::shape_predictor* predictor;
};

dlib::shape_predictor* ReshapeFitTest::predictor = nullptr;

// Runs the engine on a copy at the given levels and returns the result, leaving the original for
// further runs.
OwnedFrame processed(void* handle, const OwnedFrame& original, int eyes, int slim) {
    OwnedFrame out = original;
    // The copied descriptor still holds the original's plane addresses. Without re-pointing both
    // planes, the engine would work on the original's pixels. Chroma is taken to follow width *
    // height luma bytes, so rows must have no padding.
    out.info.pu8Plane[0] = out.pixels.data();
    out.info.pu8Plane[1] = out.pixels.data() + (size_t)out.info.u32Width * out.info.u32Height;
    // Value-initialised, so every level other than the two set below is zero and cannot affect the
    // measurement.
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = (uint32_t)eyes;
    l.u32SlendLevel = (uint32_t)slim;
    QRNFaceBeautySetLevel(handle, &l);
    EXPECT_EQ(QRNFaceBeautyProcess(handle, &out.info), 0);
    return out;
}

}  // namespace

TEST_F(ReshapeFitTest, EyesWiderAndJawNarrowerAtEveryRotation) {
    REQUIRE_TESTDATA();
    if (predictor == nullptr) GTEST_SKIP() << "dlib's 68-point model not found at " << kPredictorFile << " (libdlib-data)";
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    const struct {
        const char* photo;
        std::vector<int> rotations;
    } photos[] = {
        {"faces/misc/obama-720p.jpg", {0, 90, 180, 270}},
        {"faces/misc/astronaut.png", {0, 90, 180, 270}},
        {"faces/misc/two_people.jpg", {0, 90}},
    };
    double eyes[3] = {0, 0, 0}, jaw[3] = {0, 0, 0};  // levels 0, 50, 100 over all faces
    for (const auto& p : photos) {
        cv::Mat bgr = loadTestPhoto(p.photo);
        for (int rot : p.rotations) {
            const std::string what = std::string(p.photo) + " rotation " + std::to_string(rot);
            const OwnedFrame original = frameFromBgr(sidewaysFrame(bgr, rot), false, rot);
            // The faces' boxes in the upright photo, from the engine's own fit.
            FbImage img = imageFromDescriptor(&original.info);
            // Leaves the landmarks in the engine's m_faceInfo. They are turned into boxes before
            // processed() runs the same engine again.
            const int n = EngineProbe(*e).detectLandmarks(&img);
            // Released ahead of the assertion, which would otherwise leave the test without
            // freeing it.
            EngineProbe(*e).freeWorkImage();
            ASSERT_GE(n, 1) << what;
            std::vector<cv::Rect> boxes;
            for (int i = 0; i < n; ++i) {
                Points up;
                // The points are x, y pairs in frame coordinates, whereas the fit works on the
                // upright photo, so each is turned back using the photo's own size.
                for (int k = 0; k < kLandmarkPoints; ++k)
                    up.push_back(uprightPoint(cv::Point2f((float)e->m_faceInfo[i].ptFrame.pt[2 * k],
                                                          (float)e->m_faceInfo[i].ptFrame.pt[2 * k + 1]),
                                              rot, bgr.cols, bgr.rows));
                boxes.push_back(cv::boundingRect(up));
            }
            // Each variant starts from the unprocessed frame, so effects do not add up, and eyes
            // and jaw are changed separately to keep one from disturbing the other's measurement.
            const OwnedFrame eyesHalf = processed(engine.handle, original, 50, 0);
            const OwnedFrame eyesFull = processed(engine.handle, original, 100, 0);
            const OwnedFrame slimHalf = processed(engine.handle, original, 0, 50);
            const OwnedFrame slimFull = processed(engine.handle, original, 0, 100);
            for (const cv::Rect& box : boxes) {
                // All five fits of a face start from the same box, so a difference between them
                // comes from the pixels and not from the starting position.
                const Points before = fit(original, rot, box);
                const double eyes0 = eyeSize(before), jaw0 = jawWidth(before);
                const double eyes50 = eyeSize(fit(eyesHalf, rot, box)), eyes100 = eyeSize(fit(eyesFull, rot, box));
                const double jaw50 = jawWidth(fit(slimHalf, rot, box)), jaw100 = jawWidth(fit(slimFull, rot, box));
                const double eyeLevels[3] = {eyes0, eyes50, eyes100}, jawLevels[3] = {jaw0, jaw50, jaw100};
                // Every face at the strongest levels; the fit wanders by a
                // pixel or two, so the middle level is judged over all faces.
                EXPECT_GT(eyes100, 1.02 * eyes0) << what << " eyes " << eyes0 << " " << eyes50 << " " << eyes100;
                // The limit applies to the sum of four jaw widths: a sum of 400 pixels has to fall
                // below 395.
                EXPECT_LT(jaw100, jaw0 - 5) << what << " jaw " << jaw0 << " " << jaw50 << " " << jaw100;
                for (int i = 0; i < 3; ++i) {
                    // Sums are in pixels, so larger faces weigh more in the final comparison.
                    eyes[i] += eyeLevels[i];
                    jaw[i] += jawLevels[i];
                }
            }
        }
    }
    // Each step is measured against the one before. With eyes summing to 1000 at level 0, level 50
    // must exceed 1050, and level 100 must exceed that result by a further 5 percent; the jaw must
    // shrink by over 1 percent per step.
    EXPECT_GT(eyes[1], 1.05 * eyes[0]);
    EXPECT_GT(eyes[2], 1.05 * eyes[1]);
    EXPECT_LT(jaw[1], 0.99 * jaw[0]);
    EXPECT_LT(jaw[2], 0.99 * jaw[1]);
}
