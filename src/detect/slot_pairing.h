// Which tracking slot each of a frame's detections goes to: a slot keeps its
// own face, whatever the face's place in the detection list.
#ifndef QRN_DETECT_SLOT_PAIRING_H
#define QRN_DETECT_SLOT_PAIRING_H

#include <stdint.h>

#include <opencv2/core/types.hpp>

#include "detect/face_records.h"

// A detection and a slot's rectangle hold the same face when at least half
// of the smaller of the two lies inside the other.
bool sameTrackedFace(const cv::Rect& slotRect, const cv::Rect& detection);

// Pairs detections[0..nDet) (nDet at most kMaxTrackedFaces) with the
// kMaxTrackedFaces slots, in the detections' order: each goes to the active
// slot not yet taken that it overlaps most (by intersection area; the lower
// slot on a tie) among those holding the same face.  A detection without
// such a slot takes the lowest free slot not yet taken, or, with none free,
// the lowest active one not taken.  slotOfDetection[i] receives detection
// i's slot and continuesSlot[i] 1 when that slot held this face already (0:
// the slot takes the detection as a new face).
void pairDetectionsWithSlots(const TrackedFace* slots, const cv::Rect* detections, int nDet, int* slotOfDetection,
                             uint8_t* continuesSlot);

#endif
