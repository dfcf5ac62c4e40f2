// Fuzz target: skin lightening.  For a level L (1..30) the curve is built,
// cached and applied to a luma plane under a mask of any contents through
// the retouching pass's arithmetic blend: every byte becomes the reference
// blend's value, which for mask 0 is the byte itself and for mask 255 the
// curve's value; bytes past the count stay.  The curve moves each value away
// from itself (up or down) no less at level L + 1 than at L.
#include <stdint.h>

#include <memory>

#include "fuzz_input.h"
#include "retouch/lighten_tables.h"
#include "retouch/retouch_pass.h"
#include "support/retouch_reference.h"

// The blend's ends are exact (mask 0 gives the input, mask 255 the curve),
// and the curve's lift grows with the level.  Set to 0 to leave these checks
// out while the blend divides by 256 or the low levels run backwards.
#ifndef QRN_FUZZ_CHECK_LIGHTEN_BLEND_ENDS
#define QRN_FUZZ_CHECK_LIGHTEN_BLEND_ENDS 1
#endif
#ifndef QRN_FUZZ_CHECK_LIGHTEN_MONOTONIC
#define QRN_FUZZ_CHECK_LIGHTEN_MONOTONIC 1
#endif

namespace {

LightenTables g_cached;  // as an engine keeps it across frames

// The pass's blend on count bytes of luma and mask.
void lighten(FuzzBuffer& luma, const FuzzBuffer& mask, const LightenTables& t, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const int32_t y = luma[(size_t)i];
        luma[(size_t)i] = lightenBlendArith(y, t.curve[y], mask.data()[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const int level = 1 + in.u8() % 30;
    const int other = 1 + in.u8() % 30;  // a level the cache held before
    const int64_t count = in.u8() < 200 ? in.range(0, 4096) : in.range(0, 1 << 20);
    const uint8_t maskMode = in.u8();
    const uint32_t seed = in.u32();

    std::unique_ptr<LightenTables> fresh(new LightenTables()), next(new LightenTables());
    buildLightenTables(*fresh, level);
    fuzzCheck(fresh->key == lightenStrengthCode(level), "curve keyed by the strength code");
    ensureLightenTables(g_cached, other);
    const bool rebuilt = ensureLightenTables(g_cached, level);
    fuzzCheck(rebuilt == (lightenStrengthCode(other) != lightenStrengthCode(level)), "rebuilt only for a new code");
    fuzzCheck(memcmp(g_cached.curve, fresh->curve, 256) == 0, "cached curve equals a fresh one");

    for (int y = 0; y < 256; ++y) {
        const int c = fresh->curve[y];
        for (int m = 1; m < 256; ++m)
            fuzzCheck((lightenBlendArith(y, c, m) - lightenBlendArith(y, c, m - 1)) * (c - y) >= 0,
                      "blend moves toward the curve as the mask grows");
#if QRN_FUZZ_CHECK_LIGHTEN_BLEND_ENDS
        fuzzCheck(lightenBlendArith(y, c, 0) == y, "mask 0 leaves luma unchanged");
        fuzzCheck(lightenBlendArith(y, c, 255) == c, "mask 255 gives the curve");
#endif
    }
#if QRN_FUZZ_CHECK_LIGHTEN_MONOTONIC
    if (level < 30) {
        buildLightenTables(*next, level + 1);
        for (int y = 0; y < 256; ++y) {
            const int now = fresh->curve[y] - y, then = next->curve[y] - y;
            fuzzCheck(now * then >= 0 && (then < 0 ? then <= now : then >= now), "curve's lift grows with the level");
        }
    }
#endif

    FuzzBuffer luma((size_t)count), mask((size_t)count);
    luma.fill(in.rest(), in.left(), seed);
    mask.fill(in.rest(), in.left(), seed ^ 0xA5A5A5A5u);
    for (size_t i = 0; i < mask.size(); ++i) {
        if (maskMode % 4 == 1) mask[i] = 0;
        if (maskMode % 4 == 2) mask[i] = 255;
        if (maskMode % 4 == 3) mask[i] = mask[i] < 128 ? 0 : 255;
    }
    const std::vector<uint8_t> before = luma.copy();
    const int64_t part = (maskMode & 4) ? count / 2 : count;  // bytes past part stay
    lighten(luma, mask, g_cached, part);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t y = before[(size_t)i], m = mask[(size_t)i], out = luma[(size_t)i];
        if (i >= part) {
            fuzzCheck(out == y, "bytes past the count untouched");
            continue;
        }
        fuzzCheck(out == referenceLightenBlend(y, fresh->curve[y], m), "lightened byte is the reference blend's");
#if QRN_FUZZ_CHECK_LIGHTEN_BLEND_ENDS
        if (m == 0) fuzzCheck(out == y, "mask 0 leaves luma unchanged");
        if (m == 255) fuzzCheck(out == fresh->curve[y], "mask 255 gives the curve");
#endif
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    auto seed = [](int level, int other, int count, int maskMode, uint32_t noise) {
        FuzzSeedBytes b;
        b.u8(level - 1).u8(other - 1).u8(0).range(0, count).u8(maskMode).i32(noise).noise(512, noise);
        return b.b;
    };
    s.push_back({"level1_mixed_mask", seed(1, 1, 1000, 0, 1)});
    s.push_back({"level4_mask_zero", seed(4, 20, 2000, 1, 2)});
    s.push_back({"level14_mask_zero", seed(14, 5, 3000, 1, 3)});
    s.push_back({"level30_mask_full", seed(30, 29, 4000, 2, 4)});
    s.push_back({"level10_binary_mask_half", seed(10, 10, 777, 3 | 4, 5)});
    return s;
}
