// The skin-smoothing stage: level, scratch memory, the filter (its bands on
// the engine's first parallel runner) and its log.
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "mask/scratch_arena.h"
#include "retouch/smooth_kernel.h"

namespace {

// The filter's scratch memory: behind what the frame already holds when
// the block has room, else a piece the arena grows for (the engine's fill
// level then moves, until the next frame's reset).  Null base: none.
ScratchArena smoothScratch(ScratchArena& arena, int64_t need) {
    ScratchArena cursor = ScratchArena();
    if (need <= 0) return arena;
    if ((uint64_t)need <= arenaRoom(arena)) return arena;
    void* piece = arenaAlloc(&arena, (size_t)need);
    if (piece != nullptr) {
        cursor.base = static_cast<uint8_t*>(piece);
        cursor.capacity = (uint64_t)need;
    }
    return cursor;
}

}  // namespace

Status CFaceBeautyEngine::skinSmooth() {
    const timeval t0 = timeOfDay();
    int level = (int)m_stStrength.u32SmoothLevel;
    if (level == 0) return Status::kOk;
    if (m_nMode != FB_MODE_CAPTURE) level = scaleLevelByStrength(level, retouchTrackStrength());

    Status status = Status::kOk;
    if (level != 0) {
        const FbImage* frame = m_pFrame;
        const ConstPlaneView mask = skinMaskView();
        if (frame == nullptr || frame->plane[0] == nullptr || mask.data == nullptr) {
            status = Status::kBadArgument;
        } else {
            const PlaneView luma = lumaViewOf(*frame);
            const ScratchArena cursor =
                smoothScratch(m_scratchArena, smoothScratchBytes(luma.width, luma.height, m_nMaskShift));
            status = skin_smooth_process(mask, luma, level, m_nMaskShift, &cursor, &m_parallel,
                                         effectPieces(frame, kSmoothBands));
        }
    }
    if (!ok(status)) QRN_LOGE("Error: beauty skin_smooth_process error!\n");
    QRN_LOGE("%s %d use time %d ms", "skinSmooth", 1858, (int)elapsedMillis(t0, timeOfDay()));
    // A band that ended in an exception on the runner: the frame call answers 1.
    return status == Status::kRunFailed ? Status::kRunFailed : Status::kOk;
}
