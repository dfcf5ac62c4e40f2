// The level of one face in preview mode: scaled by its tracking strength.
#ifndef QRN_RESHAPE_RESHAPE_LEVEL_H
#define QRN_RESHAPE_RESHAPE_LEVEL_H

#include "detect/face_records.h"

// trunc(double(float(level) * float(strength / 10.0)) + 0.5) with the
// strength of tracking slot `slot` (0 for a slot number outside 0..9).
inline int trackedLevel(int level, const TrackedFace* slots, int slot) {
    const int strength = (slot >= 0 && slot < kMaxTrackedFaces) ? slots[slot].strength : 0;
    return (int)((double)((float)level * (float)(strength / 10.0)) + 0.5);
}

#endif
