// The scratch arena and the box filter of the skin mask.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/scratch_arena.h"
#include "mask/mask_filter.h"
#include "support/random_data.h"

namespace {

struct Arena {
    ScratchArena a = ScratchArena();
    ~Arena() { arenaRelease(&a); }
};

// The filter as the formula states it, summing each window directly.
std::vector<uint8_t> referenceFilter(const std::vector<uint8_t>& in, int k, int rows, int cols) {
    std::vector<uint8_t> out = in;
    const int h = k / 2;
    if (h == 0) return out;
    const float m = 1.0f / (float)(k * k);
    for (int i = h; i <= rows - 1 - h; ++i)
        for (int j = h; j <= cols - 1 - h; ++j) {
            int64_t s = 0;
            for (int y = i - h; y <= i + h; ++y)
                for (int x = j - h; x <= j + h; ++x) s += in[(size_t)y * cols + x];
            out[(size_t)i * cols + j] = (uint8_t)(int)((float)s * m);
        }
    for (int i = 0; i < h; ++i) memcpy(&out[(size_t)i * cols], &out[(size_t)h * cols], cols);
    for (int i = rows - h; i < rows; ++i) memcpy(&out[(size_t)i * cols], &out[(size_t)(rows - 1 - h) * cols], cols);
    for (int i = 0; i < rows; ++i) {
        uint8_t* r = &out[(size_t)i * cols];
        for (int j = 0; j < h; ++j) r[j] = r[h];
        for (int j = cols - h; j < cols; ++j) r[j] = r[cols - 1 - h];
    }
    return out;
}

std::vector<uint8_t> filtered(std::vector<uint8_t> mask, int k, int rows, int cols, bool portable = false) {
    Arena arena;
    EXPECT_EQ(arenaCreate(cols, rows, &arena.a), Status::kOk);
    const PlaneView view = packedView(mask.data(), cols, rows);
    // The portable forms through the dispatcher's mask.
    const int32_t previous = setCpuMask(portable ? 0 : kCpuAllFeatures);
    EXPECT_EQ(boxFilterMask(view, k, arenaPiece(&arena.a, boxFilterScratchBytes(rows, cols))), Status::kOk);
    setCpuMask(previous);
    return mask;
}

}  // namespace

TEST(ScratchArenaTest, PadsToSixtyFourBytesAndZeroFills) {
    Arena arena;
    ASSERT_EQ(arenaCreate(16, 16, &arena.a), Status::kOk);
    EXPECT_EQ(arena.a.capacity, 16u * 16u * 4u);
    EXPECT_EQ(arena.a.used, 0u);
    memset(arena.a.base, 0xAB, arena.a.capacity);  // what an earlier frame left

    uint8_t* p = (uint8_t*)arenaAlloc(&arena.a, 10);
    ASSERT_EQ(p, arena.a.base);
    EXPECT_EQ(arena.a.used, 10u);
    uint8_t* q = (uint8_t*)arenaAlloc(&arena.a, 5);
    EXPECT_EQ(q, arena.a.base + 64);  // 54 bytes of padding
    EXPECT_EQ(arena.a.used, 69u);
    for (int i = 0; i < 69; ++i) ASSERT_EQ(arena.a.base[i], 0) << i;  // padding zeroed too
    EXPECT_EQ(arena.a.base[69], 0xAB);                                  // nothing beyond

    arenaReset(&arena.a);
    EXPECT_EQ(arena.a.used, 0u);
    EXPECT_EQ((uint8_t*)arenaAlloc(&arena.a, 1), arena.a.base);
}

