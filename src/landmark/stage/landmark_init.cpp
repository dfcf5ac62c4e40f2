// The engine's hold on the process's shared landmark model.
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "landmark/landmark_model.h"

Status CFaceBeautyEngine::InitLandMarkInfo() { return InitLandMarkInfo(embeddedLandmarkBlobs()); }

Status CFaceBeautyEngine::InitLandMarkInfo(const LandmarkBlobs& blobs) {
    // The old hold goes first, so if this engine was the only holder, the model is freed and
    // unpacked again even for the same blobs.
    releaseSharedLandmarkModel(m_pLandmarkData);
    m_pLandmarkData = nullptr;
    m_landmarkModel = LandmarkModel();
    // Both members are written only on success, so after a failure they stay null.
    const Status rc = acquireSharedLandmarkModel(blobs, &m_pLandmarkData, &m_landmarkModel);
    if (rc == Status::kNoMemory) {
        QRN_LOGE("%s-%d:malloc failed \n", "InitLandMarkInfo", 1619);
    } else if (!ok(rc)) {
        QRN_LOGE("%s-%d:Load shape data failed \n", "InitLandMarkInfo", 1631);
    }
    return rc;
}
