// Slices of skin lightening on the engine's second parallel runner.
#include "retouch/skin_light_worker.h"

#include "image/qrn_log.h"

// Replaces each luma byte by a table entry chosen by its old value and the mask byte at the same
// position. No pixel depends on a neighbour, so slices with separate rows can share the planes,
// but a second run over a row would lighten it again.
void lightenRows(const ConstPlaneView& mask, const PlaneView& luma, const uint8_t* table, int rowBegin, int rowEnd) {
    const int32_t width = luma.width;  // a local: the byte stores below may alias the view
    for (int y = rowBegin; y < rowEnd; ++y) {
        const uint8_t* m = mask.row(y);
        uint8_t* l = luma.row(y);
        // Luma 100 under mask 255 reads entry 100 * 256 + 255 = 25855; the largest index is 65535.
        for (int32_t x = 0; x < width; ++x) l[x] = table[(l[x] << 8) | m[x]];
    }
}

void* multithreadEngineSkinLight(CQRNParallelParam* param, void* task) {
    const SkinLightTask* t = static_cast<const SkinLightTask*>(task);
    if (t->type != 1) {
        QRN_LOG_AT(ANDROID_LOG_ERROR, QRN_UTILS_LOG_TAG, "%s %d unknow type =%d %s", "multithreadEngineSkinLight", 451,
                   t->type, "src/skin_light");
        return nullptr;
    }
    int start = 0, end = 0;
    // Rows are divided by the luma height alone, so the mask needs at least as many.
    getThreadStartAndEndLine(param->count, param->index, t->luma.height, start, end, 2);
    if (end <= start) return nullptr;
    lightenRows(t->mask, t->luma, t->table, start, end);
    return nullptr;
}
