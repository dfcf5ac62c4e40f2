// The engine's per-frame scratch memory: a bump allocator over one block that
// lives as long as the engine.
//
// Use, once per frame:
//   1. the mask build calls arenaReset (or arenaCreate the first time);
//   2. every stage of that frame takes memory with arenaAlloc; each piece is
//      64-byte aligned and zero-filled, and stays valid until the next reset;
//   3. nothing is given back piece by piece; the engine calls arenaRelease
//      when it is destroyed.
// A request that does not fit the block makes the arena grow: a larger block
// is created and used from then on, while the outgrown block stays allocated
// (so pieces already handed out this frame remain valid) until the next
// reset frees it.  arenaAlloc returns null only when memory runs out.
#ifndef QRN_COMMON_SCRATCH_ARENA_H
#define QRN_COMMON_SCRATCH_ARENA_H

#include <stddef.h>
#include <stdint.h>

#include "common/run_options.h"
#include "common/status.h"

constexpr size_t kArenaAlignment = kScratchAlignment;

struct ScratchArena {
    uint8_t* base;      // current block (heap); null before creation and after release
    uint64_t capacity;  // usable bytes of the current block
    uint64_t used;      // bytes handed out of the current block since the last reset
    uint64_t frameBytes;  // bytes handed out since the last reset, over all blocks
    uint8_t* outgrown;          // newest block outgrown since the last reset, or null;
    uint64_t outgrownCapacity;  // it links to the one it replaced (a chain)
};

// Creates the block for a frame of W x H pixels (W = the frame's width):
// 4 bytes per frame pixel.  An existing block is released first.  kOk;
// kBadArgument without an arena or when W or H is not positive, kRefused
// when the block would exceed 2^31 - 1 bytes, kNoMemory when it cannot be
// allocated.  Without a block the arena still works: the first arenaAlloc
// creates one of the size it needs.
Status arenaCreate(int W, int H, ScratchArena* arena);

// size bytes, 64-byte aligned and zero-filled.  The padding from the current
// position up to the next multiple of 64 is handed out with the piece.  Grows
// the arena when the request does not fit; null only when memory runs out
// (used is then unchanged).
void* arenaAlloc(ScratchArena* arena, size_t size);

// arenaAlloc without the zero-fill (of the piece and of its padding): only
// for a piece that its taker writes whole before any byte of it is read.
void* arenaAllocUnfilled(ScratchArena* arena, size_t size);

// The kernels' view of the arena (common/run_options.h).  arenaCursor: a
// cursor over the current block from the fill level on, which the arena's
// fill level does not follow.  arenaPiece: a cursor over a new piece of
// bytes (arenaAllocUnfilled: the fill level moves, the arena grows when it
// has no room; the cursor's takes fill what they ask for); no memory (null
// base) when memory runs out.
ScratchCursor arenaCursor(const ScratchArena& arena);
ScratchCursor arenaPiece(ScratchArena* arena, int64_t bytes);

// Bytes left in the current block behind the fill level (0 without one).
uint64_t arenaRoom(const ScratchArena& arena);

// Hands the whole block out again from its start and frees outgrown blocks;
// the current block and its capacity stay.
void arenaReset(ScratchArena* arena);

// Frees every block and zeroes the record.
void arenaRelease(ScratchArena* arena);

#endif
