// The skin-retouching stages: lightening and smoothing, each alone or both
// in one pass over the frame (retouch/retouch_pass.h), with their levels,
// scratch memory, runners and log lines.
#include "common/scratch_arena.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "retouch/retouch_pass.h"
#include "retouch/retouch_process.h"

namespace {

WindowedStatistics g_skinLightStats;  // milliseconds, restarted above 60 calls

// The pass's scratch memory: the current block from its start when it has
// room, else a piece the arena grows for (the engine's fill level then
// moves, until the next frame's reset).  Null base: none.  The only piece
// the frame took before, the mask filter's integral image, is not read once
// the mask is built, so the pass may write over it: the block's pages that
// a frame touches are then the larger of the two, not their sum.  The
// pass's takes fill what they ask for, so what the filter left there is
// never read.
ScratchCursor retouchScratch(ScratchArena& arena, int64_t need) {
    if (need <= 0) return arenaCursor(arena);
    if (arena.base != nullptr && (uint64_t)need <= arena.capacity) return ScratchCursor{arena.base, arena.capacity, 0};
    return arenaPiece(&arena, need);
}

}  // namespace

Status CFaceBeautyEngine::skinLight() { return retouchSkin(true, false); }

Status CFaceBeautyEngine::skinSmooth() { return retouchSkin(false, true); }

Status CFaceBeautyEngine::retouchSkin(bool withLightening, bool withSmoothing) {
    const timeval t0 = timeOfDay();
    const FbImage* frame = m_pFrame;
    const ConstPlaneView mask = skinMaskView();
    const bool haveMask = frame != nullptr && frame->plane[0] != nullptr && mask.data != nullptr;
    const bool preview = m_nMode != FB_MODE_CAPTURE;

    // Lightening takes part when its level is set and this frame has a mask
    // (without one there is nothing to weight by: the frame stays as it is).
    bool lightening = false;
    int lightLevel = 0;
    if (withLightening && m_stStrength.u32LightenLevel != 0) {
        lightLevel = (int)m_stStrength.u32LightenLevel;
        if (preview) lightLevel = scaleLevelByStrength(lightLevel, retouchTrackStrength());
        lightening = haveMask && !mask.empty() && frame->width > 0 && frame->height > 0;
    }
    // Smoothing takes part when its level is set; its level may fade to 0.
    bool smoothing = false;
    int smoothLevel = 0;
    Status smoothStatus = Status::kOk;
    if (withSmoothing && m_stStrength.u32SmoothLevel != 0) {
        smoothing = true;
        smoothLevel = (int)m_stStrength.u32SmoothLevel;
        if (preview) smoothLevel = scaleLevelByStrength(smoothLevel, retouchTrackStrength());
        if (smoothLevel != 0 && !haveMask) smoothStatus = Status::kBadArgument;
    }
    if (!lightening && !smoothing) return Status::kOk;

    const uint8_t* curve = nullptr;
    if (lightening) {
        QRN_LOGE("%s %d resize use time %lld ms", "skinLight", 1771, (long long)elapsedMillis(t0, timeOfDay()));
        if (lightLevel != 0) {
            ensureLightenTables(m_lightenTables, lightLevel);
            curve = m_lightenTables.curve;
        }
    }
    const int passSmoothLevel = smoothing && ok(smoothStatus) ? smoothLevel : 0;
    Status status = Status::kOk;
    if (curve != nullptr || passSmoothLevel != 0) {
        const PlaneView luma = lumaViewOf(*frame);
        const SkinRetouchRequest req = {mask, luma, curve, kMaskStretchStripes, passSmoothLevel, m_nMaskShift};
        // A pass with lightening runs on the lightening's runner, smoothing
        // alone on the first one.
        RunOptions run;
        run.runner = curve != nullptr ? &m_parallelLight : &m_parallel;
        run.pieces = effectPieces(frame, kRetouchSlices);
        run.scratch = retouchScratch(m_scratchArena, skinRetouchScratchBytes(luma.width, luma.height, mask.width,
                                                                             mask.height, m_nMaskShift, curve != nullptr,
                                                                             passSmoothLevel != 0));
        status = skin_retouch_process(req, run);
    }
    const bool failed = status == Status::kRunFailed;
    // Scratch the pass could not have: the frame is not retouched.  With
    // smoothing in the pass its error line says so, else this one.
    const bool noMemory = status == Status::kNoMemory;
    if (noMemory && passSmoothLevel == 0)
        QRN_LOGE("%s %d out of memory: the skin is not lightened", "skinLight", 1781);

    if (lightening) {
        if (failed && curve != nullptr) QRN_LOGE("%s %d lightening failed on a runner thread", "skinLight", 1780);
        const int64_t ms = elapsedMillis(t0, timeOfDay());
        const WindowedStatistics::Sample s = g_skinLightStats.add(ms, 60);
        QRN_LOGE("%s %d use time %lld ms average=%lld", "skinLight", 1789, (long long)ms,
                 (long long)(s.total / s.count));
    }
    if (smoothing) {
        if (!ok(smoothStatus) || (passSmoothLevel != 0 && !ok(status)))
            QRN_LOGE("Error: beauty skin_smooth_process error!\n");
        QRN_LOGE("%s %d use time %d ms", "skinSmooth", 1858, (int)elapsedMillis(t0, timeOfDay()));
    }
    // A slice that ended in an exception on the runner: the frame call
    // answers kRunFailed (the frame may hold part of the effects); memory
    // that ran out: kNoMemory (the frame is not retouched).
    if (failed) return Status::kRunFailed;
    return noMemory ? Status::kNoMemory : Status::kOk;
}
