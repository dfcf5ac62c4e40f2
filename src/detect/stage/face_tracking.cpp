// The tracking update of every frame (detections to slots, the blend of a
// continued face, holds and fades) and the strengths the stages read.
#include <stdlib.h>

#include <algorithm>

#include "detect/face_records.h"
#include "detect/slot_pairing.h"
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::updateTrackedFaces(const std::vector<cv::Rect>& detections) {
    const int nDet = (int)std::min(detections.size(), (size_t)kMaxTrackedFaces);
    if (m_nMode == FB_MODE_CAPTURE) {
        m_vecFaces.assign(detections.begin(), detections.begin() + nDet);
        m_vecPrevFaces.clear();
        for (int k = 0; k < nDet; ++k) {
            TrackedFace& slot = m_trackedFaces[k];
            slot.bActive = 1;
            slot.holdFrames = kHoldFrames;
            slot.strength = kFullStrength;
            slot.rc = detections[k];
        }
        return 0;
    }

    // Each detection goes to the slot that holds its face (by overlap), so a
    // slot keeps its own face when another one leaves or comes.
    int slotOfDetection[kMaxTrackedFaces];
    uint8_t continuesSlot[kMaxTrackedFaces];
    pairDetectionsWithSlots(m_trackedFaces, detections.data(), nDet, slotOfDetection, continuesSlot);
    int detectionOfSlot[kMaxTrackedFaces];
    for (int j = 0; j < kMaxTrackedFaces; ++j) detectionOfSlot[j] = -1;
    for (int i = 0; i < nDet; ++i) detectionOfSlot[slotOfDetection[i]] = i;

    const double minSide = std::min(m_workImg.width, m_workImg.height);
    int nActive = 0;
    for (int j = 0; j < kMaxTrackedFaces; ++j) {
        TrackedFace& slot = m_trackedFaces[j];
        const int i = detectionOfSlot[j];
        if (i >= 0) {
            const cv::Rect& det = detections[i];
            if (continuesSlot[i]) {
                cv::Rect blended((slot.rc.x + 4 * det.x) / 5, (slot.rc.y + 4 * det.y) / 5,
                                 (slot.rc.width + 4 * det.width) / 5, (slot.rc.height + 4 * det.height) / 5);
                double r = minSide > 0 ? blended.width / minSide : 0.0;
                int limXY, limWH;
                if (r > 0.6) {
                    limXY = 7;
                    limWH = 13;
                } else if (r > 0.5) {
                    limXY = 5;
                    limWH = 9;
                } else {
                    limXY = 3;
                    limWH = 5;
                }
                bool jump = std::abs(det.x - blended.x) > limXY || std::abs(det.y - blended.y) > limXY ||
                            std::abs(det.width - blended.width) > limWH ||
                            std::abs(det.height - blended.height) > limWH;
                slot.rc = jump ? det : blended;
                // Replaced by the detection: its landmarks start afresh.
                if (jump) m_previewTrack.slotTrack[j] = ++m_previewTrack.lastTrack;
                slot.holdFrames = kHoldFrames;
                slot.strength = std::min(slot.strength + 1, kFullStrength);
            } else {
                // A new face, in a free slot (or, with every slot held, in
                // one whose face was not seen this frame).
                slot.bActive = 1;
                slot.holdFrames = kHoldFrames;
                slot.rc = det;
                slot.strength = 1;
                m_previewTrack.slotTrack[j] = ++m_previewTrack.lastTrack;
            }
        } else if (slot.bActive) {
            slot.holdFrames = std::max(slot.holdFrames - 1, 0);
            if (slot.holdFrames >= 1) {
                slot.strength = std::min(slot.strength + 1, kFullStrength);
            } else {
                slot.strength -= 1;
                if (slot.strength <= 0) {
                    slot.strength = 0;
                    slot.bActive = 0;
                    m_previewTrack.slotTrack[j] = 0;
                }
            }
        } else {
            slot.strength = 0;
        }
        if (slot.bActive) m_activeIndex[nActive++] = j;
    }
    m_vecFaces.clear();
    for (int i = 0; i < nActive; ++i) m_vecFaces.push_back(m_trackedFaces[m_activeIndex[i]].rc);
    return 0;
}

void CFaceBeautyEngine::takeOverHeldSlots(const std::vector<cv::Rect>& found) {
    const int n = (int)std::min(found.size(), (size_t)kMaxTrackedFaces);
    bool held[kMaxTrackedFaces] = {};  // found face k: a slot holds it
    for (int k = 0; k < n; ++k)
        for (const TrackedFace& slot : m_trackedFaces)
            held[k] = held[k] || (slot.bActive && sameTrackedFace(slot.rc, found[k]));
    for (int j = 0; j < kMaxTrackedFaces; ++j) {
        TrackedFace& slot = m_trackedFaces[j];
        // Only a slot that the last frame did not see.
        if (!slot.bActive || slot.holdFrames >= kHoldFrames) continue;
        bool seen = false;
        for (int k = 0; k < n && !seen; ++k) seen = sameTrackedFace(slot.rc, found[k]);
        if (seen) continue;
        for (int k = 0; k < n; ++k) {
            if (held[k]) continue;
            held[k] = true;
            slot.rc = found[k];
            m_previewTrack.slotTrack[j] = ++m_previewTrack.lastTrack;
            break;
        }
    }
}

int CFaceBeautyEngine::faceTrackStrength(int i) const {
    if (m_nMode == FB_MODE_CAPTURE) return kFullStrength;
    if (i < 0 || i >= kMaxTrackedFaces) return 0;
    const int slot = m_activeIndex[i];
    return slot >= 0 && slot < kMaxTrackedFaces ? m_trackedFaces[slot].strength : 0;
}

int CFaceBeautyEngine::retouchTrackStrength() const {
    if (m_nMode == FB_MODE_CAPTURE) return kFullStrength;
    // The slots keep their own faces, so no one slot stands for the frame:
    // the retouching follows the strongest tracked face.
    int strength = 0;
    for (const TrackedFace& slot : m_trackedFaces)
        if (slot.bActive) strength = std::max(strength, slot.strength);
    return strength;
}
