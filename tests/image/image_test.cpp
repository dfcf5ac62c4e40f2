// Frame preparation: working image sizes and orientation, scaled RGB copies.
#include <libyuv.h>

#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "image/image_conversion.h"
#include "support/test_support.h"

namespace {

// The returned image points into the frame's own planes, as DescriptorTest checks, so f has to
// outlive it. Taking f by non-const reference also keeps a temporary frame from being passed.
FbImage frameImage(OwnedFrame& f) { return imageFromDescriptor(&f.info); }

// A luma-only plane with an NV frame's layout from a grey photo.
OwnedFrame greyFrame(const cv::Mat& grey, int format, int rotation) {
    // No pitch is passed here, and the loop below writes rows grey.cols bytes apart, so it relies
    // on patternFrame giving unpadded rows in that case. The chroma bytes stay as the pattern left
    // them.
    OwnedFrame f = patternFrame(grey.cols, grey.rows, format, rotation);
    // grey.ptr(y) finds each source row by the Mat's own step, so a Mat with gaps between its rows
    // is copied correctly too.
    for (int y = 0; y < grey.rows; ++y) memcpy(f.pixels.data() + (size_t)y * grey.cols, grey.ptr(y), grey.cols);
    return f;
}

}  // namespace

TEST(DescriptorTest, FormatTableAndFields) {
    // The index is the descriptor's format code and the value is the engine format it must map to,
    // so the order of this table matters.
    const int expected[3] = {FB_FORMAT_YUV420SP, FB_FORMAT_NV21, FB_FORMAT_NV12};
    for (int code = 0; code < 3; ++code) {
        // The pitch of 80 differs from the width of 64, so a conversion that mixed up the two
        // would fail below.
        OwnedFrame f = patternFrame(64, 32, code, 270, 80);
        FbImage img = frameImage(f);
        EXPECT_EQ(img.format, expected[code]);
        EXPECT_EQ(img.width, 64);
        EXPECT_EQ(img.height, 32);
        EXPECT_EQ(img.pitch[0], 80);
        EXPECT_EQ(img.plane[0], f.info.pu8Plane[0]);
        EXPECT_EQ(img.plane[1], f.info.pu8Plane[1]);
        EXPECT_EQ(img.rotation, 270);
    }
}

TEST(WorkingImageTest, SizesAndLogLine) {
    struct Case {
        int w, h, rotation, workHeight;
    };
    // The working image is 384 wide once upright, and its height follows the upright aspect ratio
    // with the fraction dropped. 1280 x 720 at 0 gives 384 * 720 / 1280 = 216. At 90 the sides
    // swap, so 384 * 1280 / 720 = 682.67 gives 682. 352 x 288 gives 314.18, so 314.
    const Case cases[] = {
        {1280, 720, 0, 216}, {1920, 1080, 0, 216}, {640, 480, 0, 288}, {640, 480, 90, 512},
        {1280, 720, 90, 682}, {1920, 1080, 270, 682}, {352, 288, 0, 314}, {384, 218, 0, 218},
        {640, 480, 180, 288}, {384, 216, 0, 216},
    };
    CFaceBeautyEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.rotation);
        OwnedFrame f = patternFrame(c.w, c.h, QRN_FORMAT_NV21, c.rotation);
        FbImage img = frameImage(f);
        // The capture lives for one case only, so the counts of 1 below are per call of
        // setSmallImg and not a running total.
        LogCapture log;
        engine.setSmallImg(&img);
        EXPECT_EQ(engine.m_workImg.width, 384);
        EXPECT_EQ(engine.m_workImg.pitch[0], 384);
        EXPECT_EQ(engine.m_workImg.height, c.workHeight);
        EXPECT_EQ(engine.m_workImg.rotation, c.rotation);
        ASSERT_NE(engine.m_workImg.plane[0], nullptr);
        char expected[96];
        snprintf(expected, sizeof expected, "src wxh=[%d x %d] degree=%d", c.w, c.h, c.rotation);
        EXPECT_EQ(log.count("setSmallImg 366"), 1);
        EXPECT_EQ(log.count(expected), 1);
        // The engine is shared by all the cases, so each one gives its working image back before
        // the next call sets a new one.
        EngineProbe(engine).freeWorkImage();
    }
}

