// The exported functions: validate, convert the descriptors, delegate to the
// engine and log the timing.
#include "qrn_facebeauty.h"

#include "api/image_descriptor.h"
#include "api/interface_guard.h"
#include "api/interface_status.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

// Each exported function passes a body from the unnamed namespace to guardedCall, which turns a
// throw into the answer 1. A handle is a CFaceBeautyEngine pointer that Init creates and Uninit
// deletes, so the other calls need one that lies between the two. A frame must pass frameAccepted
// before imageFromDescriptor, which takes over planes, sizes and pitches unchecked. The engine's
// Status becomes the answer through interfaceCode. The timing statistics are file-wide, so their
// averages mix the calls of different engines.
#define QRN_EXPORT __attribute__((visibility("default")))

namespace {

WindowedStatistics g_processMilliseconds;      // milliseconds, windows of 61 calls
CumulativeStatistics g_processWithFacesStats;  // milliseconds since load
CumulativeStatistics g_facelistStats;          // milliseconds since load

// The cast back is valid because initEngine stores exactly this pointer type in the handle.
CFaceBeautyEngine* engineOf(void* handle) { return static_cast<CFaceBeautyEngine*>(handle); }

// One exported call at a time on a handle: the engine is held for the call
// and handed back when it returns (also when it throws), or the call is
// refused with one log line while another one, from another thread, holds it.
class HandleCall {
public:
    HandleCall(const char* name, void* handle) : m_engine(engineOf(handle)), m_held(m_engine->tryBeginCall()) {
        if (!m_held)
            QRN_LOGE("%s %d %p refused: another call on this handle is running", name, 31, handle);
    }
    ~HandleCall() {
        if (m_held && m_engine != nullptr) m_engine->endCall();
    }
    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;

