// Face slimming stage: both cheeks of every face of the frame.
#include <algorithm>

#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "detect/face_records.h"
#include "reshape/slim_warp.h"

void CFaceBeautyEngine::facesSlender() {
    const timeval start = timeOfDay();
    const int strength = (int)m_stStrength.u32SlendLevel;
    if (strength == 0) return;
    // The turn from upright back to the frame.
    const int rotation = m_pFrame != nullptr ? (360 - m_pFrame->rotation) % 360 : 0;
    const int n = std::min((int)m_vecFaces.size(), kMaxTrackedFaces);
    for (int i = 0; i < n; ++i) {
        int level = strength;
        if (m_nMode != FB_MODE_CAPTURE) level = scaleLevelByStrength(level, faceTrackStrength(i));
        slimFace(m_frameView, m_faceInfo[i], level, rotation);
    }
    QRN_LOGE("%s %d use time %d ms changeframe=%d", "facesSlender", 1713, (int)elapsedMillis(start, timeOfDay()),
             m_nChangeFrame);
}