// The unfilled forms hand out the same pieces, and leave their bytes and
// padding as an earlier frame left them; the unfilled alloc grows as
// arenaAlloc does, a cursor's unfilled take refuses.
TEST(ScratchArenaTest, UnfilledPiecesAreTheSamePiecesLeftAsTheyWere) {
    Arena arena;
    ASSERT_EQ(arenaCreate(16, 16, &arena.a), Status::kOk);
    memset(arena.a.base, 0xAB, arena.a.capacity);
    EXPECT_EQ((uint8_t*)arenaAllocUnfilled(&arena.a, 10), arena.a.base);
    EXPECT_EQ((uint8_t*)arenaAllocUnfilled(&arena.a, 5), arena.a.base + 64);
    EXPECT_EQ(arena.a.used, 69u);
    ScratchCursor cursor = arenaCursor(arena.a);
    EXPECT_EQ((uint8_t*)cursorTakeUnfilled(cursor, 7), arena.a.base + 128);
    EXPECT_EQ(cursor.used, 135u);
    EXPECT_EQ(arena.a.used, 69u);
    for (int i = 0; i < 135; ++i) ASSERT_EQ(arena.a.base[i], 0xAB) << i;
    // No room: the cursor's unfilled take refuses, arenaAllocUnfilled grows.
    EXPECT_EQ(cursorTakeUnfilled(cursor, (size_t)arena.a.capacity), nullptr);
    EXPECT_EQ(cursor.used, 135u);
    uint8_t* grown = (uint8_t*)arenaAllocUnfilled(&arena.a, (size_t)arena.a.capacity);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown, arena.a.base);
    EXPECT_EQ(arena.a.frameBytes, 69u + 1024u);
}

