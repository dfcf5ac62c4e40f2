// Helpers of the preview-mode tests: a started preview engine with a paced
// worker, and controlled streams made of photos placed on a plain canvas.
#ifndef QRN_PREVIEW_SUPPORT_H
#define QRN_PREVIEW_SUPPORT_H

#include <opencv2/core.hpp>
#include <vector>

#include "engine/engine_probe.h"
#include "support/test_support.h"

// A preview engine whose worker has started.
struct PreviewEngine {
    EngineHandle handle{0};
    CFaceBeautyEngine* e = nullptr;

    PreviewEngine();
    bool ok() const { return e != nullptr; }
    // Processes one frame (descriptor form); returns the call's result.
    int process(OwnedFrame& frame);
    // Waits until the worker has published its search and is idle again, so
    // that a stream is paced as if every search took one frame.  False after
    // a few seconds without.
    bool waitIdle();
    // Processes the frame, then waits for the worker.
    int processPaced(OwnedFrame& frame);
    // Strength of tracking slot 0.
    int strength0() const { return e->m_trackedFaces[0].strength; }
};

// Waits until the engine's worker has started.
bool waitWorkerStarted(CFaceBeautyEngine* e);

// Brings the engine's count of empty preview frames to 0 (a frame searched
// around a known face resets it) and sets the engine's geometry to this
// frame's; afterwards the engine holds no face.
void zeroEmptyFrameCount(PreviewEngine& engine, OwnedFrame& blank);

// A piece of a photo placed on a canvas.
struct Placement {
    cv::Rect crop;  // in the photo
    double scale;   // of the piece on the canvas
    cv::Point at;   // top-left corner of the scaled piece on the canvas
};

// A mid-grey canvas of w x h with the pieces drawn in order.
cv::Mat composeCanvas(int w, int h, const cv::Mat& photo, const std::vector<Placement>& pieces);

// The obama photo (480p) and the crop around its face: a head with a margin.
cv::Mat obamaPhoto();
cv::Rect obamaHead();

// The frame of an upright picture at a rotation (NV21).
OwnedFrame previewFrame(const cv::Mat& uprightBgr, int rotation = 0);

// The working image of a frame, as the engine builds it.
std::vector<uint8_t> workingImageOf(OwnedFrame& frame, int* width, int* height);

#endif
