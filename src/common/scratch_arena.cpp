#include "common/scratch_arena.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Every block is allocated with kArenaAlignment bytes behind its usable
// bytes, never handed out: when the block is outgrown, that slot records the
// block it had replaced, so the outgrown blocks form a chain.
struct ChainLink {
    uint8_t* block;
    uint64_t capacity;
};

uint64_t roundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

uint8_t* newBlock(uint64_t capacity) {
    if (capacity > (uint64_t)SIZE_MAX - kArenaAlignment) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kArenaAlignment, (size_t)(capacity + kArenaAlignment)) != 0) return nullptr;
    return (uint8_t*)p;
}

void freeChain(ChainLink link) {
    while (link.block != nullptr) {
        ChainLink next;
        memcpy(&next, link.block + link.capacity, sizeof(next));
        free(link.block);
        link = next;
    }
}

}  // namespace

Status arenaCreate(int W, int H, ScratchArena* arena) {
    if (arena == nullptr) return Status::kBadArgument;
    arenaRelease(arena);
    if (W <= 0 || H <= 0) return Status::kBadArgument;
    const uint64_t bytes = (uint64_t)W * (uint64_t)H * 4;
    if (bytes > (uint64_t)INT32_MAX) return Status::kRefused;  // such frames grow the arena as they need it
    const uint64_t capacity = roundUp(bytes, kArenaAlignment);
    uint8_t* block = newBlock(capacity);
    if (block == nullptr) return Status::kNoMemory;
    arena->base = block;
    arena->capacity = capacity;
    return Status::kOk;
}

uint64_t arenaRoom(const ScratchArena& arena) {
    if (arena.base == nullptr || arena.used > arena.capacity) return 0;
    return arena.capacity - arena.used;
}

namespace {

// size bytes at the fill level of the current block; null (nothing changed)
// when there is no block or it has no room.
void* take(ScratchArena* arena, size_t size, bool zeroFill) {
    if (arena == nullptr || arena->base == nullptr || arena->used > arena->capacity) return nullptr;
    const uintptr_t p = (uintptr_t)(arena->base + arena->used);
    const uint64_t pad = (kArenaAlignment - p % kArenaAlignment) % kArenaAlignment;
    const uint64_t room = arena->capacity - arena->used;
    if ((uint64_t)size > room || pad > room - (uint64_t)size) return nullptr;
    uint8_t* piece = arena->base + arena->used;
    if (zeroFill) memset(piece, 0, (size_t)(pad + size));
    arena->used += pad + size;
    arena->frameBytes += pad + size;
    return piece + pad;
}

void* alloc(ScratchArena* arena, size_t size, bool zeroFill) {
    if (arena == nullptr) return nullptr;
    if (void* piece = take(arena, size, zeroFill)) return piece;
    // It does not fit: a new block large enough for everything handed out
    // this frame plus this request, so a next frame with the same demand fits
    // in one block, and at least twice the old one, so growth stays rare.
    if ((uint64_t)size > (uint64_t)SIZE_MAX / 4) return nullptr;
    uint64_t capacity = roundUp(arena->frameBytes + (uint64_t)size + kArenaAlignment, kArenaAlignment);
    if (capacity < arena->capacity * 2) capacity = arena->capacity * 2;
    uint8_t* block = newBlock(capacity);
    if (block == nullptr) return nullptr;
    if (arena->base != nullptr) {
        // Pieces of the outgrown block stay valid until the next reset.
        const ChainLink previous = {arena->outgrown, arena->outgrownCapacity};
        memcpy(arena->base + arena->capacity, &previous, sizeof(previous));
        arena->outgrown = arena->base;
        arena->outgrownCapacity = arena->capacity;
    }
    arena->base = block;
    arena->capacity = capacity;
    if (zeroFill) memset(block, 0, size);  // a fresh block starts aligned: no padding
    arena->used = size;
    arena->frameBytes += size;
    return block;
}

}  // namespace

void* arenaAlloc(ScratchArena* arena, size_t size) { return alloc(arena, size, true); }
void* arenaAllocUnfilled(ScratchArena* arena, size_t size) { return alloc(arena, size, false); }

void arenaReset(ScratchArena* arena) {
    if (arena == nullptr) return;
    freeChain(ChainLink{arena->outgrown, arena->outgrownCapacity});
    arena->outgrown = nullptr;
    arena->outgrownCapacity = 0;
    arena->used = 0;
    arena->frameBytes = 0;
}

void arenaRelease(ScratchArena* arena) {
    if (arena == nullptr) return;
    arenaReset(arena);
    free(arena->base);
    *arena = ScratchArena();
}

ScratchCursor arenaCursor(const ScratchArena& arena) { return ScratchCursor{arena.base, arena.capacity, arena.used}; }

ScratchCursor arenaPiece(ScratchArena* arena, int64_t bytes) {
    ScratchCursor cursor = ScratchCursor();
    if (bytes <= 0) return cursor;
    // Unfilled: the kernels' takes from the cursor fill what they ask for.
    void* piece = arenaAllocUnfilled(arena, (size_t)bytes);
    if (piece != nullptr) {
        cursor.base = static_cast<uint8_t*>(piece);
        cursor.capacity = (uint64_t)bytes;
    }
    return cursor;
}
