// What the frame calls answer when memory runs out where the engine cannot
// see it coming: off the calling thread (the retouching slices need no
// memory there), and in the mask call's own allocations.
#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "alloc_failure/failing_alloc.h"
#include "engine/face_beauty_engine.h"
#include "mask/skin_classify.h"
#include "support/test_support.h"

namespace {

// OpenCV runs its own loops on the thread that calls them, so that an
// allocation off the calling thread is one of the engine's runner threads.
struct OpenCvOnCallingThreads {
    int threads = cv::getNumThreads();
    OpenCvOnCallingThreads() { cv::setNumThreads(0); }
    ~OpenCvOnCallingThreads() { cv::setNumThreads(threads); }
};

void setLevels(void* handle, uint32_t smooth, uint32_t lighten, uint32_t slim, uint32_t eyes) {
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = smooth;
    level.u32LightenLevel = lighten;
    level.u32SlendLevel = slim;
    level.u32EnlargeEyeLevel = eyes;
    ASSERT_EQ(QRNFaceBeautySetLevel(handle, &level), 0);
}

}  // namespace

// The retouching pass stretches the mask on the fly into scratch taken
// before its slices start, so its slices on the runner's threads allocate
// nothing: with every allocation off the calling thread failing, each frame
// call answers 0 with the bytes of a fresh engine.  (Before the pass, the
// stretch ran cv::resize in the slices, whose allocations could fail there.)
TEST(AllocationFailureTest, RetouchingSlicesAllocateNothing) {
    REQUIRE_TESTDATA();
    OpenCvOnCallingThreads sequentialOpenCv;
    // Larger than one piece of the effect stages' runs (kEffectBytesPerPiece),
    // so that the slices are shared with the runner's threads.
    cv::Mat photo;
    cv::resize(loadTestPhoto("faces/misc/obama-1080p.jpg"), photo, cv::Size(2880, 1620), 0, 0, cv::INTER_LINEAR);
    ASSERT_GT((int64_t)photo.cols * photo.rows, kEffectBytesPerPiece);

    for (uint32_t smooth : {0u, 100u}) {
        SCOPED_TRACE(smooth != 0 ? "lightening and smoothing" : "lightening");
        EngineHandle reference(1);
        ASSERT_TRUE(reference.ok());
        setLevels(reference.handle, smooth, 100, 0, 0);
        OwnedFrame expected = frameFromBgr(photo, false, 0);
        ASSERT_EQ(QRNFaceBeautyProcess(reference.handle, &expected.info), 0);
        const OwnedFrame original = frameFromBgr(photo, false, 0);
        ASSERT_NE(expected.pixels, original.pixels) << "retouching changes this frame";

        EngineHandle engine(1);
        ASSERT_TRUE(engine.ok());
        setLevels(engine.handle, smooth, 100, 0, 0);
        SFaceList faces = SFaceList();
        OwnedFrame frame = frameFromBgr(photo, false, 0);
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
        ASSERT_EQ(faces.count, 1);
        // A first frame starts the runners' threads and grows the scratch.
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
        for (bool withFaces : {false, true}) {
            SCOPED_TRACE(withFaces ? "QRNFaceBeautyProcessWithFaces" : "QRNFaceBeautyProcess");
            for (int attempt = 0; attempt < 5; ++attempt) {
                frame.pixels = original.pixels;
                LogCapture log;
                int rc = 0, refused = 0;
                {
                    FailNewOffThisThread failing;
                    rc = withFaces ? QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &faces)
                                   : QRNFaceBeautyProcess(engine.handle, &frame.info);
                    refused = failing.failures();
                }
                EXPECT_EQ(refused, 0);
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(log.count("failed on a runner thread"), 0);
                EXPECT_TRUE(frame.pixels == expected.pixels) << "not the bytes of a fresh engine";
            }
        }
    }
}

