// Shared helpers of the engine tests: log capture, test data and frames.
#ifndef QRN_TEST_SUPPORT_H
#define QRN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "frame_io.h"
#include "image/fb_image.h"
#include "qrn_facebeauty.h"

// Collects the engine's log lines while it lives (one at a time).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    // Lines containing text.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear();
};

// Puts back the logger that LogCapture collects from (after a test that
// installed one of its own).
void installCaptureLogger();

std::string defaultCascade();
std::string testdataDir();
bool haveTestdata();
std::string testPhoto(const std::string& relative);

// Skips the test when ../shared/testdata is absent.
#define REQUIRE_TESTDATA()                                                                   \
    do {                                                                                     \
        if (!haveTestdata()) GTEST_SKIP() << "test data not found at " << testdataDir() \
                                          << " (../shared/testdata beside the project)";     \
    } while (0)

// Loads a photo (even size) or fails the test.
cv::Mat loadTestPhoto(const std::string& relative);

// A synthetic frame of the given size filled with a smooth pattern.
OwnedFrame patternFrame(int width, int height, int format, int rotation, int pitch = 0);

// An image record over a caller-owned buffer: w x h, rows w apart.
FbImage bufferImage(std::vector<uint8_t>& pixels, int w, int h);

// The photo with one face cut through the middle by the frame's edge: the
// astronaut photo, the one face the engine behind handle finds in it
// (false when it finds another count), and the even-sized crops of the
// photo that cut the face from the left, the top, the right and the bottom
// in turn.
struct FaceCut {
    cv::Rect rect;  // where the crop lies in the photo, even in width and height
    cv::Mat part;   // a copy of it
};
struct FaceCutCrops {
    cv::Mat photo;
    SFaceRect face;
    std::vector<FaceCut> crops;
};
bool faceCutCrops(void* handle, FaceCutCrops* out);

// An output descriptor of w x h packed one-byte pixels, its format left
// unset (the face mask's output).
_tag_utils_IMAGEINFO greyMaskInfo(uint8_t* pixels, int w, int h);

// RAII engine handle.
struct EngineHandle {
    void* handle = nullptr;
    explicit EngineHandle(int mode, const std::string& cascade = defaultCascade());
    ~EngineHandle();
    bool ok() const { return handle != nullptr; }
};

// The pixels of an 8-bit matrix as a plane view (width in bytes).
inline PlaneView matView(cv::Mat& m) {
    return PlaneView{m.ptr<uint8_t>(0), (int32_t)m.step[0], m.cols * (int32_t)m.elemSize(), m.rows};
}

#endif
