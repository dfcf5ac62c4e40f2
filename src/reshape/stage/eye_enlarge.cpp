// Eye enlargement stage: both eyes of every face of the frame.
#include <algorithm>

#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "reshape/eye_warp.h"
#include "detect/face_records.h"

namespace {
WindowedStatistics g_eyesLargerStatistics;
}

Status CFaceBeautyEngine::eyesLarger() {
    const timeval start = timeOfDay();
    const int strength = (int)m_stStrength.u32EnlargeEyeLevel;
    if (strength == 0) return Status::kOk;
    const int n = std::min((int)m_vecFaces.size(), kMaxTrackedFaces);
    Status status = Status::kOk;
    for (int i = 0; i < n; ++i) {
        int level = strength;
        if (m_nMode != FB_MODE_CAPTURE) level = scaleLevelByStrength(level, faceTrackStrength(i));
        // An eye too large to warp is left as it is by design; memory that
        // ran out leaves eyes that should have been enlarged.
        if (enlargeEyePair(m_frameView, &m_faceInfo[i], level) == Status::kNoMemory && ok(status)) {
            QRN_LOGE("%s %d out of memory: the eyes of face %d are not enlarged", "eyesLarger", 1690, i);
            status = Status::kNoMemory;
        }
    }
    const WindowedStatistics::Sample s = g_eyesLargerStatistics.add(elapsedMillis(start, timeOfDay()), 60);
    QRN_LOGE("%s %d use time %lld ms average=%lld", "eyesLarger", 1694, (long long)elapsedMillis(start, timeOfDay()),
             (long long)(s.total / s.count));
    return status;
}