TEST(WorkingImageTest, UnscaledFrameIsCopiedExactly) {
    CFaceBeautyEngine engine;
    OwnedFrame f = patternFrame(384, 216, QRN_FORMAT_NV21, 0);
    FbImage img = frameImage(f);
    engine.setSmallImg(&img);
    // Both planes have rows of 384 bytes without padding, so a single memcmp covers the whole luma
    // image.
    EXPECT_EQ(memcmp(engine.m_workImg.plane[0], f.pixels.data(), 384 * 216), 0);
    EngineProbe(engine).freeWorkImage();
}

// Rotations turn the frame clockwise: at 90 the frame's left column, read
// from the bottom up, becomes the working image's top row.
TEST(WorkingImageTest, RotationsTurnClockwiseOnARealPhoto) {
    REQUIRE_TESTDATA();
    cv::Mat photo = loadTestPhoto("faces/misc/astronaut.png");
    cv::Mat grey, upright;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    // The photo is stretched without regard to its aspect ratio. Turned sideways it is 768 x 384,
    // which comes back upright at exactly 384 wide, so the test sees the rotation alone and can
    // ask for exact equality.
    cv::resize(grey, upright, cv::Size(384, 768));  // sideways frames need no scaling
    struct Case {
        int rotation;
        cv::RotateFlags toFrame;  // photo turned counter-clockwise by rotation
    };
    // Each flag is the inverse of the clockwise turn the engine makes. A frame marked 270 is the
    // photo turned 90 clockwise, since a further 270 completes the circle, while 180 undoes
    // itself.
    const Case cases[] = {{90, cv::ROTATE_90_COUNTERCLOCKWISE}, {180, cv::ROTATE_180}, {270, cv::ROTATE_90_CLOCKWISE}};
    CFaceBeautyEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        cv::Mat sensor;
        cv::rotate(upright, sensor, c.toFrame);
        sensor = sensor.clone();
        OwnedFrame f = greyFrame(sensor, QRN_FORMAT_NV21, c.rotation);
        FbImage img = frameImage(f);
        engine.setSmallImg(&img);
        ASSERT_EQ(engine.m_workImg.height, 768);
        // This Mat only wraps the engine's plane and assumes a pitch of 384, so it must not be
        // read after freeWorkImage.
        cv::Mat work(768, 384, CV_8UC1, engine.m_workImg.plane[0]);
        // NORM_INF is the largest difference of any pixel, so 0 means that the two images are
        // identical.
        EXPECT_EQ(cv::norm(work, upright, cv::NORM_INF), 0.0);
        if (c.rotation == 90) {
            // At 90 the sensor image has 384 rows, so j = 0 reads row 383 and j = 383 reads row 0.
            for (int j = 0; j < 384; ++j) ASSERT_EQ(work.at<uint8_t>(0, j), sensor.at<uint8_t>(sensor.rows - 1 - j, 0));
        }
        EngineProbe(engine).freeWorkImage();
    }
}

