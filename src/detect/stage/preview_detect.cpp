// Preview-mode detection: region searches around the tracked faces, fed by
// the background worker's full searches.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>

#include "common/malloc_owner.h"
#include "detect/face_order.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {

constexpr int kPreviewMaxFaces = 2;
// A frame without a known face asks the worker on every this many.
constexpr int32_t kRequestEvery = 3;
// Region searches that miss a known face ask the worker for a full search
// after this many in a row, and then on every kRequestEvery-th.
constexpr int32_t kHeldMissesBeforeRequest = 3;

}  // namespace

void CFaceBeautyEngine::followWorkGeometry() {
    // Rectangles and landmarks of a picture of another size or rotation say
    // nothing about this one: tracking starts afresh, as on a new engine.
    if (m_workImg.width == m_previewTrack.width && m_workImg.height == m_previewTrack.height &&
        m_workImg.rotation == m_previewTrack.rotation)
        return;
    m_previewTrack.width = m_workImg.width;
    m_previewTrack.height = m_workImg.height;
    m_previewTrack.rotation = m_workImg.rotation;
    m_previewTrack.emptyFrames = 0;
    m_vecPrevFaces.clear();
    for (int j = 0; j < kMaxTrackedFaces; ++j) {
        m_trackedFaces[j] = TrackedFace();
        m_previewTrack.slotTrack[j] = 0;
        m_previewTrack.faceInfoTrack[j] = 0;
    }
}

int CFaceBeautyEngine::faceDetectPreview(std::vector<cv::Rect>& out, Status* status) {
    timeval start = timeOfDay();
    if (status != nullptr) *status = Status::kOk;
    const int workW = m_workImg.width;
    const int workH = m_workImg.height;

    followWorkGeometry();

    if (m_vecPrevFaces.empty()) {
        fetchWorkerFaces(m_vecPrevFaces);
        // A result searched on a copy of another geometry is dropped.  The
        // copy's descriptor is written only on this thread.
        if (m_workerFrame.u32Pitch[0] != workW || m_workerFrame.u32Height != workH ||
            m_workerFrame.u32Rotation != m_workImg.rotation)
            m_vecPrevFaces.clear();
        m_previewTrack.heldMisses = 0;
        m_previewTrack.heldSearchAsked = 0;
        if (m_vecPrevFaces.empty()) {
            const int32_t empty = m_previewTrack.emptyFrames;
            m_previewTrack.emptyFrames = (int32_t)((uint32_t)empty + 1u);  // wraps, never overflows
            if (empty % kRequestEvery == 0) submitWorkerFrame();
            return 0;
        }
    }
    m_previewTrack.emptyFrames = 0;
    const size_t known = m_vecPrevFaces.size();
    if (m_previewTrack.heldSearchAsked && getWorkingStatus() == 0) {
        // The full search asked for a held face is done.
        m_previewTrack.heldSearchAsked = 0;
        std::vector<cv::Rect> searched;
        fetchWorkerFaces(searched);
        if (!searched.empty() && m_workerFrame.u32Pitch[0] == workW && m_workerFrame.u32Height == workH &&
            m_workerFrame.u32Rotation == m_workImg.rotation) {
            takeOverHeldSlots(searched);
            m_vecPrevFaces = searched;
        }
    }

    const float factor = m_vecPrevFaces.size() >= 2 ? 1.2f : 2.0f;
    const cv::Rect region = getSearchRegion(m_vecPrevFaces, workW, workH, factor, factor);

    std::vector<cv::Rect> found;
    _tag_utils_IMAGEINFO copy = _tag_utils_IMAGEINFO();
    if (region.width >= 1 && region.height >= 1) {
        qrn_utils::mallocImginfo(&copy, region.width, region.width, region.height, QRN_UTILS_FORMAT_GRAY);
        if (copy.pu8Plane[0] == nullptr) {
            QRN_LOGE("%s %d out of memory: no search around the known faces", "faceDetectPreview", 700);
            if (status != nullptr) *status = Status::kNoMemory;
        }
    }
    // Freed however the search ends.
    const MallocOwner<uint8_t> ownedCopy(copy.pu8Plane[0]);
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
        const Status searched = searchCascade("faceDetectPreview", 704, img, found, 1.2, 3, 2, minWindow);
        if (status != nullptr) *status = searched;
        for (cv::Rect& r : found) {
            r.x += region.x;
            r.y += region.y;
        }
    }

    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %lld ms facenum=%d\n", "faceDetectPreview", 708, (void*)this,
             (long long)elapsedMillis(start, end), (int)found.size());
    orderFacesDroppingDoubles(found);
    if (found.size() < std::min(known, (size_t)kPreviewMaxFaces)) {
        const int32_t misses = ++m_previewTrack.heldMisses;
        if (misses >= kHeldMissesBeforeRequest && (misses - kHeldMissesBeforeRequest) % kRequestEvery == 0 &&
            !m_previewTrack.heldSearchAsked && getWorkingStatus() == 0) {
            submitWorkerFrame();
            // Dropped only when the copy buffer could not be had.
            m_previewTrack.heldSearchAsked = m_workerFrame.pu8Plane[0] != nullptr ? 1 : 0;
        }
        // 3, 4, 5, 3, ...: the count never grows without bound.
        if (misses >= kHeldMissesBeforeRequest + kRequestEvery - 1) m_previewTrack.heldMisses -= kRequestEvery;
    } else {
        m_previewTrack.heldMisses = 0;
    }
    const int kept = std::min((int)found.size(), kPreviewMaxFaces);
    if (kept > 0) out.assign(found.begin(), found.begin() + kept);
    return kept;
}
