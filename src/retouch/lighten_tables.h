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

// The strength code of level L (1..30): 5L above 4, else 5L - 20.
inline int32_t lightenStrengthCode(int level) { return level > 4 ? 5 * level : 5 * level - 20; }

// Builds the curve and the blend table of level L (1..30) and sets the key.
void buildLightenTables(LightenTables& tables, int level);

// Rebuilds the tables only when they were built for another strength code
// (or never); returns true when it rebuilt them.
bool ensureLightenTables(LightenTables& tables, int level);

#endif
