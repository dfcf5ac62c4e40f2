// The per-frame drivers: working image, faces, landmarks, mask and effects,
// in a fixed order on the calling thread.
#include <stdlib.h>

#include <algorithm>

#include "detect/face_list_mapping.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"

namespace {
WindowedStatistics g_pipelineMicroseconds;  // microseconds, windows of 61 calls
}

Status CFaceBeautyEngine::Process(FbImage* frame, const SFaceList* list) {
    if (frame == nullptr) {
        QRN_LOGE("%s %d param is NULL", "Process", 1361);
        return Status::kBadArgument;
    }
    if (m_nMode == FB_MODE_PREVIEW && !workerStarted()) return Status::kOk;
    timeval start = timeOfDay();

    if (m_nMode == FB_MODE_CAPTURE) {
        const char* tag = "fbcapture";
        QRN_LOGE("%s u32SmoothLevel = %d", tag, (int)m_stStrength.u32SmoothLevel);
        QRN_LOGE("%s u32LightenLevel = %d", tag, (int)m_stStrength.u32LightenLevel);
        QRN_LOGE("%s u32EnlargeEyeLevel = %d", tag, (int)m_stStrength.u32EnlargeEyeLevel);
        QRN_LOGE("%s u32SlendLevel = %d", tag, (int)m_stStrength.u32SlendLevel);
    }

    // Stage results are not examined, except a failure that changed what the
    // frame gets (a parallel run that failed, memory that ran out, a search
    // that failed): the stage logs one line and the frame call answers
    // kRunFailed (the frame may hold part of the effects).
    Status rc = Status::kOk;
    auto note = [&rc](Status stage) {
        if (stage == Status::kNoMemory || stage == Status::kRunFailed || stage == Status::kLoadFailed)
            rc = Status::kRunFailed;
    };
    note(beginFrame(frame));
    // Without a working image this frame gets no detection and no effect.
    if (m_workImg.plane[0] != nullptr) {
        std::vector<cv::Rect> detections;
        // The caller's faces are tracked too: a new geometry starts afresh
        // on both paths (the engine's search does it itself).
        if (m_nMode == FB_MODE_PREVIEW) followWorkGeometry();
        Status detected = Status::kOk;
        if (list != nullptr) {
            faceDetectV2FromFaceList(frame, detections, list);
        } else if (m_nMode == FB_MODE_CAPTURE) {
            faceDetectV2(detections, &detected);
        } else {
            faceDetectPreview(detections, &detected);
        }
        note(detected);
        updateTrackedFaces(detections);
        m_vecPrevFaces = m_vecFaces;

        const int n = (int)std::min(m_vecFaces.size(), (size_t)kMaxTrackedFaces);
        if (n >= 1) {
            // Stills are independent pictures: only a preview stream blends a
            // face's landmarks with the previous frame's.
            if (m_stStrength.u32EnlargeEyeLevel != 0 || m_stStrength.u32SlendLevel != 0)
                fitFaceLandmarks(frame, n, m_nMode != FB_MODE_CAPTURE);
            else
                forgetLandmarkTracks();
            if (m_stStrength.u32LightenLevel != 0 || m_stStrength.u32SmoothLevel != 0) note(skinDetect(frame));
            note(eyesLarger());
            facesSlender();
            note(retouchSkin(true, true));
        } else {
            forgetLandmarkTracks();
        }
    }

    const int64_t elapsed = elapsedMicros(start, timeOfDay());
    WindowedStatistics::Sample s = g_pipelineMicroseconds.add(elapsed, 60);
    QRN_LOGE("%s %d facebeaury use time %d ms average=%d", "Process", 1448, (int)(elapsed / 1000),
             (int)((s.total / 1000) / s.count));
    freeWorkImage();
    return rc;
}

Status CFaceBeautyEngine::getFacelist(FbImage* frame, SFaceList* list) {
    if (frame == nullptr || list == nullptr) return Status::kBadArgument;
    const Status prepared = beginFrame(frame);
    std::vector<cv::Rect> detections;
    Status detected = Status::kOk;
    int count = faceDetectV2(detections, &detected);
    list->count = count;
    const FaceListGeometry geometry{frame->width, frame->height, m_workImg.width, m_workImg.height,
                                    frame->rotation};
    for (int i = 0; i < count; ++i) list->faces[i] = faceListEntryOfWorkRect(geometry, detections[i]);
    freeWorkImage();
    // No working image or no search for want of memory (logged): the list
    // says no face, the call answers a failure.
    if (prepared == Status::kNoMemory || !ok(detected)) return Status::kRunFailed;
    return Status::kOk;
}

void CFaceBeautyEngine::bindFrame(FbImage* frame) {
    m_pFrame = frame;
    m_frameView = frameViewOf(*frame);
}

Status CFaceBeautyEngine::beginFrame(FbImage* frame) {
    bindFrame(frame);
    return setSmallImg(frame);
}

void CFaceBeautyEngine::fitFaceLandmarks(FbImage* frame, int n, bool blendWithPrevious) {
    const ConstPlaneView workView = lumaViewOf(m_workImg);
    for (int i = 0; i < kMaxTrackedFaces; ++i) {
        int32_t track = 0;
        if (i < n) {
            m_faceInfo[i].rcWork = m_vecFaces[i];
            if (blendWithPrevious) track = m_previewTrack.slotTrack[m_activeIndex[i]];
            // A record is blended only with the fit of the same track in the
            // previous frame; a newly taken slot, a rectangle replaced by the
            // detection or a record that held another slot starts afresh.
            if (track == 0 || m_previewTrack.faceInfoTrack[i] != track) m_faceInfo[i].bLandmarksValid = 0;
        }
        m_previewTrack.faceInfoTrack[i] = track;
    }
    for (int i = 0; i < n; ++i) {
        LandmarkShape fit;
        if (fitLandmarks(workView, m_faceInfo[i].rcWork, &fit, m_landmarkModel) == 0)
            storeLandmarkFit(m_faceInfo[i], fit);
    }
    mapFaceInfoToFrame(frame, &m_workImg, m_faceInfo, n);
}

void CFaceBeautyEngine::forgetLandmarkTracks() {
    for (int32_t& track : m_previewTrack.faceInfoTrack) track = 0;
}

int CFaceBeautyEngine::detectLandmarks(FbImage* frame) {
    beginFrame(frame);
    std::vector<cv::Rect> detections;
    int n = faceDetectV2(detections);
    if (n >= 1) {
        m_vecFaces = detections;
        fitFaceLandmarks(frame, n, false);  // a mask is made from this frame alone
    }
    return n;
}

int CFaceBeautyEngine::getFaceMask(FbImage* frame, FbImage* mask) {
    if (frame == nullptr || mask == nullptr) return 0;
    int n = detectLandmarks(frame);
    // A mask that could not be built (out of memory) was not written: no
    // face, so that the caller never takes the unwritten buffer for a mask.
    if (n >= 1 && !ok(skinDetect2(frame, mask))) n = 0;
    freeWorkImage();
    return n;
}
