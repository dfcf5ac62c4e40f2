// The face-mask call: skinDetect2 and QRNFaceBeautyGetFaceMask end to end.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "image/image_conversion.h"
#include "mask/face_region.h"
#include "mask/mask_filter.h"
#include "mask/skin_classify.h"
#include "support/mask_support.h"
#include "support/test_support.h"

namespace {

const cv::Scalar kBlueBgr(200, 60, 30);
const cv::Scalar kSkinBgr(90, 120, 200);

}  // namespace

// The mask is built like skinDetect's (faces always outlined) and stretched
// bilinearly onto the output, whatever its size.
TEST(FaceMaskTest, MaskStretchedToTheOutput) {
    cv::Mat bgr(1080, 1920, CV_8UC3, kBlueBgr);
    bgr(cv::Rect(1200, 200, 480, 480)).setTo(kSkinBgr);
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    CFaceBeautyEngine engine;
    engine.m_vecFaces = {cv::Rect(0, 0, 10, 10)};
    engine.m_faceInfo[0].ptFrame = syntheticFace(300, 200, 480, 700);  // no level: outlined anyway

    for (const cv::Size& s : {cv::Size(640, 480), cv::Size(1920, 1080), cv::Size(77, 33)}) {
        std::vector<uint8_t> out((size_t)s.area(), 0xCD);
        FbImage o = bufferImage(out, s.width, s.height);
        LogCapture log;
        ASSERT_EQ(engine.skinDetect2(&img, &o), Status::kOk);
        EXPECT_EQ(log.count("skinDetect2 2037 use time "), 1);
        ASSERT_EQ(EngineProbe(engine).skinMask().rows, 136);
        ASSERT_EQ(EngineProbe(engine).skinMask().cols, 240);
        EXPECT_TRUE(EngineProbe(engine).skinMask().valid);
        cv::Mat mask = engineSkinMask(engine);
        EXPECT_EQ(mask.at<uint8_t>(85, 67), 255);   // the face at mouth level, frame (540, 675)
        EXPECT_EQ(mask.at<uint8_t>(55, 180), 255);  // the patch, frame (1440, 440)
        EXPECT_EQ(mask.at<uint8_t>(120, 220), 0);
        cv::Mat expect;
        cv::resize(mask, expect, s, 0, 0, cv::INTER_LINEAR);
        EXPECT_EQ(cv::countNonZero(cv::Mat(s.height, s.width, CV_8UC1, out.data()) != expect), 0) << s;
    }
}

// A frame of unstated chroma order is read as NV21; NV12 gives the same mask.
TEST(FaceMaskTest, EveryFrameFormatIsConverted) {
    cv::Mat bgr(480, 640, CV_8UC3, kBlueBgr);
    bgr(cv::Rect(200, 120, 240, 240)).setTo(kSkinBgr);
    cv::Mat masks[3];
    const int formats[3] = {FB_FORMAT_NV21, FB_FORMAT_NV12, FB_FORMAT_YUV420SP};
    for (int i = 0; i < 3; ++i) {
        OwnedFrame frame = frameFromBgr(bgr, formats[i] == FB_FORMAT_NV12, 0);
        FbImage img = imageFromDescriptor(&frame.info);
        img.format = formats[i];
        std::vector<uint8_t> out(160 * 120);
        FbImage o = bufferImage(out, 160, 120);
        CFaceBeautyEngine engine;
        ASSERT_EQ(engine.skinDetect2(&img, &o), Status::kOk);
        masks[i] = cv::Mat(120, 160, CV_8UC1, out.data()).clone();
    }
    EXPECT_EQ(masks[0].at<uint8_t>(60, 80), 255);
    EXPECT_EQ(cv::countNonZero(masks[0] != masks[1]), 0);
    EXPECT_EQ(cv::countNonZero(masks[0] != masks[2]), 0);
}