// The mask call's build needs the mask buffer (one byte per cell) and a
// reduced RGB copy (three bytes per cell); when either cannot be had nothing
// is written, and the call answers 0 faces, never a face count over an
// unwritten mask.
TEST(AllocationFailureTest, MaskThatCannotBeBuiltIsNoFace) {
    REQUIRE_TESTDATA();
    const cv::Mat photo = loadTestPhoto("faces/misc/obama-480p.jpg");
    OwnedFrame frame = frameFromBgr(photo, false, 0);
    const SkinMaskGeometry g = skinMaskGeometry(frame.info.u32Pitch[0], frame.info.u32Height);
    const size_t cells = (size_t)g.rows * g.cols;
    std::vector<uint8_t> expected(64 * 48, 0);
    {
        EngineHandle reference(1);
        ASSERT_TRUE(reference.ok());
        _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
        mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        mask.u32Width = mask.u32Pitch[0] = 64;
        mask.u32Height = 48;
        mask.pu8Plane[0] = expected.data();
        ASSERT_EQ(QRNFaceBeautyGetFaceMask(reference.handle, &frame.info, &mask), 1);
    }
    const struct {
        const char* name;
        size_t bytes;
    } cases[] = {{"mask buffer", cells}, {"reduced RGB copy", 3 * cells}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHandle engine(1);  // no mask buffer yet
        ASSERT_TRUE(engine.ok());
        std::vector<uint8_t> pixels(64 * 48, 0xA5);
        _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
        mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        mask.u32Width = mask.u32Pitch[0] = 64;
        mask.u32Height = 48;
        mask.pu8Plane[0] = pixels.data();
        LogCapture log;
        failMallocOfSize(c.bytes);
        const int rc = QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &mask);
        EXPECT_EQ(stopFailingMalloc(), 1);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(log.count("faceDetectV2 735"), 1) << "the face was found";
        EXPECT_EQ(log.count("skinDetect2 2037"), 0) << "the mask was built";
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0xA5; }));

        // With memory the same engine writes the mask.
        EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &mask), 1);
        EXPECT_TRUE(pixels == expected);
    }
}

// The working image is scaled through a buffer of its own size; when that
// buffer cannot be had the working image was never written.  No search may
// read it then: the previous call's picture (a freed block handed out again)
// or garbage would be taken for this frame.  The frame gets no face and no
// effect, and the same engine works as before once memory is back.
TEST(AllocationFailureTest, WorkingImageThatCannotBeScaledIsNotSearched) {
    REQUIRE_TESTDATA();
    cv::Mat photo;
    cv::resize(loadTestPhoto("faces/misc/obama-1080p.jpg"), photo, cv::Size(1280, 720), 0, 0, cv::INTER_AREA);
    // 384 columns; 720 rows scaled by 384 / 1280 (even).
    const size_t workBytes = (size_t)kWorkWidth * 216;

    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = level.u32LightenLevel = level.u32SlendLevel = level.u32EnlargeEyeLevel = 100;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &level), 0);
    OwnedFrame frame = frameFromBgr(photo, false, 0);
    SFaceList faces = SFaceList();
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
    ASSERT_EQ(faces.count, 1) << "the photo's face is found with memory";

    for (bool process : {false, true}) {
        SCOPED_TRACE(process ? "QRNFaceBeautyProcess" : "QRNFaceBeautyGetFacelist");
        const OwnedFrame original = frameFromBgr(photo, false, 0);
        LogCapture log;
        // The working image's own allocation goes through, its scaling
        // buffer (of the same size) does not.
        failMallocOfSize(workBytes, 1, 1);
        SFaceList found = SFaceList();
        found.count = -1;
        const int rc = process ? QRNFaceBeautyProcess(engine.handle, &frame.info)
                               : QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &found);
        EXPECT_EQ(stopFailingMalloc(), 1);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(log.count("working image not scaled"), 1);
        EXPECT_EQ(log.count("faceDetectV2 735"), 0) << "a search ran over the unwritten working image";
        if (!process) {
            EXPECT_EQ(found.count, 0);
        }
        EXPECT_TRUE(frame.pixels == original.pixels) << "effects ran without a face search";
    }
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
    EXPECT_EQ(faces.count, 1);
}
