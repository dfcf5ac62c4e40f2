// The retouching level of a preview frame, faded with the first tracked face.
#ifndef QRN_RETOUCH_RETOUCH_LEVEL_H
#define QRN_RETOUCH_RETOUCH_LEVEL_H

// level scaled by strength / 10 (strength 0..10): k in single precision,
// the product in single precision, rounded half up.
inline int previewScaledLevel(int level, int strength) {
    const float k = (float)(strength / 10.0);
    return (int)((double)((float)level * k) + 0.5);
}

#endif