    bool held() const { return m_held; }
    // The engine is about to be freed with the call's hold on it: nothing is
    // handed back.
    void keepForTeardown() { m_engine = nullptr; }

private:
    CFaceBeautyEngine* m_engine;
    bool m_held;
};

// Logs and refuses a frame the engine cannot process without reading or
// writing outside its planes.
bool frameAccepted(const char* caller, int line, const _tag_utils_IMAGEINFO* image) {
    // frameRejection reads through image at once, so callers must rule out null first.
    const char* reason = frameRejection(image);
    if (reason == nullptr) return true;
    QRN_LOGE("%s %d invalid frame: %s (format=%d %dx%d pitch=%d rotation=%d)", caller, line, reason,
             image->u32PixelFormat, image->u32Width, image->u32Height, image->u32Pitch[0], image->u32Rotation);
    return false;
}

void logFrameTiming(const char* name, int line, void* handle, int64_t average,
                    const _tag_utils_IMAGEINFO* image, int64_t elapsed) {
    // The first number of the size is the row pitch, not the width: a 1080x1920 frame with pitch
    // 1088 is logged as 1088x1920.
    QRN_LOGE("%s %d %p use time %d ms average=%d wxh[%dx%d]", name, line, handle, (int)elapsed, (int)average,
             image->u32Pitch[0], image->u32Height);
}

// *handle is written only on success; after any failure it still holds what the caller had in it.
int initEngine(void** handle, int mode, const char* modelPath) {
    const char* name = "QRNFaceBeautyInit";
    QRN_LOGE("%s %d version %s   %s %s", name, 48, QRN_FACEBEAUTY_VERSION, __DATE__, __TIME__);
    QRN_LOGE("%s %d ModelPath=%s", name, 50, modelPath ? modelPath : "(null)");
    if (handle == nullptr || modelPath == nullptr) {
        QRN_LOGE("%s %d handle or model path is NULL", name, 52);
        return 1;
    }
    // Any other mode would run neither mode consistently.
    if (mode != FB_MODE_PREVIEW && mode != FB_MODE_CAPTURE) {
        QRN_LOGE("%s %d unknown mode %d (0 preview, 1 capture)", name, 55, mode);
        return 1;
    }
    // If this allocation throws, there is nothing to release yet, and guardedCall answers 1.
    CFaceBeautyEngine* engine = new CFaceBeautyEngine();
    int rc = 0;
    try {
        rc = interfaceCode(engine->Init(mode, modelPath));
    } catch (...) {
        // No handle points to the engine yet, so without this delete a throwing Init would leak
        // it. The rethrow leaves the logging and the answer to guardedCall.
        delete engine;
        throw;
    }
    if (rc != 0) {
        delete engine;
        QRN_LOGE("%s %d init failed", name, 63);
        return rc;
    }
    *handle = engine;
    QRN_LOGE("%s %d  success mode=%d %s addr=%p ", name, 67, mode, mode ? "capture" : "preview", (void*)engine);
    return 0;
}

int uninitEngine(void** handle) {
    QRN_LOGE("%s %d ", "QRNFaceBeautyUninit", 251);
    timeval start = timeOfDay();
    if (handle == nullptr) return 1;
    CFaceBeautyEngine* engine = engineOf(*handle);
    if (engine != nullptr) {
        // Never freed under a running call: refused, engine and *handle
        // kept.  Held, it is freed with the hold (no call may start on the
        // handle from here on).
        HandleCall call("QRNFaceBeautyUninit", engine);
        if (!call.held()) return 1;
        call.keepForTeardown();
    }
    // Cleared, so that a second call finds a null handle and does nothing.
    *handle = nullptr;
    delete engine;
    timeval end = timeOfDay();
    QRN_LOGE("%s %d Out use time=%lld", "QRNFaceBeautyUninit", 258, (long long)elapsedMillis(start, end));
    return 0;
}

int setLevel(void* handle, tagFbFeaturesLevel* level) {
    if (handle == nullptr) return 1;
    HandleCall call("QRNFaceBeautySetLevel", handle);
    if (!call.held()) return 1;
    if (level != nullptr) {
        QRN_LOGE("%s %d  set level  eye %d face %d smooth %d light %d", "QRNFaceBeautySetLevel", 150,
                 (int)level->u32EnlargeEyeLevel, (int)level->u32SlendLevel, (int)level->u32SmoothLevel,
                 (int)level->u32LightenLevel);
    }
    return interfaceCode(engineOf(handle)->SetParam(level));
}

int getLevel(void* handle, tagFbFeaturesLevel* level) {
    if (handle == nullptr) return 1;
    HandleCall call("QRNFaceBeautyGetLevel", handle);
    if (!call.held()) return 1;
    return interfaceCode(engineOf(handle)->GetParam(level));
}

// Checks the frame, runs call over it and logs the call's time with the
// average that average(elapsed) keeps.
template <typename Call, typename Average>
int timedFrameCall(const char* name, int checkLine, int timeLine, void* handle, _tag_utils_IMAGEINFO* image,
                   Call call, Average average) {
    // The clock starts before the check, so the time covers validation and conversion as well as
    // the engine's work. A refused frame returns before average runs and does not enter the
    // statistics.
    const timeval start = timeOfDay();
    if (!frameAccepted(name, checkLine, image)) return 1;
    // The frame is a local record over the caller's own planes: writes through it land in the
    // caller's buffers, and its address is good only until call returns.
    FbImage frame = imageFromDescriptor(image);
    const int rc = interfaceCode(call(&frame));
    const int64_t elapsed = elapsedMillis(start, timeOfDay());
    // The time is counted whatever rc says, so runs that the engine reports as failed also move
    // the average.
    logFrameTiming(name, timeLine, handle, average(elapsed), image, elapsed);
    return rc;
}

int process(void* handle, _tag_utils_IMAGEINFO* image) {
    if (handle == nullptr) return 1;
    HandleCall call("QRNFaceBeautyProcess", handle);
    if (!call.held()) return 1;
    if (image == nullptr) return interfaceCode(engineOf(handle)->Process(nullptr, nullptr));
    return timedFrameCall(
        "QRNFaceBeautyProcess", 190, 197, handle, image,
        [&](FbImage* frame) { return engineOf(handle)->Process(frame, nullptr); },
        [](int64_t elapsed) {
            const WindowedStatistics::Sample s = g_processMilliseconds.add(elapsed, 60);
            return s.total / s.count;
        });
}

int processWithFaces(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    if (handle == nullptr) return 1;
    HandleCall call("QRNFaceBeautyProcessWithFaces", handle);
    if (!call.held()) return 1;
    if (image == nullptr) return interfaceCode(engineOf(handle)->Process(nullptr, nullptr));
    return timedFrameCall(
        "QRNFaceBeautyProcessWithFaces", 218, 225, handle, image,
        [&](FbImage* frame) { return engineOf(handle)->Process(frame, faces); },
        [](int64_t elapsed) { return g_processWithFacesStats.addAndAverage(elapsed); });
}

int getFacelist(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    if (handle == nullptr || image == nullptr || faces == nullptr) return 1;
    HandleCall call("QRNFaceBeautyGetFacelist", handle);
    if (!call.held()) return 1;
    return timedFrameCall(
        "QRNFaceBeautyGetFacelist", 234, 241, handle, image,
        [&](FbImage* frame) { return engineOf(handle)->getFacelist(frame, faces); },
        [](int64_t elapsed) { return g_facelistStats.addAndAverage(elapsed); });
}

int getFaceMask(void* handle, _tag_utils_IMAGEINFO* image, _tag_utils_IMAGEINFO* mask) {
    if (handle == nullptr || image == nullptr || mask == nullptr) return 1;
    // Refused, no mask is written: 0, as for a mask that could not be built
    // (1 would read as one face).
    HandleCall call("QRNFaceBeautyGetFaceMask", handle);
    if (!call.held()) return 0;
    if (!frameAccepted("QRNFaceBeautyGetFaceMask", 262, image)) return 1;
    if (const char* reason = maskRejection(mask)) {
        QRN_LOGE("%s %d invalid mask: %s (%dx%d pitch=%d)", "QRNFaceBeautyGetFaceMask", 263, reason,
                 mask->u32Width, mask->u32Height, mask->u32Pitch[0]);
        return 1;
    }
    FbImage frame = imageFromDescriptor(image);
    FbImage out = imageFromDescriptor(mask);
    out.format = mask->u32PixelFormat;
    return engineOf(handle)->getFaceMask(&frame, &out);
}

}  // namespace

