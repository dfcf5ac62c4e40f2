// Tone curve of skin lightening, cached per engine.
#ifndef QRN_RETOUCH_LIGHTEN_TABLES_H
#define QRN_RETOUCH_LIGHTEN_TABLES_H

#include <stdint.h>

// Strength codes are multiples of 5, so this key means "never built".
constexpr int32_t kLightenTablesNotBuilt = 1;

struct LightenTables {
    int32_t key = kLightenTablesNotBuilt;  // strength code the tables were built for
    uint8_t curve[256];                    // lightened value of each luma value
};

// The strength code of level L (1..30): 5L, so the lift grows with the
// level from the first step.
inline int32_t lightenStrengthCode(int level) { return 5 * level; }

// Builds the curve of level L (1..30) and sets the key; the retouching pass
// blends each pixel towards it under the mask (lightenBlendArith,
// retouch/retouch_pass.h).
void buildLightenTables(LightenTables& tables, int level);

// Rebuilds the curve only when they were built for another strength code
// (or never); returns true when it rebuilt them.
bool ensureLightenTables(LightenTables& tables, int level);

#endif
