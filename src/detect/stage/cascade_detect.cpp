// Full cascade search of the working image, and faces supplied by the caller.
#include <algorithm>
#include <exception>
#include <opencv2/core.hpp>

#include "detect/face_list_mapping.h"
#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {

constexpr int kCaptureMaxFaces = 2;

}  // namespace

size_t cascadeCandidateBound(cv::Size image, cv::Size window, double scaleFactor, cv::Size minSize) {
    if (window.width < 1 || window.height < 1 || scaleFactor <= 1.0) return 0;
    size_t bound = 0;
    // The classifier's scales, 1, scaleFactor, scaleFactor^2 ..., as long as
    // the scaled window fits the image; at each it tries a window at most at
    // every position of the image shrunk by the scale (rounded, plus one row
    // and column) where the unscaled window fits.
    double factor = 1.0;
    while (true) {
        const int w = cvRound(window.width * factor), h = cvRound(window.height * factor);
        if (w > image.width || h > image.height) break;
        if (w >= minSize.width && h >= minSize.height) {
            const int64_t cols = (int64_t)cvRound(image.width / factor) + 2 - window.width;
            const int64_t rows = (int64_t)cvRound(image.height / factor) + 2 - window.height;
            if (cols > 0 && rows > 0) bound += (size_t)(cols * rows);
        }
        factor *= scaleFactor;
    }
    return bound;
}

Status CFaceBeautyEngine::searchCascade(const char* caller, int line, const cv::Mat& img,
                                        std::vector<cv::Rect>& found, double scaleFactor, int minNeighbours,
                                        int flags, cv::Size minSize) {
    found.clear();
    std::lock_guard<std::mutex> lock(m_cascadeMutex);
    if (m_cascade.empty()) {
        // Dropped after a failed search: loaded again from the kept path,
        // as Init loaded it.
        bool loaded = false;
        try {
            loaded = m_cascade.load(m_szModelPath);
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded) {
            m_cascade = cv::CascadeClassifier();
            QRN_LOGE("%s %d loading the cascade again failed: no face search", caller, line);
            return Status::kLoadFailed;
        }
    }
    try {
        // The classifier's threads add each candidate to found under a lock
        // of the classifier's own; a candidate that could not be added (the
        // vector growing when memory runs out) would leave that lock held
        // and every thread of the search, and of every later one, waiting
        // for it.  found holds room for every window the search can try, so
        // it never grows there.
        found.reserve(cascadeCandidateBound(img.size(), m_cascade.getOriginalWindowSize(), scaleFactor, minSize));
        m_cascade.detectMultiScale(img, found, scaleFactor, minNeighbours, flags, minSize, cv::Size(0, 0));
        return Status::kOk;
    } catch (const std::exception& e) {
        QRN_LOGE("%s %d search failed, no face: %s", caller, line, e.what());
    } catch (...) {
        QRN_LOGE("%s %d search failed, no face: unknown error", caller, line);
    }
    found.clear();
    // A search that stopped part way may leave the classifier's working
    // state (its scales, its feature tables) half made: it is dropped, and
    // the next search loads it afresh.
    m_cascade = cv::CascadeClassifier();
    return Status::kRunFailed;
}

int CFaceBeautyEngine::faceDetectV2(std::vector<cv::Rect>& out, Status* status) {
    timeval start = timeOfDay();
    if (status != nullptr) *status = Status::kOk;
    if (m_workImg.plane[0] == nullptr || m_workImg.height < 1) return 0;
    cv::Mat img(m_workImg.height, m_workImg.width, CV_8UC1, m_workImg.plane[0], (size_t)m_workImg.width);
    int minSide = std::min(img.cols, img.rows);
    int s = (int)(minSide / 15.0);
    std::vector<cv::Rect> found;
    const Status searched = searchCascade("faceDetectV2", 730, img, found, 1.2, 3, 0, cv::Size(s, s));
    if (status != nullptr) *status = searched;
    if (!ok(searched)) return 0;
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
