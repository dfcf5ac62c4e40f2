// The skin mask of a frame: colour, face outlines, the filter, sizes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "mask/skin_classify.h"
#include "support/mask_support.h"
#include "support/test_support.h"

namespace {

const cv::Scalar kBlueBgr(200, 60, 30);   // not skin
const cv::Scalar kSkinBgr(90, 120, 200);  // RGB (200, 120, 90): skin


}  // namespace

TEST(SkinDetectTest, SkinColouredPatchOnABlueFrame) {
    cv::Mat bgr(480, 640, CV_8UC3, kBlueBgr);
    bgr(cv::Rect(200, 120, 240, 240)).setTo(kSkinBgr);
    cv::Mat masks[2];
    for (int nv12 = 0; nv12 < 2; ++nv12) {
        CFaceBeautyEngine engine;
        OwnedFrame frame = frameFromBgr(bgr, nv12 != 0, 0);
        FbImage img = imageFromDescriptor(&frame.info);
        LogCapture log;
        ASSERT_EQ(engine.skinDetect(&img), Status::kOk);
        EXPECT_TRUE(EngineProbe(engine).skinMask().valid);
        EXPECT_EQ(engine.m_nMaskShift, 3);
        ASSERT_EQ(EngineProbe(engine).skinMask().rows, 60);
        ASSERT_EQ(EngineProbe(engine).skinMask().cols, 80);
        masks[nv12] = engineSkinMask(engine);
        EXPECT_EQ(masks[nv12].at<uint8_t>(30, 40), 255);  // the patch, 15 cells from any edge of it
        EXPECT_EQ(masks[nv12].at<uint8_t>(5, 5), 0);
        EXPECT_EQ(masks[nv12].at<uint8_t>(30, 75), 0);
        // The edge of the patch fades over the filter window.
        const int edge = masks[nv12].at<uint8_t>(30, 25);
        EXPECT_GT(edge, 60);
        EXPECT_LT(edge, 200);
        EXPECT_EQ(log.count("skinDetect 2192 libyuv_scale_to_rgb "), 1);
        EXPECT_EQ(log.count("skinDetectRegionByRGBFast 2070 use time "), 1);
        EXPECT_EQ(log.count("skinDetect 2242 use time "), 1);
    }
    EXPECT_EQ(cv::countNonZero(masks[0] != masks[1]), 0);  // NV12 and NV21 agree
}

// Face outlines count as skin only when landmarks were fitted (eye or
// slimming strength above 0); the eyes keep their colour result.
TEST(SkinDetectTest, FaceOutlineIsSkinWhenLandmarksWereFitted) {
    cv::Mat bgr(480, 640, CV_8UC3, kBlueBgr);
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    CFaceBeautyEngine engine;
    engine.m_vecFaces = {cv::Rect(0, 0, 10, 10)};  // one face; its landmarks below
    engine.m_faceInfo[0].ptFrame = syntheticFace(160, 80, 320, 400);

    ASSERT_EQ(engine.skinDetect(&img), Status::kOk);
    EXPECT_EQ(cv::countNonZero(engineSkinMask(engine)), 0);  // strengths 0: colour only

    engine.m_stStrength.u32SlendLevel = 1;
    ASSERT_EQ(engine.skinDetect(&img), Status::kOk);
    cv::Mat mask = engineSkinMask(engine);
    EXPECT_EQ(mask.at<uint8_t>(45, 40), 255);  // cheeks and mouth, frame (320, 360)
    EXPECT_EQ(mask.at<uint8_t>(5, 5), 0);
    EXPECT_EQ(mask.at<uint8_t>(55, 75), 0);
    EXPECT_LT(mask.at<uint8_t>(16, 24), 230);  // beside the left eye, frame (196, 130)

    engine.m_stStrength.u32SlendLevel = 0;
    engine.m_stStrength.u32EnlargeEyeLevel = 1;
    ASSERT_EQ(engine.skinDetect(&img), Status::kOk);
    EXPECT_EQ(cv::countNonZero(engineSkinMask(engine) != mask), 0);
}

