// Skin retouching's driver: the smoothing's statistics at one sample per
// block and its guided-filter coefficients with 8 fractional bits, the
// lightening's mask stretch, then the one pass over the rows (retouch_pass.h).
#include "retouch/retouch_process.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "retouch/retouch_pass.h"
#include "retouch/smoothing_filters.h"

SmoothFilterParams smoothFilterParams(int width, int height) {
    SmoothFilterParams p;
    p.radius = (width <= 1280 && height <= 1280) ? 8 : 24;
    p.eps = (width <= 960 && height <= 960) ? 400.0f : 225.0f;
    return p;
}

namespace {

// Bump allocation from a private copy of the caller's cursor: 64-byte
// aligned, zero-filled, and null when the block's capacity would be passed.
void* takeScratch(ScratchCursor& cursor, int64_t bytes) {
    if (bytes < 0) return nullptr;
    return cursorTake(cursor, (size_t)bytes);
}

template <typename T>
T* takeArray(ScratchCursor& cursor, int64_t count) {
    return static_cast<T*>(takeScratch(cursor, count * (int64_t)sizeof(T)));
}

// The same without the zero-fill, for an integral image: it writes every
// entry (row 0 and column 0 included) before any is read.
template <typename T>
T* takeIntegral(ScratchCursor& cursor, int64_t count) {
    if (count < 0) return nullptr;
    return static_cast<T*>(cursorTakeUnfilled(cursor, (size_t)(count * (int64_t)sizeof(T))));
}

// Pads an Hs x Ws array into (Hs + 1) x (Ws + 1): dst[y][x] =
// src[max(y - 1, 0)][max(x - 1, 0)].
void padCoefficients(int32_t* dst, const int32_t* src, int hs, int ws) {
    const int stride = ws + 1;
    for (int y = 0; y < hs; ++y) {
        int32_t* out = dst + (int64_t)(y + 1) * stride;
        memcpy(out + 1, src + (int64_t)y * ws, sizeof(int32_t) * ws);
    }
    memcpy(dst, dst + stride, sizeof(int32_t) * stride);
    for (int y = 0; y <= hs; ++y) dst[(int64_t)y * stride] = dst[(int64_t)y * stride + 1];
}

struct ReducedSize {
    int hs, ws, r, d;
};

ReducedSize reducedSize(int width, int height, int s) {
    ReducedSize z;
    z.r = smoothFilterParams(width, height).radius >> s;
    z.d = 2 * z.r + 1;
    z.hs = (height >> s) & ~1;
    z.ws = (width >> s) & ~1;
    return z;
}

// A block of bytes as it occupies the arena from a 64-byte boundary.
int64_t aligned(int64_t bytes) { return (bytes + 63) & ~(int64_t)63; }

}  // namespace

int64_t smoothScratchBytes(int width, int height, int s) {
    const ReducedSize z = reducedSize(width, height, s);
    if (z.hs < z.d || z.ws < z.d) return 0;
    const int64_t n = (int64_t)z.hs * z.ws;
    const int64_t padded = ((int64_t)z.hs + 1) * ((int64_t)z.ws + 1);
    // Kept to the end: scale table, reduced image, SII/PA, V, A, B.
    const int64_t kept = aligned((int64_t)z.d * z.d * (int64_t)sizeof(float)) + aligned(n) + aligned(padded * 4) +
                         3 * aligned(n * 4);
    // Then either the 64-bit integral, or SI/PB followed by either the 32-bit
    // integral or a box mean's integral; the last block of each needs no
    // padding behind it.
    const int64_t peak =
        std::max(padded * 8, aligned(padded * 4) + std::max(padded * 4, boxMeanIntegralBytes(z.hs, z.ws)));
    // The slices' rows come first (retouch_pass.h; their own slack left
    // out), and 64 more for a fill level that is not on a 64-byte boundary.
    return retouchRowScratchBytes(width) - 64 + kept + peak + 64;
}

