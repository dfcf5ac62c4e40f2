// Preview-mode detection: region searches around the tracked faces, fed by
// the background worker's full searches.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>

#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {

constexpr int kPreviewMaxFaces = 2;
// A frame without a known face asks the worker on every this many.
constexpr int32_t kRequestEvery = 3;

}  // namespace

int CFaceBeautyEngine::faceDetectPreview(std::vector<cv::Rect>& out) {
    timeval start = timeOfDay();
    const int workW = m_workImg.width;
    const int workH = m_workImg.height;

    // Rectangles of a picture of another size or rotation say nothing about
    // this one: tracking starts afresh.
    if (workW != m_previewTrack.width || workH != m_previewTrack.height ||
        m_workImg.rotation != m_previewTrack.rotation) {
        m_previewTrack.width = workW;
        m_previewTrack.height = workH;
        m_previewTrack.rotation = m_workImg.rotation;
        m_vecPrevFaces.clear();
        for (int j = 0; j < kMaxTrackedFaces; ++j) {
            m_trackedFaces[j] = TrackedFace();
            m_previewTrack.slotTrack[j] = 0;
        }
    }

    if (m_vecPrevFaces.empty()) {
        fetchWorkerFaces(m_vecPrevFaces);
        // A result searched on a copy of another geometry is dropped.  The
        // copy's descriptor is written only on this thread.
        if (m_workerFrame.u32Pitch[0] != workW || m_workerFrame.u32Height != workH ||
            m_workerFrame.u32Rotation != m_workImg.rotation)
            m_vecPrevFaces.clear();
        if (m_vecPrevFaces.empty()) {
            const int32_t empty = m_previewTrack.emptyFrames;
            m_previewTrack.emptyFrames = (int32_t)((uint32_t)empty + 1u);  // wraps, never overflows
            if (empty % kRequestEvery == 0) submitWorkerFrame();
            return 0;
        }
    }
    m_previewTrack.emptyFrames = 0;

    const float factor = m_vecPrevFaces.size() >= 2 ? 1.2f : 2.0f;
    const cv::Rect region = getSearchRegion(m_vecPrevFaces, workW, workH, factor, factor);

    std::vector<cv::Rect> found;
    _tag_utils_IMAGEINFO copy = _tag_utils_IMAGEINFO();
    if (region.width >= 1 && region.height >= 1)
        qrn_utils::mallocImginfo(&copy, region.width, region.width, region.height, QRN_UTILS_FORMAT_GRAY);
    if (copy.pu8Plane[0] != nullptr) {
        for (int y = 0; y < region.height; ++y)
            memcpy(copy.pu8Plane[0] + (size_t)y * region.width,
                   m_workImg.plane[0] + (size_t)(region.y + y) * m_workImg.pitch[0] + region.x, (size_t)region.width);
        cv::Mat img(region.height, region.width, CV_8UC1, copy.pu8Plane[0], (size_t)region.width);
        cv::Size minWindow;
        if (m_vecPrevFaces.size() >= 2) {
            minWindow = cv::Size((int)(region.width / 3.5), (int)(region.height / 3.5));
            // Faces far apart span a region whose third is larger than the
            // faces themselves: never ask for more than 0.8 of the smallest
            // known face, the window a single face gets.
            int smallestW = m_vecPrevFaces[0].width, smallestH = m_vecPrevFaces[0].height;
            for (const cv::Rect& f : m_vecPrevFaces) {
                smallestW = std::min(smallestW, f.width);
                smallestH = std::min(smallestH, f.height);
            }
            minWindow.width = std::min(minWindow.width, std::max(0, (int)(smallestW * 0.8)));
            minWindow.height = std::min(minWindow.height, std::max(0, (int)(smallestH * 0.8)));
        } else
            minWindow = cv::Size((int)(region.width / ((double)factor + 0.5)),
                                 (int)(region.height / ((double)factor + 0.5)));
        {
            std::lock_guard<std::mutex> lock(m_cascadeMutex);
            m_cascade.detectMultiScale(img, found, 1.2, 3, 2, minWindow, cv::Size(0, 0));
        }
        for (cv::Rect& r : found) {
            r.x += region.x;
            r.y += region.y;
        }
    }

    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %lld ms facenum=%d\n", "faceDetectPreview", 708, (void*)this,
             (long long)elapsedMillis(start, end), (int)found.size());
    orderFacesDroppingDoubles(found);
    const int kept = std::min((int)found.size(), kPreviewMaxFaces);
    if (kept > 0) out.assign(found.begin(), found.begin() + kept);
    free(copy.pu8Plane[0]);
    return kept;
}
