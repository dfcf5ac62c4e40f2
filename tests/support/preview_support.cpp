#include "support/preview_support.h"

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "api/image_descriptor.h"

bool waitWorkerStarted(CFaceBeautyEngine* e) {
    for (int i = 0; i < 5000; ++i) {
        if (EngineProbe(*e).workerStarted()) return true;
        usleep(1000);
    }
    return false;
}

PreviewEngine::PreviewEngine() {
    if (!handle.ok()) return;
    CFaceBeautyEngine* engine = engineOfHandle(handle.handle);
    if (waitWorkerStarted(engine)) e = engine;
}

int PreviewEngine::process(OwnedFrame& frame) { return QRNFaceBeautyProcess(handle.handle, &frame.info); }

bool PreviewEngine::waitIdle() {
    // Idle: the status is 0 and no wake-up is left for the worker to take.
    for (int i = 0; i < 20000; ++i) {
        if (e->getWorkingStatus() == 0 && EngineProbe(*e).pendingWorkerWakeups() == 0) return true;
        usleep(500);
    }
    return false;
}

int PreviewEngine::processPaced(OwnedFrame& frame) {
    int rc = process(frame);
    EXPECT_TRUE(waitIdle());
    return rc;
}

void zeroEmptyFrameCount(PreviewEngine& engine, OwnedFrame& blank) {
    engine.processPaced(blank);  // sets the geometry; may submit
    engine.e->m_vecPrevFaces = {cv::Rect(10, 10, 40, 40)};
    engine.processPaced(blank);
    // Nothing found around it: no slot was taken, the list is empty again.
    EXPECT_TRUE(engine.e->m_vecPrevFaces.empty());
    EXPECT_EQ(EngineProbe(*engine.e).emptyPreviewFrames(), 0);
}

cv::Mat composeCanvas(int w, int h, const cv::Mat& photo, const std::vector<Placement>& pieces) {
    cv::Mat canvas(h, w, CV_8UC3, cv::Scalar(128, 128, 128));
    for (const Placement& p : pieces) {
        cv::Mat piece;
        cv::resize(photo(p.crop), piece, cv::Size(), p.scale, p.scale, cv::INTER_AREA);
        cv::Rect dst(p.at, piece.size());
        cv::Rect clipped = dst & cv::Rect(0, 0, w, h);
        if (clipped.empty()) continue;
        piece(cv::Rect(clipped.tl() - dst.tl(), clipped.size())).copyTo(canvas(clipped));
    }
    return canvas;
}

cv::Mat obamaPhoto() { return loadTestPhoto("faces/misc/obama-480p.jpg"); }

// The face lies at about (382, 47, 122, 122) of the 852 x 480 photo.
cv::Rect obamaHead() { return cv::Rect(322, 0, 242, 230); }

OwnedFrame previewFrame(const cv::Mat& uprightBgr, int rotation) {
    return frameFromBgr(sidewaysFrame(uprightBgr, rotation), false, rotation);
}

std::vector<uint8_t> workingImageOf(OwnedFrame& frame, int* width, int* height) {
    // Built on a scratch engine: the engine under test keeps its own state.
    CFaceBeautyEngine scratch;
    FbImage img = imageFromDescriptor(&frame.info);
    scratch.setSmallImg(&img);
    std::vector<uint8_t> pixels(scratch.m_workImg.plane[0],
                                scratch.m_workImg.plane[0] + (size_t)scratch.m_workImg.width * scratch.m_workImg.height);
    *width = scratch.m_workImg.width;
    *height = scratch.m_workImg.height;
    EngineProbe(scratch).freeWorkImage();
    return pixels;
}