QRN_EXPORT int QRNFaceBeautyInit(void** handle, int mode, const char* modelPath) {
    return guardedCall("QRNFaceBeautyInit", [&] { return initEngine(handle, mode, modelPath); }, 2);
}

QRN_EXPORT int QRNFaceBeautyUninit(void** handle) {
    return guardedCall("QRNFaceBeautyUninit", [&] { return uninitEngine(handle); });
}

QRN_EXPORT int QRNFaceBeautySetLevel(void* handle, tagFbFeaturesLevel* level) {
    return guardedCall("QRNFaceBeautySetLevel", [&] { return setLevel(handle, level); });
}

QRN_EXPORT int QRNFaceBeautyGetLevel(void* handle, tagFbFeaturesLevel* level) {
    return guardedCall("QRNFaceBeautyGetLevel", [&] { return getLevel(handle, level); });
}

QRN_EXPORT int QRNFaceBeautyProcess(void* handle, _tag_utils_IMAGEINFO* image) {
    return guardedCall("QRNFaceBeautyProcess", [&] { return process(handle, image); });
}

QRN_EXPORT int QRNFaceBeautyProcessWithFaces(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    return guardedCall("QRNFaceBeautyProcessWithFaces", [&] { return processWithFaces(handle, image, faces); });
}

QRN_EXPORT int QRNFaceBeautyGetFacelist(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    // A null argument answers 1 without a log line, while a refused frame or an exception logs
    // one.
    return guardedCall("QRNFaceBeautyGetFacelist", [&] { return getFacelist(handle, image, faces); });
}

QRN_EXPORT int QRNFaceBeautyGetFaceMask(void* handle, _tag_utils_IMAGEINFO* image, _tag_utils_IMAGEINFO* mask) {
    return guardedCall("QRNFaceBeautyGetFaceMask", [&] { return getFaceMask(handle, image, mask); }, 0);
}
