// Full cascade search of the working image, and faces supplied by the caller.
#include <algorithm>
#include <opencv2/core.hpp>

#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {

constexpr int kCaptureMaxFaces = 2;
// Caller coordinates beyond this magnitude cannot describe a face on a frame
// (sides are at most 32767) and would overflow once scaled.
constexpr int64_t kCallerCoordLimit = 1 << 20;

bool coordInRange(int64_t v) { return v >= -kCallerCoordLimit && v <= kCallerCoordLimit; }

}  // namespace

int CFaceBeautyEngine::faceDetectV2(std::vector<cv::Rect>& out) {
    timeval start = timeOfDay();
    if (m_workImg.plane[0] == nullptr || m_workImg.height < 1) return 0;
    // The Mat wraps the plane without a copy and takes the width as row step, so the rows must lie
    // back to back.
    cv::Mat img(m_workImg.height, m_workImg.width, CV_8UC1, m_workImg.plane[0], (size_t)m_workImg.width);
    int minSide = std::min(img.cols, img.rows);
    // The smallest face searched for is a fifteenth of the shorter side, rounded down: 250 gives
    // 16.
    int s = (int)(minSide / 15.0);
    std::vector<cv::Rect> found;
    {
        // The background worker searches with the same classifier object, so the two searches must
        // take turns.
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
    int rot = (360 - frame->rotation) % 360;
    if (rot < 0) rot += 360;
    const int frameW = frame->pitch[0];
    const int frameH = frame->height;
    const int workW = m_workImg.width;
    const int workH = m_workImg.height;

    std::vector<cv::Rect> converted;
    converted.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        const SFaceRect& f = list->faces[i];
        int64_t x1 = (int64_t)f.x + f.width;
        int64_t y1 = (int64_t)f.y + f.height;
        if (f.width <= 0 || f.height <= 0 || !coordInRange(f.x) || !coordInRange(f.y) || !coordInRange(x1) ||
            !coordInRange(y1))
            continue;
        int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        mapRotatedPoint(workW, workH, frameW, frameH, rot, f.x, f.y, &X0, &Y0);
        mapRotatedPoint(workW, workH, frameW, frameH, rot, (int)x1, (int)y1, &X1, &Y1);
        // Keep the list convention (X0, Y0 is the mapped first corner), then
        // clip to the working image so no later stage leaves the frame.
        int left = std::max(X0, 0);
        int top = std::max(Y0, 0);
        int right = std::min(X0 + std::abs(X1 - X0), workW);
        int bottom = std::min(Y0 + std::abs(Y1 - Y0), workH);
        if (right <= left || bottom <= top) continue;
        converted.emplace_back(left, top, right - left, bottom - top);
    }
    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %lld ms facenum=%d\n", "faceDetectV2FromFaceList", 806, (void*)this,
             (long long)elapsedMillis(start, end), (int)converted.size());
    int kept = std::min((int)converted.size(), kMaxTrackedFaces);
    if (kept > 0) out.assign(converted.begin(), converted.begin() + kept);
    return kept;
}
