// Tracking update, search region and the working-image <-> frame mapping.
#include "detect/face_records.h"

#include <stdlib.h>

#include <algorithm>

#include "detect/slot_pairing.h"
#include "engine/face_beauty_engine.h"

namespace {

// float -> pixel: widened to double and rounded to the nearest integer,
// halves away from zero, so that a point and its mirror image round alike
// (adding 0.5 and truncating toward zero would round -2.7 to -2).
inline int roundHalfAway(float v) {
    const double d = (double)v;
    return d >= 0.0 ? (int)(d + 0.5) : -(int)(0.5 - d);
}

}  // namespace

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

int scaleLevelByStrength(int level, int strength) {
    const float k = (float)(strength / 10.0);
    return (int)((double)((float)level * k) + 0.5);
}

cv::Rect getSearchRegion(const std::vector<cv::Rect>& faces, int width, int height, float factorX,
                         float factorY) {
    if (faces.empty()) return cv::Rect(0, 0, width, height);
    int minX = width, minY = height, maxX = 0, maxY = 0;
    for (const cv::Rect& f : faces) {
        minX = std::min(minX, f.x);
        minY = std::min(minY, f.y);
        maxX = std::max(maxX, f.x + f.width);
        maxY = std::max(maxY, f.y + f.height);
    }
    int hx = (maxX - minX) / 2;
    int hy = (maxY - minY) / 2;
    int cx = minX + hx;
    int cy = minY + hy;
    int ex = (int)(factorX * (float)hx);
    int ey = (int)(factorY * (float)hy);
    int x0 = cx - ex, y0 = cy - ey, x1 = cx + ex, y1 = cy + ey;
    if (x0 > 0 && (x0 & 1)) x0 -= 1;
    if (y0 > 0 && (y0 & 1)) y0 -= 1;
    if (x1 > 0 && (x1 & 1)) x1 += 1;
    if (y1 > 0 && (y1 & 1)) y1 += 1;
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

void mapRotatedPoint(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int rot, int x, int y,
                    int* outX, int* outY) {
    float sx, sy;
    if (rot == 0 || rot == 180) {
        sx = (float)dstWidth / (float)srcWidth;
        sy = (float)dstHeight / (float)srcHeight;
    } else if (rot == 90 || rot == 270) {
        sx = (float)dstWidth / (float)srcHeight;
        sy = (float)dstHeight / (float)srcWidth;
    } else {
        return;
    }
    float X, Y;
    switch (rot) {
        case 0:
            X = sx * (float)x;
            Y = sy * (float)y;
            break;
        case 90:
            X = sx * (float)y;
            Y = sy * (float)(srcWidth - x);
            break;
        case 180:
            X = (float)dstWidth - sx * (float)x;
            Y = (float)dstHeight - sy * (float)y;
            break;
        default:  // 270
            X = sx * (float)(srcHeight - y);
            Y = sy * (float)x;
            break;
    }
    *outX = roundHalfAway(X);
    *outY = roundHalfAway(Y);
    }

Status mapFaceInfoToFrame(const FbImage* frame, const FbImage* work, FaceInfo* faceInfos, int n) {
    if (frame == nullptr || work == nullptr || faceInfos == nullptr) return Status::kBadArgument;
    const int dw = frame->width, dh = frame->height;
    const int sw = work->width, sh = work->height;
    const int rot = frame->rotation;
    for (int i = 0; i < n; ++i) {
        FaceInfo& f = faceInfos[i];
        f.bLandmarksValid = 1;
        int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        mapRotatedPoint(dw, dh, sw, sh, rot, f.rcWork.x, f.rcWork.y, &X0, &Y0);
        mapRotatedPoint(dw, dh, sw, sh, rot, f.rcWork.x + f.rcWork.width, f.rcWork.y + f.rcWork.height, &X1, &Y1);
        f.rcFrame = cv::Rect(std::min(X0, X1), std::min(Y0, Y1), std::abs(X1 - X0), std::abs(Y1 - Y0));
        for (int k = 0; k < kLandmarkPoints; ++k) {
            mapRotatedPoint(dw, dh, sw, sh, rot, f.ptWork.pt[2 * k], f.ptWork.pt[2 * k + 1], &f.ptFrame.pt[2 * k],
                            &f.ptFrame.pt[2 * k + 1]);
        }
    }
    return Status::kOk;
}
