// Full cascade search of the working image, and faces supplied by the caller.
#include <algorithm>
#include <opencv2/core.hpp>

#include "detect/face_list_mapping.h"
#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {

constexpr int kCaptureMaxFaces = 2;

}  // namespace

int CFaceBeautyEngine::faceDetectV2(std::vector<cv::Rect>& out) {
    timeval start = timeOfDay();
    if (m_workImg.plane[0] == nullptr || m_workImg.height < 1) return 0;
    cv::Mat img(m_workImg.height, m_workImg.width, CV_8UC1, m_workImg.plane[0], (size_t)m_workImg.width);
    int minSide = std::min(img.cols, img.rows);
    int s = (int)(minSide / 15.0);
    std::vector<cv::Rect> found;
    {
        std::lock_guard<std::mutex> lock(m_cascadeMutex);
        m_cascade.detectMultiScale(img, found, 1.2, 3, 0, cv::Size(s, s), cv::Size(0, 0));
    }
    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %lld ms facenum=%d\n", "faceDetectV2", 735, (void*)this,
             (long long)elapsedMillis(start, end), (int)found.size());
    // The classifier's order changes with its threads' timing; the two
    // largest faces are the ones kept, a second box of one face dropped.
    orderFacesDroppingDoubles(found);
    int kept = std::min((int)found.size(), kCaptureMaxFaces);
    if (!found.empty()) out.assign(found.begin(), found.begin() + kept);
    return kept;
}

int CFaceBeautyEngine::faceDetectV2FromFaceList(const FbImage* frame, std::vector<cv::Rect>& out,
                                                const SFaceList* list) {
    timeval start = timeOfDay();
    int count = list->count < 0 ? 0 : std::min(list->count, (int32_t)QRN_FACELIST_CAPACITY);
    const FaceListGeometry geometry{frame->width, frame->height, m_workImg.width, m_workImg.height,
                                    frame->rotation};
    std::vector<cv::Rect> converted;
    converted.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        cv::Rect r;
        if (workRectOfFaceListEntry(geometry, list->faces[i], &r)) converted.push_back(r);
    }
    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %lld ms facenum=%d\n", "faceDetectV2FromFaceList", 806, (void*)this,
             (long long)elapsedMillis(start, end), (int)converted.size());
    int kept = std::min((int)converted.size(), kMaxTrackedFaces);
    if (kept > 0) out.assign(converted.begin(), converted.begin() + kept);
    return kept;
}
