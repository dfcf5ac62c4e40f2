// Engine construction, initialisation, teardown and levels.
#include "engine/face_beauty_engine.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <opencv2/core/utility.hpp>
#include <thread>

#include "engine/engine_log.h"

namespace {

// Levels are unsigned: every value above 100, 2^31 and above included, is
// clamped to 100.
int32_t clampLevel(uint32_t value) { return value > 100u ? 100 : (int32_t)value; }

// OpenCV's thread pool is the process's, started by the first parallel call,
// and its threads take the name of the thread that creates them: the caller
// of a parallel call creates the first ones, they the rest, for as long as
// the call has work left.  A parallel run of short waits from the caller's
// thread brings the whole pool up there (an empty run ends before it has
// grown), so the preview worker's searches and the OpenCV calls inside the
// runners' pieces find it complete and pass no qrn- name on to OpenCV's
// threads.  Once the pool is up, the run costs its waits only, about half a
// millisecond.
void startOpenCvThreads() {
    const int threads = std::max(1, cv::getNumThreads());
    try {
        cv::parallel_for_(
            cv::Range(0, 2 * threads),
            [](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            2 * threads);
    } catch (const cv::Exception&) {
        // No pool: the searches then run on their own threads alone.
    }
}

}  // namespace

CFaceBeautyEngine::CFaceBeautyEngine()
    : m_nThreadNum(8),
      m_nMode(0),
      m_szModelPath(),
      m_stLevel(),
      m_stStrength(),
      m_faceInfo(),
      m_trackedFaces(),
      m_activeIndex(),
      m_landmarkModel(),
      m_pLandmarkData(nullptr),
      m_frameView(),
      m_nChangeFrame(0),
      m_pFrame(nullptr),
      m_workImg(),
      m_workerFrame(),
      m_workerMutex(),
      m_pSkinMask(nullptr),
      m_nSkinMaskCapacity(0),
      m_parallelLight("qrn-light"),
      m_scratchArena(),
      m_nMaskShift(0),
      m_bWorkerStarted(0),
      m_lightenTables() {
    m_lightenTables.key = kLightenTablesNotBuilt;
}

int CFaceBeautyEngine::effectPieces(const FbImage* frame, int maxPieces) {
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0) return 1;
    return piecesForBytes((int64_t)frame->width * frame->height, kEffectBytesPerPiece, maxPieces);
}

Status CFaceBeautyEngine::Init(int mode, const char* modelPath) {
    return Init(mode, modelPath, embeddedLandmarkBlobs());
}