// An output without a plane or without pixels is left alone; a frame too
// small for a mask row gives an all-0 output.
TEST(FaceMaskTest, OutputsWithoutPixelsAreNotWritten) {
    OwnedFrame frame = patternFrame(640, 480, QRN_FORMAT_NV21, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    CFaceBeautyEngine engine;
    std::vector<uint8_t> out(64, 0xCD);
    FbImage noPlane = bufferImage(out, 8, 8);
    noPlane.plane[0] = nullptr;
    FbImage noRows = bufferImage(out, 8, 0);
    FbImage noCols = bufferImage(out, 0, 8);
    for (FbImage* o : {&noPlane, &noRows, &noCols}) EXPECT_EQ(engine.skinDetect2(&img, o), Status::kBadArgument);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xCD));

    OwnedFrame tiny = patternFrame(64, 6, QRN_FORMAT_NV21, 0);
    FbImage tinyImg = imageFromDescriptor(&tiny.info);
    FbImage o = bufferImage(out, 8, 8);
    EXPECT_EQ(engine.skinDetect2(&tinyImg, &o), Status::kOk);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
}

// Through the interface: a null output plane or a zero size is not
// written, and the call still reports the faces.
TEST(FaceMaskTest, InterfaceCallWithUnusableOutput) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    OwnedFrame frame = frameFromBgr(loadTestPhoto("faces/misc/obama-720p.jpg"), false, 0);
    std::vector<uint8_t> out(100, 0xCD);
    _tag_utils_IMAGEINFO noPlane = greyMaskInfo(out.data(), 10, 10);
    noPlane.pu8Plane[0] = nullptr;
    _tag_utils_IMAGEINFO empty = greyMaskInfo(out.data(), 0, 0);
    EXPECT_GE(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &noPlane), 1);
    EXPECT_GE(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &empty), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(100, 0xCD));
}

namespace {

// The face-mask call's output at frame size, turned back upright.
cv::Mat uprightMask(void* handle, const cv::Mat& photo, int rotation, int* faces) {
    OwnedFrame frame = frameFromBgr(sidewaysFrame(photo, rotation), false, rotation);
    const int w = frame.info.u32Width, h = frame.info.u32Height;
    std::vector<uint8_t> out((size_t)w * h, 0);
    _tag_utils_IMAGEINFO info = greyMaskInfo(out.data(), w, h);
    *faces = QRNFaceBeautyGetFaceMask(handle, &frame.info, &info);
    return uprightFromFrame(cv::Mat(h, w, CV_8UC1, out.data()).clone(), rotation);
}

}  // namespace

