// Tone curve and blend table of skin lightening, cached per engine.
#ifndef QRN_RETOUCH_LIGHTEN_TABLES_H
#define QRN_RETOUCH_LIGHTEN_TABLES_H

#include <stdint.h>

// Strength codes are multiples of 5, so this key means "never built".
constexpr int32_t kLightenTablesNotBuilt = 1;

struct LightenTables {
    int32_t key = kLightenTablesNotBuilt;  // strength code the tables were built for
    uint8_t curve[256];                    // lightened value of each luma value
    uint8_t blend[256 * 256];              // [y * 256 + m]: luma y under mask value m
};

// The strength code of level L (1..30): 5L, so the lift grows with the
// level from the first step.
inline int32_t lightenStrengthCode(int level) { return 5 * level; }

// The blend of luma y towards its curve value c under mask m (0..255):
// (m*c + (255 - m)*y + 127) / 255, the weighted sum divided by 255 and
// rounded to nearest (the sum is never negative and 255 is odd, so there is
// no tie).  Mask 0 gives y, mask 255 gives c, both exactly.
inline uint8_t lightenBlend(int y, int c, int m) { return (uint8_t)((m * c + (255 - m) * y + 127) / 255); }

// Builds the curve and the blend table of level L (1..30) and sets the key.
void buildLightenTables(LightenTables& tables, int level);

// Rebuilds the tables only when they were built for another strength code
// (or never); returns true when it rebuilt them.
bool ensureLightenTables(LightenTables& tables, int level);

#endif