namespace {

// The smoothing part of a pass: coefficients from the block samples of the
// luma as lightening leaves it (lighten: the pass's curve and stretch, else
// the luma as it is), then the per-block mask.  0 with the pass's
// smoothing set, 0 without it when the frame is too small to smooth, or
// Status::kNoMemory or Status::kBadArgument (a mask view without cells).
Status prepareSmoothing(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, ScratchCursor& cursor,
                     RetouchPass& pass) {
    const int width = luma.width, height = luma.height;
    if (s < 1 || s > 3) return Status::kOk;
    const SmoothFilterParams params = smoothFilterParams(width, height);
    const ReducedSize z = reducedSize(width, height, s);
    // The window has to fit the reduced image; smaller frames stay as they are.
    if (z.hs < z.d || z.ws < z.d) return Status::kOk;
    if (mask.width <= 0 || mask.stride < mask.width || mask.height <= 0) return Status::kBadArgument;
    const int hs = z.hs, ws = z.ws, r = z.r, d = z.d, N = d * d;
    const int64_t n = (int64_t)hs * ws;
    const int64_t padded = ((int64_t)hs + 1) * ((int64_t)ws + 1);

    float* table = takeArray<float>(cursor, (int64_t)N);
    uint8_t* reduced = takeArray<uint8_t>(cursor, n);
    int32_t* sii = takeArray<int32_t>(cursor, padded);
    int32_t* v = takeArray<int32_t>(cursor, n);
    int32_t* A = takeArray<int32_t>(cursor, n);
    int32_t* B = takeArray<int32_t>(cursor, n);
    if (!table || !reduced || !sii || !v || !A || !B) return Status::kNoMemory;

    buildWindowScaleTable(table, r);
    const PlaneView samples = packedView(reduced, ws, hs);
    pickBlockSamples(luma, samples, s);
    if (pass.curve != nullptr) {
        // The samples as lightening leaves them; the stretched mask of a
        // row's samples goes to the V buffer (not in use yet) first.
        uint8_t* m = reinterpret_cast<uint8_t*>(v);
        for (int i = 0; i < hs; ++i) {
            uint8_t* out = samples.row(i);
            expandedMaskSamples(*pass.expansion, mask, i << s, s, ws, m);
            for (int j = 0; j < ws; ++j) out[j] = lightenBlendArith(out[j], pass.curve[out[j]], m[j]);
        }
    }

    uint64_t mark = cursor.used;
    int64_t* integral64 = takeIntegral<int64_t>(cursor, padded);
    if (!integral64) return Status::kNoMemory;
    integralImageOfProducts(samples, samples, integral64);
    normalizedBoxSum64(integral64, table, packedView(sii, ws, hs), r);
    cursor.used = mark;

    int32_t* si = takeArray<int32_t>(cursor, padded);
    if (!si) return Status::kNoMemory;
    mark = cursor.used;
    int32_t* integral32 = takeIntegral<int32_t>(cursor, padded);
    if (!integral32) return Status::kNoMemory;
    integralImage(samples, integral32);
    normalizedBoxSum(integral32, table, packedView(si, ws, hs), r);
    cursor.used = mark;

    SmoothCoefficientsForm coefficients = smoothCoefficientsPortable;
    takeVectorForm(&coefficients, smoothCoefficientsVector, kSmoothCoefficientsIsa);
    coefficients(sii, si, n, N, params.eps, v, A, B);

    for (int32_t* c : {A, B}) {
        ScratchCursor throwaway = cursor;
        int64_t* integral = takeIntegral<int64_t>(throwaway, boxMeanIntegralBytes(hs, ws) / (int64_t)sizeof(int64_t));
        if (!integral) return Status::kNoMemory;
        boxMeanInPlaceWithScratch(packedView(c, ws, hs), d, integral);
    }
    int32_t* pa = sii;
    int32_t* pb = si;
    padCoefficients(pa, A, hs, ws);
    padCoefficients(pb, B, hs, ws);

    // v, A and B are spent: the block mask and its row spans take their place.
    uint8_t* blockMask = reinterpret_cast<uint8_t*>(v);
    int32_t* blockBegin = A;
    int32_t* blockEnd = B;
    fillBlockMask(mask, width, height, s, hs, ws, blockMask, blockBegin, blockEnd);

    pass.smoothLevel = level;
    pass.shift = s;
    pass.reducedWidth = ws;
    pass.reducedRows = hs;
    pass.pa = pa;
    pass.pb = pb;
    pass.blockMask = blockMask;
    pass.blockBegin = blockBegin;
    pass.blockEnd = blockEnd;
    return Status::kOk;
}

}  // namespace

