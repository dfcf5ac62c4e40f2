// The logarithmic tone curve of skin lightening.
#include "retouch/lighten_tables.h"

#include <math.h>

// Scales each luma value's distance to a logarithmic curve by the level, and stores the strength
// code that lets later calls skip the rebuild.
void buildLightenTables(LightenTables& tables, int level) {
    const int32_t q = lightenStrengthCode(level);
    const int32_t h = q * 256 / 50;
    for (int i = 0; i < 256; ++i) {
        int32_t x = 0;
        if (i >= 8) {
            const float t = (float)(i - 7) * 1.2f / 248.0f + 1.0f;
            x = (int32_t)(logf(t) / 0.7884574f * 255.0f);
        }
        // h is in 1/256: level 10 gives 256, the full offset; level 30 gives 768, triple, so i = 7
        // reaches -14 and needs the clamp.
        const int32_t v = ((x - i) * h) >> 8;
        int32_t c = i + v;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        tables.curve[i] = (uint8_t)c;
    }
    tables.key = q;
}

bool ensureLightenTables(LightenTables& tables, int level) {
    if (tables.key == lightenStrengthCode(level)) return false;
    buildLightenTables(tables, level);
    return true;
}
