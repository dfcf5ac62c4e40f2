// The one way into an engine for tools, benchmarks and tests: the engine
// behind a handle, a frame bound to it, the steps of a frame call taken one
// by one, and the state the engine keeps to itself (tracking slots, skin
// mask, worker) read.  The stages and the members of the engine's public
// table are called and read on the engine itself.  Nothing outside the
// interface layer and this probe casts a handle.
#ifndef QRN_ENGINE_ENGINE_PROBE_H
#define QRN_ENGINE_ENGINE_PROBE_H

#include <stdint.h>

#include <mutex>

#include "engine/face_beauty_engine.h"

// The engine behind a handle that QRNFaceBeautyInit returned; null for null.
CFaceBeautyEngine* engineOfHandle(void* handle);

class EngineProbe {
public:
    explicit EngineProbe(CFaceBeautyEngine& engine) : m_engine(engine) {}
    // The engine behind handle (not null).
    explicit EngineProbe(void* handle) : m_engine(*engineOfHandle(handle)) {}

    CFaceBeautyEngine& engine() const { return m_engine; }

    // ---- frame
    // Binds frame (its pointer and its view) as the frame the effect stages
    // work on, as a frame call does before them.
    void bindFrame(FbImage* frame) { m_engine.bindFrame(frame); }
    // Binds frame and builds its working image, as every frame call starts.
    void beginFrame(FbImage* frame) { m_engine.beginFrame(frame); }
    void freeWorkImage() { m_engine.freeWorkImage(); }

    // ---- faces and landmarks
    void fitFaceLandmarks(FbImage* frame, int n, bool blendWithPrevious) {
        m_engine.fitFaceLandmarks(frame, n, blendWithPrevious);
    }
    // The capture-form search with landmarks; the number of faces fitted.
    int detectLandmarks(FbImage* frame) { return m_engine.detectLandmarks(frame); }

    // ---- tracking
    // Track number held by tracking slot `slot` (0 = none).
    int32_t slotTrack(int slot) const { return m_engine.m_previewTrack.slotTrack[slot]; }
    // Track whose fit face record `record` holds from the previous frame.
    int32_t faceInfoTrack(int record) const { return m_engine.m_previewTrack.faceInfoTrack[record]; }
    int faceTrackStrength(int i) const { return m_engine.faceTrackStrength(i); }
    int retouchTrackStrength() const { return m_engine.retouchTrackStrength(); }
    // Working-image geometry of the previous preview frame (the tracked
    // rectangles describe a picture of that size and rotation).
    int32_t previewHeight() const { return m_engine.m_previewTrack.height; }
    void setPreviewGeometry(int width, int height, int rotation) {
        m_engine.m_previewTrack.width = width;
        m_engine.m_previewTrack.height = height;
        m_engine.m_previewTrack.rotation = rotation;
    }
    int32_t emptyPreviewFrames() const { return m_engine.m_previewTrack.emptyFrames; }

    // ---- background worker
    bool workerStarted() { return m_engine.workerStarted(); }
    int pendingWorkerWakeups() { return m_engine.pendingWorkerWakeups(); }
    // The lock every search on the shared classifier holds.
    std::mutex& cascadeMutex() { return m_engine.m_cascadeMutex; }

    // ---- skin mask
    struct SkinMask {
        const uint8_t* data;  // rows x cols bytes, row stride cols
        int32_t rows;
        int32_t cols;
        bool valid;  // the mask of this frame was built whole
    };
    SkinMask skinMask() const;
    // Sets a valid rows x cols mask of value, as a mask build would leave
    // it; false (no mask) when the buffer cannot be had.
    bool setSkinMask(int rows, int cols, uint8_t value);
    // Leaves no usable mask: not valid, and with releaseBuffer also no
    // buffer, as a failed allocation leaves it.
    void invalidateSkinMask(bool releaseBuffer);

    // ---- a single stage
    // The one retouching pass of a frame call (lightening and smoothing).
    Status retouchSkin(bool withLightening, bool withSmoothing) {
        return m_engine.retouchSkin(withLightening, withSmoothing);
    }

private:
    CFaceBeautyEngine& m_engine;
};

#endif
