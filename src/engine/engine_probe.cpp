/*
 * Turns a handle back into its engine and lets a caller read, fill or drop the engine's skin mask;
 * reading hands out the engine's own buffer, not a copy.
 */
#include "engine/engine_probe.h"

#include <stdlib.h>
#include <string.h>

CFaceBeautyEngine* engineOfHandle(void* handle) { return static_cast<CFaceBeautyEngine*>(handle); }

EngineProbe::SkinMask EngineProbe::skinMask() const {
    const SkinMaskState& state = m_engine.m_skinMask;
    return SkinMask{m_engine.m_pSkinMask, state.rows, state.cols, state.valid};
}

bool EngineProbe::setSkinMask(int rows, int cols, uint8_t value) {
    // Cleared before the size changes, so a failed prepareSkinMask cannot leave the old mask
    // marked valid under new dimensions.
    m_engine.m_skinMask.valid = false;
    m_engine.m_skinMask.rows = rows;
    m_engine.m_skinMask.cols = cols;
    const int n = rows * cols;
    if (!m_engine.prepareSkinMask(n)) return false;
    if (n > 0) memset(m_engine.m_pSkinMask, value, (size_t)n);
    m_engine.m_skinMask.valid = true;
    return true;
}

void EngineProbe::invalidateSkinMask(bool releaseBuffer) {
    m_engine.m_skinMask.valid = false;
    if (!releaseBuffer) return;
    free(m_engine.m_pSkinMask);
    m_engine.m_pSkinMask = nullptr;
    m_engine.m_nSkinMaskCapacity = 0;
}
