// How a kernel runs: the scratch memory it takes its working buffers from
// and the runner its row slices go to, in one record (as ncnn's Option).
#ifndef QRN_COMMON_RUN_OPTIONS_H
#define QRN_COMMON_RUN_OPTIONS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qrn_parallel.h"

// Scratch memory as a kernel sees it: a cursor over a block it does not
// own (an engine's arena, a test's buffer).  A copy is a second cursor over
// the same bytes, so a kernel that takes pieces from a copy leaves the
// caller's fill level where it was.
struct ScratchCursor {
    uint8_t* base;      // the block; null: no memory
    uint64_t capacity;  // bytes of the block
    uint64_t used;      // bytes taken from its start
};

constexpr size_t kScratchAlignment = 64;

// size bytes at the fill level, 64-byte aligned, the padding up to the
// alignment taken as well; null (nothing changed) when the block has no
// room.  cursorTake zero-fills the piece and its padding; cursorTakeUnfilled
// leaves them as they were, only for a piece its taker writes whole before
// any byte of it is read, such as an integral image (image/integral_image.h
// writes every entry, row 0 and column 0 included).
inline void* cursorTakeFilled(ScratchCursor& cursor, size_t size, bool zeroFill) {
    if (cursor.base == nullptr || cursor.used > cursor.capacity) return nullptr;
    const uintptr_t p = (uintptr_t)(cursor.base + cursor.used);
    const uint64_t pad = (kScratchAlignment - p % kScratchAlignment) % kScratchAlignment;
    const uint64_t room = cursor.capacity - cursor.used;
    if ((uint64_t)size > room || pad > room - (uint64_t)size) return nullptr;
    uint8_t* piece = cursor.base + cursor.used;
    if (zeroFill) memset(piece, 0, (size_t)(pad + size));
    cursor.used += pad + size;
    return piece + pad;
}
inline void* cursorTake(ScratchCursor& cursor, size_t size) { return cursorTakeFilled(cursor, size, true); }
inline void* cursorTakeUnfilled(ScratchCursor& cursor, size_t size) { return cursorTakeFilled(cursor, size, false); }

// The runner (null: every slice on the calling thread, in order), the
// groups of consecutive slices it runs them in (qrn_slice_groups.h), and the
// scratch.
struct RunOptions {
    CQRNParallel* runner;
    int32_t pieces;
    ScratchCursor scratch;
};

#endif
