// The engine's hold on the process's shared landmark model.
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "landmark/landmark_model.h"

int CFaceBeautyEngine::InitLandMarkInfo() { return InitLandMarkInfo(embeddedLandmarkBlobs()); }

// Safe order for repeated calls: the earlier hold is released and both members are cleared before
// a new one is acquired, so no pointer into the released model lingers. Returns 0 on success, 2
// when memory runs out.
int CFaceBeautyEngine::InitLandMarkInfo(const LandmarkBlobs& blobs) {
    releaseSharedLandmarkModel(m_pLandmarkData);
    m_pLandmarkData = nullptr;
    m_landmarkModel = LandmarkModel();
    const int rc = acquireSharedLandmarkModel(blobs, &m_pLandmarkData, &m_landmarkModel);
    if (rc == 2) {
        QRN_LOGE("%s-%d:malloc failed \n", "InitLandMarkInfo", 1619);
    } else if (rc != 0) {
        QRN_LOGE("%s-%d:Load shape data failed \n", "InitLandMarkInfo", 1631);
    }
    return rc;
}
