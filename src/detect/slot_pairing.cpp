// Detections to tracking slots by overlap.
#include "detect/slot_pairing.h"

#include <algorithm>

namespace {

int64_t areaOf(const cv::Rect& r) { return r.width > 0 && r.height > 0 ? (int64_t)r.width * r.height : 0; }

int64_t intersectionArea(const cv::Rect& a, const cv::Rect& b) {
    // The edges are summed in 64 bits, so x + width cannot overflow; boxes that merely touch share
    // no area.
    const int64_t x0 = std::max<int64_t>(a.x, b.x);
    const int64_t y0 = std::max<int64_t>(a.y, b.y);
    const int64_t x1 = std::min<int64_t>((int64_t)a.x + a.width, (int64_t)b.x + b.width);
    const int64_t y1 = std::min<int64_t>((int64_t)a.y + a.height, (int64_t)b.y + b.height);
    return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

}  // namespace

bool sameTrackedFace(const cv::Rect& slotRect, const cv::Rect& detection) {
    const int64_t smaller = std::min(areaOf(slotRect), areaOf(detection));
    // Boxes of 100 x 100 and 60 x 60 need a shared area of 1800, half of 3600. Without the test
    // for smaller > 0, an empty box would match everything, as 0 >= 0 holds.
    return smaller > 0 && 2 * intersectionArea(slotRect, detection) >= smaller;
}

void pairDetectionsWithSlots(const TrackedFace* slots, const cv::Rect* detections, int nDet, int* slotOfDetection,
                             uint8_t* continuesSlot) {
    nDet = std::min(nDet, kMaxTrackedFaces);
    bool taken[kMaxTrackedFaces] = {};
    for (int i = 0; i < nDet; ++i) {
        int best = -1;
        int64_t bestOverlap = 0;
        for (int j = 0; j < kMaxTrackedFaces; ++j) {
            if (taken[j] || !slots[j].bActive || !sameTrackedFace(slots[j].rc, detections[i])) continue;
            const int64_t overlap = intersectionArea(slots[j].rc, detections[i]);
            // The strict comparison keeps the lower slot on a tie.
            if (best < 0 || overlap > bestOverlap) {
                best = j;
                bestOverlap = overlap;
            }
        }
        slotOfDetection[i] = best;
        continuesSlot[i] = best >= 0 ? 1 : 0;
        if (best >= 0) taken[best] = true;
    }
    // New faces wait for this second pass, so none can take a slot that a later detection
    // continues.
    for (int i = 0; i < nDet; ++i) {
        if (slotOfDetection[i] >= 0) continue;
        int slot = -1;
        for (int j = 0; j < kMaxTrackedFaces && slot < 0; ++j)
            if (!taken[j] && !slots[j].bActive) slot = j;
        // Taking over an active slot leaves continuesSlot at 0, so updateTrackedFaces restarts it
        // at strength 1 with a new track number.
        for (int j = 0; j < kMaxTrackedFaces && slot < 0; ++j)
            if (!taken[j]) slot = j;
        // nDet is at most the number of slots, so one is always left.
        slotOfDetection[i] = slot;
        taken[slot] = true;
    }
}