// On real photos the mask is high over each face outline and dark on most
// of the background, and the same face gives the same mask at every
// rotation.
TEST(FaceMaskTest, RealPhotosAtEveryRotation) {
    REQUIRE_TESTDATA();
    EngineHandle handle(1);
    ASSERT_TRUE(handle.ok());
    CFaceBeautyEngine* engine = engineOfHandle(handle.handle);
    int wideFaces = 0;
    for (const char* name : {"faces/misc/obama-720p.jpg", "faces/misc/astronaut.png", "faces/misc/two_people.jpg"}) {
        const cv::Mat photo = loadTestPhoto(name);
        int faces0 = 0;
        const cv::Mat upright0 = uprightMask(handle.handle, photo, 0, &faces0);
        ASSERT_GE(faces0, 1) << name;
        // The face outlines alone, filtered and stretched the same way, are
        // a lower bound of the mask (up to rounding): the mask is at least
        // as high over every outline.
        const SkinMaskGeometry g = skinMaskGeometry(photo.cols, photo.rows);
        cv::Mat region = cv::Mat::zeros(g.rows, g.cols, CV_8UC1);
        for (int f = 0; f < faces0; ++f)
            rasteriseFaceRegion(matView(region), engine->m_faceInfo[f].ptFrame, photo.cols, photo.rows, 0);
        ScratchArena arena = ScratchArena();
        boxFilterMask(matView(region), 15, arenaPiece(&arena, boxFilterScratchBytes(region.rows, region.cols)));
        arenaRelease(&arena);
        cv::Mat bound;
        cv::resize(region, bound, photo.size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_EQ(cv::countNonZero(upright0 + 1 < bound), 0) << name;
        // Faces clearly wider than the filter window (120 frame pixels), whose
        // skin colour adds to the outline, are high inside: half way between
        // the nose tip and the jaw, and above the chin.
        for (int f = 0; f < faces0; ++f) {
            const int32_t* p = engine->m_faceInfo[f].ptFrame.pt;
            if (p[2 * 16] - p[2 * 0] < 140) continue;
            const cv::Point cheek((p[2 * 30] + p[2 * 2]) / 2, (p[2 * 30 + 1] + p[2 * 2 + 1]) / 2);
            const cv::Point chin((p[2 * 33] + p[2 * 8]) / 2, (p[2 * 33 + 1] + p[2 * 8 + 1]) / 2);
            EXPECT_GT(upright0.at<uint8_t>(cheek), 200) << name << " face " << f;
            EXPECT_GT(upright0.at<uint8_t>(chin), 200) << name << " face " << f;
            ++wideFaces;
        }
        const double lit0 = cv::countNonZero(upright0 > 128);
        EXPECT_LT(lit0 / upright0.total(), 0.6) << name;
        for (int rotation : {90, 180, 270}) {
            int faces = 0;
            const cv::Mat upright = uprightMask(handle.handle, photo, rotation, &faces);
            ASSERT_EQ(faces, faces0) << name << " rotation " << rotation;
            ASSERT_EQ(upright.size(), upright0.size());
            cv::Mat diff;
            cv::absdiff(upright, upright0, diff);
            EXPECT_LT(cv::mean(diff)[0], 8.0) << name << " rotation " << rotation;
            const double both = cv::countNonZero((upright > 128) & (upright0 > 128));
            const double either = cv::countNonZero((upright > 128) | (upright0 > 128));
            EXPECT_GT(both / either, 0.85) << name << " rotation " << rotation;
        }
    }
    EXPECT_GE(wideFaces, 1);
}

// Plane offsets of the conversion's I420 copies in 64 bits: 21000 x 20500
// passes the interface's size limit, and W * H * 5 / 4 is beyond 2^31.
TEST(FaceMaskTest, ConversionPlaneOffsetsAreSixtyFourBit) {
    const I420Layout big = i420Layout(21000, 20500);
    EXPECT_EQ(big.uOffset, (size_t)430500000);
    EXPECT_EQ(big.vOffset, (size_t)430500000 + (size_t)10500 * 10250);
    EXPECT_EQ(big.bytes, (size_t)645750000);
    EXPECT_GT((int64_t)21000 * 20500 * 5, (int64_t)INT32_MAX);  // W * H * 5 / 4 wraps in 32 bits
    const I420Layout odd = i420Layout(5, 3);  // odd sizes: rounded-up halves
    EXPECT_EQ(odd.halfWidth, 3);
    EXPECT_EQ(odd.vOffset, (size_t)15 + 6);
    EXPECT_EQ(odd.bytes, (size_t)27);
}

// A frame the conversion cannot read gives no skin colour: the unconverted
// copy is not classified, and the mask is still complete (faces outlined).
TEST(FaceMaskTest, FailedConversionMeansNoSkinColour) {
    cv::Mat bgr(480, 640, CV_8UC3, kSkinBgr);  // all skin, if it were read
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    img.plane[1] = nullptr;  // no chroma: neither conversion can run
    CFaceBeautyEngine engine;
    ASSERT_EQ(engine.skinDetect(&img), Status::kOk);
    EXPECT_TRUE(EngineProbe(engine).skinMask().valid);
    EXPECT_EQ(cv::countNonZero(engineSkinMask(engine)), 0);

    engine.m_vecFaces = {cv::Rect(0, 0, 10, 10)};
    engine.m_faceInfo[0].ptFrame = syntheticFace(160, 80, 320, 400);
    std::vector<uint8_t> out(160 * 120, 0xCD);
    FbImage o = bufferImage(out, 160, 120);
    ASSERT_EQ(engine.skinDetect2(&img, &o), Status::kOk);
    EXPECT_TRUE(EngineProbe(engine).skinMask().valid);
    cv::Mat outMat(120, 160, CV_8UC1, out.data());
    EXPECT_EQ(outMat.at<uint8_t>(90, 80), 255);  // the face outline
    EXPECT_EQ(outMat.at<uint8_t>(10, 10), 0);    // no colour anywhere else
}
