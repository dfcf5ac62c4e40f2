// The skin-lightening stage: the mask stretched to the frame, the cached
// tables and the per-byte lookup, both on the second parallel runner.
#include <stdlib.h>

#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "engine/work_dispatch.h"
#include "retouch/skin_light_worker.h"

namespace {
WindowedStatistics g_skinLightStats;  // milliseconds, restarted above 60 calls
}

Status CFaceBeautyEngine::skinLight() {
    const timeval t0 = timeOfDay();
    int level = (int)m_stStrength.u32LightenLevel;
    if (level == 0) return Status::kOk;
    if (m_nMode != FB_MODE_CAPTURE) level = scaleLevelByStrength(level, retouchTrackStrength());

    // Without this frame's mask there is nothing to weight by: the frame
    // stays as it is.
    const FbImage* frame = m_pFrame;
    const ConstPlaneView reduced = skinMaskView();
    if (frame == nullptr || frame->plane[0] == nullptr || reduced.empty()) return Status::kOk;
    const PlaneView luma = lumaViewOf(*frame);
    const int rows = luma.height, width = luma.width;
    if (rows <= 0 || width <= 0) return Status::kOk;

    // One mask byte per luma pixel, in a buffer of our own so that a failed
    // allocation is seen (and the frame left unchanged).
    uint8_t* full = static_cast<uint8_t*>(malloc((size_t)rows * (size_t)width));
    if (full == nullptr) return Status::kOk;
    const PlaneView expanded = packedView(full, width, rows);
    FbWorkItem resize = {FB_WORK_STRIPE_RESIZE, nullptr, reduced, expanded};
    const int pieces = effectPieces(frame, m_nThreadNum);
    if (!ok(runSlicesOutsideOpenCvPool(m_parallelLight, multithreadEngineFB, &resize, m_nThreadNum, pieces))) {
        // Stripes of the stretched mask may be unwritten: the frame stays
        // as it is.
        QRN_LOGE("%s %d mask stretch failed on a runner thread: no lightening", "skinLight", 1772);
        free(full);
        return Status::kRunFailed;
    }
    QRN_LOGE("%s %d resize use time %lld ms", "skinLight", 1771, (long long)elapsedMillis(t0, timeOfDay()));

    Status rc = Status::kOk;
    if (level != 0) {
        ensureLightenTables(m_lightenTables, level);
        SkinLightTask task = {1, expanded, luma, m_lightenTables.blend};
        if (runSliceGroups(m_parallelLight, multithreadEngineSkinLight, &task, m_nThreadNum, pieces) != 0) {
            QRN_LOGE("%s %d lightening failed on a runner thread", "skinLight", 1780);
            rc = Status::kRunFailed;
        }
    }

    const int64_t ms = elapsedMillis(t0, timeOfDay());
    const WindowedStatistics::Sample s = g_skinLightStats.add(ms, 60);
    QRN_LOGE("%s %d use time %lld ms average=%lld", "skinLight", 1789, (long long)ms, (long long)(s.total / s.count));
    free(full);
    return rc;
}