int64_t skinRetouchScratchBytes(int width, int height, int maskCols, int maskRows, int s, bool lighten, bool smooth) {
    int64_t bytes = 0;
    // The slices' rows once: the smoothing's bytes hold them when it runs.
    const int64_t smoothBytes = smooth ? smoothScratchBytes(width, height, s) : 0;
    if (lighten) bytes += maskExpansionBytes(maskCols, maskRows, width, height);
    if (smoothBytes > 0) {
        bytes += smoothBytes + (lighten ? 64 : 0);  // the rows then start behind the stretch
    } else if (lighten) {
        bytes += retouchRowScratchBytes(width);
    }
    return bytes;
}

Status skin_retouch_process(const SkinRetouchRequest& req, const RunOptions& run) {
    const bool lighten = req.lightenCurve != nullptr, smooth = req.smoothLevel != 0;
    if (!lighten && !smooth) return Status::kOk;
    const PlaneView& luma = req.luma;
    const ConstPlaneView& mask = req.mask;
    if (luma.data == nullptr || mask.data == nullptr) return Status::kBadArgument;
    const int width = luma.width, height = luma.height;
    if (width <= 0 || height <= 0 || luma.stride < width) return Status::kOk;
    if (lighten && (mask.width <= 0 || mask.stride < mask.width || mask.height <= 0)) return Status::kBadArgument;

    ScratchCursor cursor = run.scratch;
    RetouchPass pass = RetouchPass();
    pass.luma = luma;
    pass.mask = mask;
    pass.shift = req.shift;  // the form's block size, also for lightening alone
    MaskExpansion expansion;
    RetouchRowScratch none[kRetouchSlices] = {};
    pass.scratch = none;
    RetouchRowScratch* rows = nullptr;
    if (lighten) {
        if (buildMaskExpansion(mask, width, height, req.maskStripes, cursor, expansion))
            rows = takeRetouchRowScratch(cursor, width);
        if (rows != nullptr) {
            pass.scratch = rows;
            pass.curve = req.lightenCurve;
            pass.expansion = &expansion;
        } else {
            // No room for the stretch: no lightening; smoothing may still run.
            if (!smooth) return Status::kNoMemory;
            cursor = run.scratch;
        }
    }
    Status status = Status::kOk;
    if (smooth) {
        // The slices' rows serve the smoothing as well (the vector form's
        // coefficient lanes), first of its blocks; a frame too small to
        // smooth needs none.
        if (rows == nullptr && req.shift >= 1 && req.shift <= 3 && smoothScratchBytes(width, height, req.shift) > 0) {
            rows = takeRetouchRowScratch(cursor, width);
            if (rows == nullptr) return Status::kNoMemory;  // nothing else runs: no lightening either
            pass.scratch = rows;
        }
        status = prepareSmoothing(mask, luma, req.smoothLevel, req.shift, cursor, pass);
        // Without room for the smoothing the lightening still runs.
        if (!ok(status)) pass.smoothLevel = 0;
        if (!ok(status) && !lighten) return status;
    }
    if (pass.curve == nullptr && pass.smoothLevel == 0) return status;
    setRetouchRows(pass);
    if (!ok(runRetouchPass(pass, run))) return Status::kRunFailed;
    return status;
}

Status skin_smooth_process(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, const RunOptions& run) {
    if (level == 0) return Status::kOk;
    const SkinRetouchRequest req = {mask, luma, nullptr, 1, level, s};
    return skin_retouch_process(req, run);
}
