// Fuzz target: skin classification and the mask box filter on masks of
// any size.  Classified rows equal the one-pixel rule and hold 0 or 255,
// rows outside the asked range stay as they were; the 16-pixel box filter
// equals its portable form for any window, and with the engine's window
// every filtered value lies between the smallest and largest of the mask.
#include <stdint.h>

#include <algorithm>

#include "common/cpu_features.h"
#include "common/scratch_arena.h"
#include "fuzz_input.h"
#include "mask/mask_filter.h"
#include "mask/skin_classify.h"

namespace {

ScratchArena g_arena = {};

// A side from 1 to a few thousand, most often small.
int readSide(FuzzReader& in, int largest) {
    const uint8_t mode = in.u8();
    if (mode < 192) return 1 + mode % 48;
    return in.range(1, largest);
}

// The kernels on packed views: mask rows cols bytes apart, RGB rows 3 * cols.
int classify(const FuzzBuffer& rgb, int cols, int rows, FuzzBuffer& mask, int rowStart, int rowEnd) {
    return classifySkinRows(packedView<const uint8_t>(rgb.data(), 3 * cols, rows), packedView(mask.data(), cols, rows),
                            rowStart, rowEnd);
}
Status filter(FuzzBuffer& mask, int k, int rows, int cols, bool vector) {
    const PlaneView view = packedView(mask.data(), cols, rows);
    // The portable forms through the dispatcher's mask.
    const int32_t previous = setCpuMask(vector ? kCpuAllFeatures : 0);
    const Status r = boxFilterMask(view, k, arenaPiece(&g_arena, boxFilterScratchBytes(rows, cols)));
    setCpuMask(previous);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const int cols = readSide(in, 4096);
    int rows = readSide(in, 4096);
    rows = std::max(1, std::min(rows, (1 << 16) / cols));  // at most 64 K cells
    const uint8_t rangeMode = in.u8();
    int rowStart = 0, rowEnd = 0;
    if (rangeMode >= 64) {
        rowStart = rangeMode < 240 ? in.range(-2, rows + 2) : in.i32();
        rowEnd = rangeMode < 240 ? in.range(-2, rows + 2) : in.i32();
    }
    const uint8_t kMode = in.u8();
    const int k = kMode < 128 ? kMaskFilterSize : (kMode < 240 ? kMode % 40 - 2 : in.i32());
    const uint32_t seed = in.u32();
    const size_t cells = (size_t)rows * cols;

    // Classification.
    FuzzBuffer rgb(cells * 3), mask(cells);
    rgb.fill(in.rest(), in.left(), seed);
    memset(mask.data(), 0x5A, cells);
    fuzzCheck(classify(rgb, cols, rows, mask, rowStart, rowEnd) == 0, "classification of real buffers answers 0");
    int from = rowStart, to = rowEnd;
    if (from == 0 && to == 0) to = rows;
    from = std::max(from, 0);
    to = std::min(to, rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const size_t i = (size_t)r * cols + c;
            if (r >= from && r < to) {
                const uint8_t* p = rgb.data() + 3 * i;
                fuzzCheck(mask[i] == classifySkinPixel(p[0], p[1], p[2]), "classified row equals the pixel rule");
                fuzzCheck(mask[i] == 0 || mask[i] == 255, "classification is 0 or 255");
            } else {
                fuzzCheck(mask[i] == 0x5A, "rows outside the range untouched");
            }
        }
    }

    // The box filter, on the classified mask or on the input's bytes.
    FuzzBuffer a(cells), b(cells);
    if (kMode & 1) {
        a.fill(in.rest(), in.left(), seed ^ 0x9E3779B9u);
    } else {
        memcpy(a.data(), mask.data(), cells);
    }
    memcpy(b.data(), a.data(), cells);
    const uint8_t lo = *std::min_element(a.data(), a.data() + cells);
    const uint8_t hi = *std::max_element(a.data(), a.data() + cells);
    arenaReset(&g_arena);
    const Status ra = filter(a, k, rows, cols, true);
    arenaReset(&g_arena);
    const Status rb = filter(b, k, rows, cols, false);
    fuzzCheck(ra == rb, "both filters answer alike");
    fuzzCheck(memcmp(a.data(), b.data(), cells) == 0, "16-pixel filter equals the portable filter");
    // The means lie within the mask's range for the engine's window.  (The
    // interior rows multiply by a single-precision 1 / k^2, which for some
    // other windows, 11 x 11 for one, truncates a constant v to v - 1.)
    if (k == kMaskFilterSize) {
        for (size_t i = 0; i < cells; ++i)
            fuzzCheck(a[i] >= lo && a[i] <= hi, "filtered value within the mask's range");
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    // cols, rows (mode 192: a two-byte size), row range, window, seed, pixels
    auto seed = [](int cols, int rows, int rangeMode, int k, uint32_t noise, size_t pixels) {
        FuzzSeedBytes b;
        b.u8(192).range(1, cols).u8(192).range(1, rows).u8(rangeMode);
        if (rangeMode >= 64 && rangeMode < 240) b.range(-2, 1).range(-2, rows - 1);
        b.u8(k).i32(noise).noise(pixels, noise);
        return b.b;
    };
    s.push_back({"mask_80x60", seed(80, 60, 0, 0, 1, 300)});
    s.push_back({"mask_160x90_rows", seed(160, 90, 100, 129, 2, 900)});
    s.push_back({"mask_17x3_small_window", seed(17, 3, 0, 128 + 17, 3, 51)});
    s.push_back({"mask_1x1", seed(1, 1, 0, 0, 4, 3)});
    s.push_back({"mask_2000x40_wide", seed(2000, 40, 0, 128 + 31 + 2, 5, 4096)});
    s.push_back({"mask_33x33_even_window", seed(33, 33, 0, 128 + 16 + 2 - 40 * 0, 6, 200)});
    return s;
}