// Frames that shrink and grow: each mask equals the one a fresh engine
// makes, so nothing of an earlier size leaks in, and nothing is touched
// outside the buffers (run under the sanitizers).
TEST(SkinDetectTest, FramesThatShrinkAndGrow) {
    cv::Mat bgr(3000, 4000, CV_8UC3, kBlueBgr);
    cv::circle(bgr, cv::Point(2000, 1500), 1000, kSkinBgr, -1);
    CFaceBeautyEngine engine;
    const cv::Size sizes[] = {{640, 480}, {4000, 3000}, {64, 32}, {16, 16}, {1920, 1080}, {320, 240}, {4000, 3000}};
    for (const cv::Size& s : sizes) {
        cv::Mat picture;
        cv::resize(bgr, picture, s, 0, 0, cv::INTER_AREA);
        OwnedFrame frame = frameFromBgr(picture, false, 0);
        FbImage img = imageFromDescriptor(&frame.info);
        ASSERT_EQ(engine.skinDetect(&img), Status::kOk) << s;
        const SkinMaskGeometry g = skinMaskGeometry(s.width, s.height);
        ASSERT_EQ(EngineProbe(engine).skinMask().rows, g.rows);
        ASSERT_EQ(EngineProbe(engine).skinMask().cols, g.cols);
        EXPECT_TRUE(EngineProbe(engine).skinMask().valid);
        CFaceBeautyEngine fresh;
        ASSERT_EQ(fresh.skinDetect(&img), Status::kOk);
        EXPECT_EQ(cv::countNonZero(engineSkinMask(engine) != engineSkinMask(fresh)), 0) << s;
        if (s.height >= 480) {
            EXPECT_EQ(engineSkinMask(engine).at<uint8_t>(g.rows / 2, g.cols / 2), 255) << s;
        }
    }
}

namespace {

// The skin mask Process builds for the photo turned by rotation, stretched
// to the frame and turned back upright.
cv::Mat processMaskUpright(void* handle, const cv::Mat& photo, int rotation, int* faces) {
    CFaceBeautyEngine* engine = engineOfHandle(handle);
    OwnedFrame frame = frameFromBgr(sidewaysFrame(photo, rotation), false, rotation);
    EngineProbe(*engine).invalidateSkinMask(false);
    EXPECT_EQ(QRNFaceBeautyProcess(handle, &frame.info), 0);
    *faces = (int)engine->m_vecFaces.size();
    if (!EngineProbe(*engine).skinMask().valid) return cv::Mat();
    cv::Mat stretched;
    cv::resize(engineSkinMask(*engine), stretched, cv::Size(frame.info.u32Width, frame.info.u32Height), 0, 0,
               cv::INTER_LINEAR);
    return uprightFromFrame(stretched, rotation);
}

}  // namespace

// Through Process with a non-zero slimming level: the mask is high over the
// face outline, and the same face gives the same mask at every rotation.
TEST(SkinDetectTest, RealPhotoThroughProcessAtEveryRotation) {
    REQUIRE_TESTDATA();
    EngineHandle handle(1);
    ASSERT_TRUE(handle.ok());
    CFaceBeautyEngine* engine = engineOfHandle(handle.handle);
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = 50;
    level.u32SlendLevel = 100;
    QRNFaceBeautySetLevel(handle.handle, &level);
    const cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");
    int faces0 = 0;
    const cv::Mat upright0 = processMaskUpright(handle.handle, photo, 0, &faces0);
    ASSERT_EQ(faces0, 1);
    ASSERT_FALSE(upright0.empty());
    const int32_t* p = engine->m_faceInfo[0].ptFrame.pt;
    for (int i : {2, 4, 8, 12, 14}) {  // a ring inside the jaw line: a third of the way to the nose tip
        const cv::Point inside((2 * p[2 * i] + p[2 * 30]) / 3, (2 * p[2 * i + 1] + p[2 * 30 + 1]) / 3);
        EXPECT_GT(upright0.at<uint8_t>(inside), 180) << "jaw point " << i;
    }
    for (int rotation : {90, 180, 270}) {
        int faces = 0;
        const cv::Mat upright = processMaskUpright(handle.handle, photo, rotation, &faces);
        ASSERT_EQ(faces, 1) << rotation;
        ASSERT_EQ(upright.size(), upright0.size());
        cv::Mat diff;
        cv::absdiff(upright, upright0, diff);
        EXPECT_LT(cv::mean(diff)[0], 8.0) << "rotation " << rotation;
    }
}