TEST(WorkingImageTest, ScaledRotationMatchesTheUprightPhoto) {
    REQUIRE_TESTDATA();
    cv::Mat photo = loadTestPhoto("faces/misc/obama-480p.jpg");
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    CFaceBeautyEngine engine;
    OwnedFrame up = greyFrame(grey, QRN_FORMAT_NV21, 0);
    FbImage upImg = frameImage(up);
    engine.setSmallImg(&upImg);
    // The clone is needed because the plane is freed on the next line, while the reference is
    // compared only after the second call.
    cv::Mat reference = cv::Mat(engine.m_workImg.height, 384, CV_8UC1, engine.m_workImg.plane[0]).clone();
    EngineProbe(engine).freeWorkImage();

    cv::Mat sensor;
    cv::rotate(grey, sensor, cv::ROTATE_90_COUNTERCLOCKWISE);
    OwnedFrame side = greyFrame(sensor.clone(), QRN_FORMAT_NV21, 90);
    FbImage sideImg = frameImage(side);
    engine.setSmallImg(&sideImg);
    // The sizes must agree before absdiff, which throws on images of different sizes.
    ASSERT_EQ(engine.m_workImg.height, reference.rows);
    cv::Mat work(engine.m_workImg.height, 384, CV_8UC1, engine.m_workImg.plane[0]);
    cv::Mat diff;
    cv::absdiff(work, reference, diff);
    EXPECT_LT(cv::mean(diff)[0], 2.0);  // the same picture, scaled along the other axis first
    EngineProbe(engine).freeWorkImage();
}

// The same picture as NV21 and as NV12 converts to the same RGB, red first.
TEST(ConversionTest, Nv12AndNv21GiveTheSameRgb) {
    REQUIRE_TESTDATA();
    cv::Mat photo = loadTestPhoto("faces/misc/obama-240p.jpg");
    OwnedFrame nv21 = frameFromBgr(photo, false, 0);
    OwnedFrame nv12 = frameFromBgr(photo, true, 0);
    FbImage a = frameImage(nv21), b = frameImage(nv12);
    const int w = 104, h = 60;
    std::vector<uint8_t> outA(w * h * 3), outB(w * h * 3), outC(w * h * 3), outD(w * h * 3);
    // The view points into the vector passed in, which is why the lambda takes it by reference.
    // Rows are 3 * w = 312 bytes apart.
    auto rgb = [w, h](std::vector<uint8_t>& out) { return packedView(out.data(), 3 * w, h); };
    EXPECT_EQ(toRgb24Scaled(frameViewOf(a), rgb(outA), a.format), Status::kOk);
    EXPECT_EQ(toRgb24Scaled(frameViewOf(b), rgb(outB), b.format), Status::kOk);
    EXPECT_EQ(outA, outB);
    // The engine's own converter is checked in the same way, but its output is never compared byte
    // for byte with that of toRgb24Scaled. Both only have to come close to the photo.
    CFaceBeautyEngine engine;
    engine.nv21ToRgbScaled(frameViewOf(a), rgb(outC), a.format);
    engine.nv21ToRgbScaled(frameViewOf(b), rgb(outD), b.format);
    EXPECT_EQ(outC, outD);

    // Both conversions agree with the photo, channel order R, G, B.
    cv::Mat small;
    cv::resize(photo, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::Mat expectRgb;
    cv::cvtColor(small, expectRgb, cv::COLOR_BGR2RGB);
    // outB and outD were already compared with these two, so checking one output of each converter
    // is enough.
    for (std::vector<uint8_t>* out : {&outA, &outC}) {
        cv::Mat got(h, w, CV_8UC3, out->data());
        cv::Mat diff;
        cv::absdiff(got, expectRgb, diff);
        cv::Scalar m = cv::mean(diff);
        // The mean is taken per channel, so an error in one colour is not diluted by the other
        // two. The bound leaves room for the loss in the YUV round trip and for a different
        // scaling filter.
        for (int ch = 0; ch < 3; ++ch) EXPECT_LT(m[ch], 12.0) << "channel " << ch;
    }
}

TEST(ConversionTest, ToRgbRefusesTheUnorderedFormat) {
    OwnedFrame f = patternFrame(64, 32, QRN_FORMAT_YUV420SP, 0);
    FbImage img = frameImage(f);
    // The buffer is filled with a known byte beforehand so that the last check can show that a
    // refused conversion left the output as it was.
    std::vector<uint8_t> out(32 * 16 * 3, 0xAB);
    EXPECT_EQ(toRgb24Scaled(frameViewOf(img), packedView(out.data(), 3 * 32, 16), img.format), Status::kBadArgument);
    EXPECT_EQ(out, std::vector<uint8_t>(32 * 16 * 3, 0xAB));
}