Status CFaceBeautyEngine::Init(int mode, const char* modelPath, const LandmarkBlobs& blobs) {
    m_nMode = mode;
    m_nChangeFrame = 0;
    if (modelPath == nullptr || strlen(modelPath) >= (size_t)kModelPathCapacity) {
        QRN_LOGE("%s %d model path missing or longer than %d bytes", "Init", 1140, kModelPathCapacity - 1);
        return Status::kLoadFailed;
    }
    strncpy(m_szModelPath, modelPath, kModelPathCapacity - 1);
    m_szModelPath[kModelPathCapacity - 1] = '\0';

    // OpenCV throws on a file that is not a cascade at all; that is a failed
    // load like any other.
    bool loaded = false;
    try {
        loaded = m_cascade.load(m_szModelPath);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    QRN_LOGE("%s %d 001", "Init", 1146);
    if (!loaded) {
        QRN_LOGE("%s %d load model failed %s", "Init", 1149, m_szModelPath);
        return Status::kLoadFailed;
    }
    if (!ok(InitLandMarkInfo(blobs))) {
        QRN_LOGE("%s %d InitLandMarkInfo failed ", "Init", 1155);
        return Status::kLoadFailed;
    }
    // Capture frames do not wait for the worker, so the colour tables are
    // prepared here rather than only when the worker starts.
    m_colorConvert.getYUVToRGBDictionary();
    m_parallel.Init(6);
    startOpenCvThreads();
    threadInit(nullptr);
    if (threadRun("qrn-worker") != 0) {
        QRN_LOGE("%s %d worker thread did not start", "Init", 1160);
        return Status::kLoadFailed;
    }
    return Status::kOk;
}

CFaceBeautyEngine::~CFaceBeautyEngine() {
    // Stop the worker; a search in progress finishes first.  Only a thread
    // that started is waited for, and it is joined before anything it uses
    // is freed.
    finish();
    if (threadStarted()) {
        waitUninterrupted(&m_semDone);
        threadJoin();
    }

    free(m_workerFrame.pu8Plane[0]);
    m_workerFrame.pu8Plane[0] = nullptr;
    releaseSharedLandmarkModel(m_pLandmarkData);  // shared by the process's engines
    m_pLandmarkData = nullptr;
    free(m_pSkinMask);
    m_pSkinMask = nullptr;
    arenaRelease(&m_scratchArena);
    free(m_workImg.plane[0]);
    m_workImg.plane[0] = nullptr;
    for (FaceInfo& face : m_faceInfo) {
        for (int32_t*& map : face.eyeWarpMap) {
            free(map);
            map = nullptr;
        }
    }
    pthread_mutex_lock(&m_mutex);
    bool workerMutexReady = m_bWorkerStarted != 0;
    pthread_mutex_unlock(&m_mutex);
    if (workerMutexReady) pthread_mutex_destroy(&m_workerMutex);
    // Members (runners, resizer, converter, vectors, classifier) and the
    // thread base are destroyed after this body, in reverse declaration order.
}

Status CFaceBeautyEngine::SetParam(const tagFbFeaturesLevel* level) {
    if (level == nullptr) {
        QRN_LOGE("%s %d param   is NULL", "SetParam", 1177);
        return Status::kBadArgument;
    }
    const char* tag = "SetParam params 00";
    QRN_LOGE("%s u32SmoothLevel = %d", tag, (int)level->u32SmoothLevel);
    QRN_LOGE("%s u32LightenLevel = %d", tag, (int)level->u32LightenLevel);
    QRN_LOGE("%s u32EnlargeEyeLevel = %d", tag, (int)level->u32EnlargeEyeLevel);
    QRN_LOGE("%s u32SlendLevel = %d", tag, (int)level->u32SlendLevel);

    m_stLevel = *level;
    m_stLevel.u32SmoothLevel = (uint32_t)clampLevel(m_stLevel.u32SmoothLevel);
    m_stLevel.u32LightenLevel = (uint32_t)clampLevel(m_stLevel.u32LightenLevel);
    m_stLevel.u32ReservedLevel = (uint32_t)clampLevel(m_stLevel.u32ReservedLevel);
    m_stLevel.u32SlendLevel = (uint32_t)clampLevel(m_stLevel.u32SlendLevel);
    m_stLevel.u32EnlargeEyeLevel = (uint32_t)clampLevel(m_stLevel.u32EnlargeEyeLevel);

    int32_t smooth = (int32_t)m_stLevel.u32SmoothLevel;
    int32_t lighten = (int32_t)m_stLevel.u32LightenLevel;
    int32_t slend = (int32_t)m_stLevel.u32SlendLevel;
    int32_t eye = (int32_t)m_stLevel.u32EnlargeEyeLevel;
    m_stStrength = tagFbFeaturesLevel();
    m_stStrength.u32SmoothLevel = (uint32_t)(int32_t)(smooth * 0.7);
    m_stStrength.u32LightenLevel = (uint32_t)(int32_t)(lighten * 0.3);
    m_stStrength.u32SlendLevel = (uint32_t)((int32_t)(slend * 2.2) / 10);
    m_stStrength.u32EnlargeEyeLevel = (uint32_t)((6 * ((int32_t)(eye * 1.8) / 10)) / 10);
    return Status::kOk;
}

Status CFaceBeautyEngine::GetParam(tagFbFeaturesLevel* out) {
    if (out == nullptr) {
        QRN_LOGE("%s %d param is NULL", "GetParam", 1215);
        return Status::kBadArgument;
    }
    *out = m_stLevel;
    return Status::kOk;
}

bool CFaceBeautyEngine::workerStarted() {
    pthread_mutex_lock(&m_mutex);
    bool started = m_bWorkerStarted != 0;
    pthread_mutex_unlock(&m_mutex);
    return started;
}

void CFaceBeautyEngine::freeWorkImage() {
    free(m_workImg.plane[0]);
    m_workImg.plane[0] = nullptr;
}
