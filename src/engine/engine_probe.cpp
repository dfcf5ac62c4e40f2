#include "engine/engine_probe.h"

#include <stdlib.h>
#include <string.h>

CFaceBeautyEngine* engineOfHandle(void* handle) { return static_cast<CFaceBeautyEngine*>(handle); }

EngineProbe::SkinMask EngineProbe::skinMask() const {
    return SkinMask{m_engine.m_pSkinMask, m_engine.m_nSkinMaskRows, m_engine.m_nSkinMaskCols,
                    m_engine.m_bSkinMaskValid != 0};
}

bool EngineProbe::setSkinMask(int rows, int cols, uint8_t value) {
    m_engine.m_bSkinMaskValid = 0;
    m_engine.m_nSkinMaskRows = rows;
    m_engine.m_nSkinMaskCols = cols;
    const int n = rows * cols;
    if (!m_engine.prepareSkinMask(n)) return false;
    if (n > 0) memset(m_engine.m_pSkinMask, value, (size_t)n);
    m_engine.m_bSkinMaskValid = 1;
    return true;
}

void EngineProbe::invalidateSkinMask(bool releaseBuffer) {
    m_engine.m_bSkinMaskValid = 0;
    if (!releaseBuffer) return;
    free(m_engine.m_pSkinMask);
    m_engine.m_pSkinMask = nullptr;
    m_engine.m_nSkinMaskCapacity = 0;
}
