// The exported functions: validate, convert the descriptors, delegate to the
// engine and log the timing.
#include "qrn_facebeauty.h"

#include "api/image_descriptor.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

#define QRN_EXPORT __attribute__((visibility("default")))

namespace {

WindowedStatistics g_processStats;            // milliseconds, windows of 61 calls
CumulativeStatistics g_processWithFacesStats;  // milliseconds since load
CumulativeStatistics g_facelistStats;          // milliseconds since load

CFaceBeautyEngine* engineOf(void* handle) { return static_cast<CFaceBeautyEngine*>(handle); }

// Logs and refuses a frame the engine cannot process without reading or
// writing outside its planes.
bool frameAccepted(const char* caller, int line, const _tag_utils_IMAGEINFO* image) {
    const char* reason = frameRejection(image);
    if (reason == nullptr) return true;
    QRN_LOGE("%s %d invalid frame: %s (format=%d %dx%d pitch=%d rotation=%d)", caller, line, reason,
             image->u32PixelFormat, image->u32Width, image->u32Height, image->u32Pitch[0], image->u32Rotation);
    return false;
}

void logFrameTiming(const char* name, int line, void* handle, int64_t average,
                    const _tag_utils_IMAGEINFO* image, int64_t elapsed) {
    QRN_LOGE("%s %d %p use time %d ms average=%d wxh[%dx%d]", name, line, handle, (int)elapsed, (int)average,
             image->u32Pitch[0], image->u32Height);
}

}  // namespace

QRN_EXPORT int QRNFaceBeautyInit(void** handle, int mode, const char* modelPath) {
    QRN_LOGE("%s %d version %s   %s %s", __FUNCTION__, 48, QRN_FACEBEAUTY_VERSION, __DATE__, __TIME__);
    QRN_LOGE("%s %d ModelPath=%s", __FUNCTION__, 50, modelPath ? modelPath : "(null)");
    if (handle == nullptr || modelPath == nullptr) {
        QRN_LOGE("%s %d handle or model path is NULL", __FUNCTION__, 52);
        return 1;
    }
    CFaceBeautyEngine* engine = new CFaceBeautyEngine();
    int rc = engine->Init(mode, modelPath);
    if (rc != 0) {
        delete engine;
        QRN_LOGE("%s %d init failed", __FUNCTION__, 63);
        return rc;
    }
    *handle = engine;
    QRN_LOGE("%s %d  success mode=%d %s addr=%p ", __FUNCTION__, 67, mode, mode ? "capture" : "preview",
             (void*)engine);
    return 0;
}

QRN_EXPORT int QRNFaceBeautyUninit(void** handle) {
    QRN_LOGE("%s %d ", __FUNCTION__, 251);
    timeval start = timeOfDay();
    if (handle == nullptr) return 1;
    if (*handle != nullptr) delete engineOf(*handle);
    timeval end = timeOfDay();
    QRN_LOGE("%s %d Out use time=%lld", __FUNCTION__, 258, (long long)elapsedMillis(start, end));
    return 0;
}

QRN_EXPORT int QRNFaceBeautySetLevel(void* handle, tagFbFeaturesLevel* level) {
    if (handle == nullptr) return 1;
    if (level != nullptr) {
        QRN_LOGE("%s %d  set level  eye %d face %d smooth %d light %d", __FUNCTION__, 150,
                 (int)level->u32EnlargeEyeLevel, (int)level->u32SlendLevel, (int)level->u32SmoothLevel,
                 (int)level->u32LightenLevel);
    }
    return engineOf(handle)->SetParam(level);
}

QRN_EXPORT int QRNFaceBeautyGetLevel(void* handle, tagFbFeaturesLevel* level) {
    if (handle == nullptr) return 1;
    return engineOf(handle)->GetParam(level);
}

QRN_EXPORT int QRNFaceBeautyProcess(void* handle, _tag_utils_IMAGEINFO* image) {
    if (handle == nullptr) return 1;
    timeval start = timeOfDay();
    if (image == nullptr) return engineOf(handle)->Process(nullptr, nullptr);
    if (!frameAccepted(__FUNCTION__, 190, image)) return 1;
    FbImage frame = imageFromDescriptor(image);
    int rc = engineOf(handle)->Process(&frame, nullptr);
    timeval end = timeOfDay();
    int64_t elapsed = elapsedMillis(start, end);
    WindowedStatistics::Sample s = g_processStats.add(elapsed, 60);
    logFrameTiming(__FUNCTION__, 197, handle, s.total / s.count, image, elapsed);
    return rc;
}

QRN_EXPORT int QRNFaceBeautyProcessWithFaces(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    if (handle == nullptr) return 1;
    timeval start = timeOfDay();
    if (image == nullptr) return engineOf(handle)->Process(nullptr, nullptr);
    if (!frameAccepted(__FUNCTION__, 218, image)) return 1;
    FbImage frame = imageFromDescriptor(image);
    int rc = engineOf(handle)->Process(&frame, faces);
    timeval end = timeOfDay();
    int64_t elapsed = elapsedMillis(start, end);
    logFrameTiming(__FUNCTION__, 225, handle, g_processWithFacesStats.addAndAverage(elapsed), image, elapsed);
    return rc;
}

QRN_EXPORT int QRNFaceBeautyGetFacelist(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces) {
    if (handle == nullptr || image == nullptr || faces == nullptr) return 1;
    timeval start = timeOfDay();
    if (!frameAccepted(__FUNCTION__, 234, image)) return 1;
    FbImage frame = imageFromDescriptor(image);
    int rc = engineOf(handle)->getFacelist(&frame, faces);
    timeval end = timeOfDay();
    int64_t elapsed = elapsedMillis(start, end);
    logFrameTiming(__FUNCTION__, 241, handle, g_facelistStats.addAndAverage(elapsed), image, elapsed);
    return rc;
}

QRN_EXPORT int QRNFaceBeautyGetFaceMask(void* handle, _tag_utils_IMAGEINFO* image, _tag_utils_IMAGEINFO* mask) {
    if (handle == nullptr || image == nullptr || mask == nullptr) return 1;
    if (!frameAccepted(__FUNCTION__, 262, image)) return 1;
    FbImage frame = imageFromDescriptor(image);
    FbImage out = imageFromDescriptor(mask);
    out.format = mask->u32PixelFormat;
    return engineOf(handle)->getFaceMask(&frame, &out);
}
