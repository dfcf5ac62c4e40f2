// What the frame calls answer when memory runs out where the engine cannot
// see it coming: inside a slice of a parallel run (OpenCV's resize on a
// runner thread throws).
#include <opencv2/core/utility.hpp>

#include "alloc_failure/failing_alloc.h"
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

// The lightening stage stretches the mask in stripes on its runner's threads;
// there every allocation fails.  The exception stops in the runner, the
// stage leaves the frame alone, and the frame call answers 1 with the
// stage's line (not the interface's catch-all).  The same engine then
// processes the frame exactly as a fresh one does.
TEST(AllocationFailureTest, SliceThatRunsOutOfMemoryFailsTheFrameCall) {
    REQUIRE_TESTDATA();
    OpenCvOnCallingThreads sequentialOpenCv;
    const cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");

    EngineHandle reference(1);
    ASSERT_TRUE(reference.ok());
    setLevels(reference.handle, 0, 100, 0, 0);
    OwnedFrame expected = frameFromBgr(photo, false, 0);
    ASSERT_EQ(QRNFaceBeautyProcess(reference.handle, &expected.info), 0);
    const OwnedFrame original = frameFromBgr(photo, false, 0);
    ASSERT_NE(expected.pixels, original.pixels) << "lightening changes this frame";

    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    setLevels(engine.handle, 0, 100, 0, 0);
    SFaceList faces = SFaceList();
    OwnedFrame frame = frameFromBgr(photo, false, 0);
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &faces), 0);
    ASSERT_EQ(faces.count, 1);

    for (bool withFaces : {false, true}) {
        SCOPED_TRACE(withFaces ? "QRNFaceBeautyProcessWithFaces" : "QRNFaceBeautyProcess");
        for (int round = 0; round < 2; ++round) {
            LogCapture log;
            int rc = 0, refused = 0;
            {
                FailNewOffThisThread failing;
                rc = withFaces ? QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &faces)
                               : QRNFaceBeautyProcess(engine.handle, &frame.info);
                refused = failing.failures();
            }
            EXPECT_EQ(rc, 1);
            EXPECT_GT(refused, 0);
            EXPECT_EQ(log.count("skinLight 1772 mask stretch failed on a runner thread"), 1);
            EXPECT_EQ(log.count("exception"), 0);
            EXPECT_TRUE(frame.pixels == original.pixels) << "the frame was changed";
        }
    }
    ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
    EXPECT_TRUE(frame.pixels == expected.pixels);
}
