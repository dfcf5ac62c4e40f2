// Slices of skin lightening on the engine's second parallel runner.
#include "retouch/skin_light_worker.h"

#include "engine/engine_log.h"

void lightenBytes(uint8_t* luma, const uint8_t* mask, const uint8_t* table, int64_t count) {
    for (int64_t p = 0; p < count; ++p) luma[p] = table[(luma[p] << 8) | mask[p]];
}

void* multithreadEngineSkinLight(CQRNParallelParam* param, void* task) {
    const SkinLightTask* t = static_cast<const SkinLightTask*>(task);
    if (t->type != 1) {
        __android_log_print(ANDROID_LOG_ERROR, QRN_UTILS_LOG_TAG, "%s %d unknow type =%d %s",
                            "multithreadEngineSkinLight", 451, t->type, "src/skin_light");
        return nullptr;
    }
    int start = 0, end = 0;
    getThreadStartAndEndLine(param->count, param->index, t->luma.height, start, end, 2);
    if (end <= start) return nullptr;
    for (int y = start; y < end; ++y) lightenBytes(t->luma.row(y), t->mask.row(y), t->table, t->luma.width);
    return nullptr;
}