// A request that does not fit makes the arena grow; the pieces handed out
// before stay valid until the next reset, after which one block holds the
// whole demand.
TEST(ScratchArenaTest, GrowsWhenARequestDoesNotFit) {
    Arena arena;
    ASSERT_EQ(arenaCreate(16, 16, &arena.a), Status::kOk);  // 1024 bytes
    uint8_t* first = (uint8_t*)arenaAlloc(&arena.a, 1000);
    ASSERT_NE(first, nullptr);
    memset(first, 0x5A, 1000);
    uint8_t* const oldBase = arena.a.base;

    uint8_t* big = (uint8_t*)arenaAlloc(&arena.a, 5000);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(arena.a.base, oldBase);
    EXPECT_EQ((uintptr_t)big % 64, 0u);
    EXPECT_GE(arena.a.capacity, 6000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(big[i], 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(first[i], 0x5A);  // the outgrown block is still there
    memset(big, 1, 5000);

    arenaReset(&arena.a);
    EXPECT_EQ(arena.a.outgrown, nullptr);
    uint8_t* const grownBase = arena.a.base;
    ASSERT_NE(arenaAlloc(&arena.a, 1000), nullptr);
    ASSERT_NE(arenaAlloc(&arena.a, 5000), nullptr);
    EXPECT_EQ(arena.a.base, grownBase);  // the same frame now fits in one block

    // An arena never created grows from nothing.
    Arena empty;
    uint8_t* p = (uint8_t*)arenaAlloc(&empty.a, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 64, 0u);
}

TEST(ScratchArenaTest, CreateRejectsEmptySizesAndReleaseClears) {
    Arena arena;
    EXPECT_EQ(arenaCreate(0, 10, &arena.a), Status::kBadArgument);
    EXPECT_EQ(arenaCreate(10, -1, &arena.a), Status::kBadArgument);
    EXPECT_EQ(arenaCreate(32767, 32767, &arena.a), Status::kRefused);  // 4 GiB: left to grow on demand
    EXPECT_EQ(arena.a.base, nullptr);
    ASSERT_EQ(arenaCreate(10, 10, &arena.a), Status::kOk);
    arenaAlloc(&arena.a, 300);
    arenaAlloc(&arena.a, 3000);  // grown: two blocks
    arenaRelease(&arena.a);
    EXPECT_EQ(arena.a.base, nullptr);
    EXPECT_EQ(arena.a.capacity, 0u);
    EXPECT_EQ(arena.a.used, 0u);
    EXPECT_EQ(arena.a.outgrown, nullptr);
}

TEST(BoxFilterTest, UniformMasksStayUniform) {
    const int rows = 40, cols = 48;
    for (uint8_t v : {0, 255}) {
        std::vector<uint8_t> mask(rows * cols, v);
        EXPECT_EQ(filtered(mask, 15, rows, cols), mask) << (int)v;
    }
}

TEST(BoxFilterTest, SinglePixelInTheInteriorAndInTheCorner) {
    const int rows = 40, cols = 48;
    struct Case {
        int y, x;          // the 255 pixel
        int y0, y1, x0, x1;  // the block that becomes 1
    };
    for (const Case& c : {Case{20, 24, 13, 27, 17, 31}, Case{0, 0, 0, 7, 0, 7}}) {
        std::vector<uint8_t> mask(rows * cols, 0);
        mask[c.y * cols + c.x] = 255;
        std::vector<uint8_t> out = filtered(mask, 15, rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const int expect = (i >= c.y0 && i <= c.y1 && j >= c.x0 && j <= c.x1) ? 1 : 0;
                ASSERT_EQ(out[i * cols + j], expect) << "pixel (" << c.y << "," << c.x << ") at " << i << "," << j;
            }
    }
}

TEST(BoxFilterTest, WindowOfOneChangesNothing) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> mask = noiseBytes(20 * 32, rng);
    EXPECT_EQ(filtered(mask, 1, 20, 32), mask);
}

// The 16-pixel steps give the per-pixel formula on masks whose interior is
// not a multiple of 16 wide.
TEST(BoxFilterTest, VectorStepsEqualThePerPixelFormula) {
    std::mt19937 rng(7);
    for (int cols : {15, 16, 17, 29, 30, 31, 33, 46, 47, 100, 241}) {
        for (int rows : {15, 16, 37}) {
            for (int binary = 0; binary < 2; ++binary) {
                std::vector<uint8_t> mask((size_t)rows * cols);
                for (uint8_t& v : mask) v = binary ? ((rng() & 1) ? 255 : 0) : (uint8_t)rng();
                const std::vector<uint8_t> expect = referenceFilter(mask, 15, rows, cols);
                EXPECT_EQ(filtered(mask, 15, rows, cols), expect) << rows << "x" << cols;
                EXPECT_EQ(filtered(mask, 15, rows, cols, true), expect) << rows << "x" << cols;
            }
        }
    }
    for (int k : {3, 5, 31}) {
        const std::vector<uint8_t> mask = noiseBytes(64 * 83, rng);
        EXPECT_EQ(filtered(mask, k, 64, 83), referenceFilter(mask, k, 64, 83)) << "k " << k;
    }
}

// Masks smaller than the window take the mean over the window clipped to
// the mask and touch nothing outside it.
TEST(BoxFilterTest, MasksSmallerThanTheWindowUseAClippedWindow) {
    for (int rows : {1, 2, 4, 14}) {
        std::vector<uint8_t> all(rows * 16, 255);
        EXPECT_EQ(filtered(all, 15, rows, 16), all) << rows;
    }
    const int rows = 4, cols = 16;
    std::vector<uint8_t> mask(rows * cols, 0);
    mask[0] = 255;
    std::vector<uint8_t> out = filtered(mask, 15, rows, cols);
    EXPECT_EQ(out[0], 255 / 32);            // rows 0..3, cols 0..7
    EXPECT_EQ(out[3 * cols + 7], 255 / 60);  // rows 0..3, cols 0..14
    EXPECT_EQ(out[8], 0);                    // its window starts at column 1
    // Fewer columns than the window as well.
    std::vector<uint8_t> narrow(30 * 5, 255);
    EXPECT_EQ(filtered(narrow, 15, 30, 5), narrow);
}

// An arena made for a small frame grows for the integral image of a larger
// mask.
TEST(BoxFilterTest, ArenaTooSmallForTheIntegralImageGrows) {
    Arena arena;
    ASSERT_EQ(arenaCreate(8, 8, &arena.a), Status::kOk);
    const int rows = 136, cols = 240;
    std::vector<uint8_t> mask(rows * cols, 0);
    mask[60 * cols + 100] = 255;
    ASSERT_EQ(boxFilterMask(packedView(mask.data(), cols, rows), 15, arenaPiece(&arena.a, boxFilterScratchBytes(rows, cols))),
              Status::kOk);
    EXPECT_EQ(mask[60 * cols + 100], 1);
    EXPECT_EQ(mask[60 * cols + 108], 0);
}
