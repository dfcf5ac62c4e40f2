// The background worker: full searches of working-image copies for the
// preview detector.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>

#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {
CumulativeStatistics g_workerPasses;  // passes of the loop
CumulativeStatistics g_workerSearch;  // total search time, microseconds
}  // namespace

int CFaceBeautyEngine::threadProcess(void* arg) {
    QRN_LOGD("%s %d", "threadProcess", 1103);
    pthread_mutex_init(&m_workerMutex, nullptr);
    m_colorConvert.getYUVToRGBDictionary();
    // The status starts idle (the base sets it) and only a published search
    // makes it idle again, never the start of the body or of a pass: a
    // submission that came in as soon as the worker started stays busy until
    // its search is done, so no second submission writes the copy under it.
    pthread_mutex_lock(&m_mutex);
    m_bWorkerStarted = 1;
    pthread_mutex_unlock(&m_mutex);

    for (;;) {
        int64_t passes = g_workerPasses.addPass();
        waitUninterrupted(&m_semWork);
        if (m_nState.load() == 1) {
            setWorkingStatus(2);
            m_nState.store(2);
            // The post is the last access to the engine: teardown may free
            // it as soon as the post is seen.
            sem_post(&m_semDone);
            return 0;
        }
        setWorkingStatus(1);
        timeval start = timeOfDay();
        cv::Mat img(m_workerFrame.u32Height, m_workerFrame.u32Pitch[0], CV_8UC1, m_workerFrame.pu8Plane[0],
                    (size_t)m_workerFrame.u32Pitch[0]);
        int s = (int)(std::min(img.cols, img.rows) / 15.0);
        std::vector<cv::Rect> found;
        // Nothing may leave the thread body (that would end the process): a
        // search that fails (a library error, memory running out) counts as
        // one that found no face, and the loop goes on.
        searchCascade("threadProcess", 1120, img, found, 1.3, 3, 2, cv::Size(s, s));
        timeval end = timeOfDay();
        int64_t elapsed = elapsedMicros(start, end);
        int64_t total = g_workerSearch.addTotal(elapsed);
        QRN_LOGD("%s %d use time %d ms average=%d facenum=%d", "threadProcess", 1126, (int)(elapsed / 1000),
                 (int)((total / 1000) / passes), (int)found.size());
        // The fixed order, a second box of one face dropped (in place).
        orderFacesDroppingDoubles(found);
        // Swapped in, so the hand-over under the lock allocates nothing and
        // cannot throw.
        pthread_mutex_lock(&m_workerMutex);
        m_vecWorkerFaces.swap(found);
        pthread_mutex_unlock(&m_workerMutex);
        setWorkingStatus(0);
    }
}

int CFaceBeautyEngine::submitWorkerFrame() {
    if (getWorkingStatus() != 0) return 0;
    const int64_t bytes = (int64_t)m_workImg.pitch[0] * m_workImg.height;
    // The copy buffer follows the working image's rotation and size.
    if (m_workerFrame.pu8Plane[0] == nullptr || m_workerFrame.u32Rotation != m_workImg.rotation ||
        m_workerFrame.u32Height != m_workImg.height || m_workerFrame.u32Pitch[0] != m_workImg.pitch[0]) {
        free(m_workerFrame.pu8Plane[0]);
        m_workerFrame.pu8Plane[0] = nullptr;
        qrn_utils::mallocImginfo(&m_workerFrame, m_workImg.pitch[0], m_workImg.width, m_workImg.height,
                                 QRN_UTILS_FORMAT_GRAY);
        if (m_workerFrame.pu8Plane[0] == nullptr) return 0;
    }
    m_workerFrame.u32Rotation = m_workImg.rotation;
    memcpy(m_workerFrame.pu8Plane[0], m_workImg.plane[0], (size_t)bytes);
    // Busy from here on, so a second submission cannot overwrite the copy
    // before the worker has taken it.
    setWorkingStatus(1);
    setAddWork();
    return 0;
}

void CFaceBeautyEngine::fetchWorkerFaces(std::vector<cv::Rect>& dst) {
    pthread_mutex_lock(&m_workerMutex);
    dst.assign(m_vecWorkerFaces.begin(), m_vecWorkerFaces.end());
    m_vecWorkerFaces.clear();
    pthread_mutex_unlock(&m_workerMutex);
}

int CFaceBeautyEngine::pendingWorkerWakeups() {
    int value = 0;
    sem_getvalue(&m_semWork, &value);
    return value;
}
