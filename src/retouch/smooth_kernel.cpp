// Skin smoothing: statistics at one sample per block, guided-filter
// coefficients with 8 fractional bits, and the bilinear block expansion
// in six bands on the caller's parallel runner.
#include "retouch/smooth_kernel.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "image/cpu_features.h"
#include "mask/scratch_arena.h"
#include "qrn_slice_groups.h"
#include "retouch/retouch_pass.h"
#include "retouch/smooth_blocks.h"
#include "retouch/smoothing_filters.h"

SmoothFilterParams smoothFilterParams(int width, int height) {
    SmoothFilterParams p;
    p.radius = (width <= 1280 && height <= 1280) ? 8 : 24;
    p.eps = (width <= 960 && height <= 960) ? 400.0f : 225.0f;
    return p;
}

namespace {

// Bump allocation from a private copy of the arena's cursor: 64-byte
// aligned, zero-filled, and null when the block's capacity would be passed.
// A copy never grows: a larger block would belong to nobody.
void* takeScratch(ScratchArena& cursor, int64_t bytes) {
    if (bytes < 0) return nullptr;
    return arenaTake(&cursor, (size_t)bytes);
}

template <typename T>
T* takeArray(ScratchArena& cursor, int64_t count) {
    return static_cast<T*>(takeScratch(cursor, count * (int64_t)sizeof(T)));
}

// The same without the zero-fill, for an integral image: it writes every
// entry (row 0 and column 0 included) before any is read.
template <typename T>
T* takeIntegral(ScratchArena& cursor, int64_t count) {
    if (count < 0) return nullptr;
    return static_cast<T*>(arenaTakeUnfilled(&cursor, (size_t)(count * (int64_t)sizeof(T))));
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

void skinSmoothBandPortable(const SmoothThreadArgs& a) {
    switch (a.shift) {
        case 1: smoothBand<2, expandBlockPortable<2>>(a); break;
        case 2: smoothBand<4, expandBlockPortable<4>>(a); break;
        case 3: smoothBand<8, expandBlockPortable<8>>(a); break;
        default: break;
    }
}

SmoothBandForm smoothBandForm(int shift) {
    if (shift == 3 && cpuRuns(kSmoothVectorIsa)) return skinSmoothBandVector8;
    return skinSmoothBandPortable;
}

void* skinSmoothThread(void* args) {
    const SmoothThreadArgs& a = *static_cast<const SmoothThreadArgs*>(args);
    smoothBandForm(a.shift)(a);
    return nullptr;
}

void splitSmoothBands(int rows, int32_t* begin, int32_t* end) {
    const int q = rows / kSmoothBands;
    int first = rows - (kSmoothBands - 1) * q;
    begin[0] = 0;
    end[0] = first;
    for (int k = 1; k < kSmoothBands; ++k) {
        begin[k] = end[k - 1];
        end[k] = begin[k] + q;
    }
}

namespace {

void* smoothBandPiece(CQRNParallelParam* band, void* args) {
    skinSmoothThread(static_cast<SmoothThreadArgs*>(args) + band->index);
    return nullptr;
}

}  // namespace

Status runSmoothBands(SmoothThreadArgs* args, int count, CQRNParallel* runner, int pieces) {
    count = std::min(count, kSmoothBands);
    if (runner == nullptr) {
        for (int k = 0; k < count; ++k) skinSmoothThread(&args[k]);
        return Status::kOk;
    }
    return runSliceGroups(*runner, smoothBandPiece, args, count, pieces) == 0 ? Status::kOk : Status::kRunFailed;
}

int64_t smoothScratchBytes(int width, int height, int s) {
    const ReducedSize z = reducedSize(width, height, s);
    if (z.hs < z.d || z.ws < z.d) return 0;
    const int64_t n = (int64_t)z.hs * z.ws;
    const int64_t padded = ((int64_t)z.hs + 1) * ((int64_t)z.ws + 1);
    // Kept to the end: scale table, reduced image, SII/PA, V, A, B.
    const int64_t kept = aligned((int64_t)z.d * z.d * (int64_t)sizeof(float)) + aligned(n) + aligned(padded * 4) +
                         3 * aligned(n * 4);
    // Then either the 64-bit integral, or SI/PB followed by either the 32-bit
    // integral or the band records and a box mean's integral; the last block
    // of each needs no padding behind it.
    const int64_t bands = aligned(kSmoothBands * (int64_t)sizeof(SmoothThreadArgs)) +
                          boxMeanIntegralBytes(z.hs, z.ws);
    const int64_t peak = std::max(padded * 8, aligned(padded * 4) + std::max(padded * 4, bands));
    // 64 more for a fill level that is not on a 64-byte boundary.
    return kept + peak + 64;
}

namespace {

// The smoothing part of a pass: coefficients from the block samples of the
// luma as lightening leaves it (lighten: the pass's curve and stretch, else
// the luma as it is), then the per-block mask.  0 with the pass's
// smoothing set, 0 without it when the frame is too small to smooth, or
// Status::kNoMemory or Status::kBadArgument (a mask view without cells).
Status prepareSmoothing(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, ScratchArena& cursor,
                     RetouchPass& pass, SmoothThreadArgs** bands = nullptr) {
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
        // The samples as lightening leaves them.
        for (int i = 0; i < hs; ++i) {
            uint8_t* out = samples.row(i);
            for (int j = 0; j < ws; ++j) {
                const int32_t m = expandedMaskAt(*pass.expansion, mask, j << s, i << s);
                out[j] = lightenBlendArith(out[j], pass.curve[out[j]], m);
            }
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

    for (int64_t k = 0; k < n; ++k) v[k] = N * sii[k] - si[k] * si[k];
    const float nnEps = (float)(N * N) * params.eps;
    const float invN = 1.0f / (float)N;
    for (int64_t k = 0; k < n; ++k) {
        const float var = (float)v[k];
        const float a = var / (nnEps + var);
        const float a256 = a * 256.0f;
        A[k] = (int32_t)a256;
        const float mean = (float)si[k];
        B[k] = (int32_t)(fmaf(-a256, mean, (float)(si[k] * 256)) * invN);
    }

    // The band records of the banded block expansion (in the pass, only
    // the place where the box means' integral starts).
    SmoothThreadArgs* args = takeArray<SmoothThreadArgs>(cursor, kSmoothBands);
    if (!args) return Status::kNoMemory;
    if (bands != nullptr) *bands = args;
    for (int32_t* c : {A, B}) {
        ScratchArena throwaway = cursor;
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
    if (lighten) bytes += maskExpansionBytes(maskCols, maskRows, width, height) + retouchRowScratchBytes(width);
    if (smooth) bytes += smoothScratchBytes(width, height, s);
    return bytes;
}

Status skin_retouch_process(const SkinRetouchRequest& req, const ScratchArena* arena, CQRNParallel* runner, int pieces) {
    const bool lighten = req.lightenCurve != nullptr, smooth = req.smoothLevel != 0;
    if (!lighten && !smooth) return Status::kOk;
    const PlaneView& luma = req.luma;
    const ConstPlaneView& mask = req.mask;
    if (luma.data == nullptr || mask.data == nullptr || arena == nullptr) return Status::kBadArgument;
    const int width = luma.width, height = luma.height;
    if (width <= 0 || height <= 0 || luma.stride < width) return Status::kOk;
    if (lighten && (mask.width <= 0 || mask.stride < mask.width || mask.height <= 0)) return Status::kBadArgument;

    ScratchArena cursor = *arena;
    RetouchPass pass = RetouchPass();
    pass.luma = luma;
    pass.mask = mask;
    pass.shift = req.shift;  // the form's block size, also for lightening alone
    MaskExpansion expansion;
    RetouchRowScratch none[kRetouchSlices] = {};
    pass.scratch = none;
    if (lighten) {
        RetouchRowScratch* rows = nullptr;
        if (buildMaskExpansion(mask, width, height, req.maskStripes, cursor, expansion))
            rows = takeRetouchRowScratch(cursor, width);
        if (rows != nullptr) {
            pass.scratch = rows;
            pass.curve = req.lightenCurve;
            pass.expansion = &expansion;
        } else {
            // No room for the stretch: no lightening; smoothing may still run.
            if (!smooth) return Status::kNoMemory;
            cursor = *arena;
        }
    }
    Status status = Status::kOk;
    if (smooth) {
        status = prepareSmoothing(mask, luma, req.smoothLevel, req.shift, cursor, pass);
        // Without room for the smoothing the lightening still runs.
        if (!ok(status)) pass.smoothLevel = 0;
        if (!ok(status) && !lighten) return status;
    }
    if (pass.curve == nullptr && pass.smoothLevel == 0) return status;
    setRetouchRows(pass);
    if (!ok(runRetouchPass(pass, runner, pieces))) return Status::kRunFailed;
    return status;
}

Status skin_smooth_process(const ConstPlaneView& mask, const PlaneView& luma, int level, int s, const ScratchArena* arena,
                        CQRNParallel* runner, int pieces) {
    if (level == 0) return Status::kOk;
    const SkinRetouchRequest req = {mask, luma, nullptr, 1, level, s};
    return skin_retouch_process(req, arena, runner, pieces);
}

Status skin_smooth_process_bands(const ConstPlaneView& mask, const PlaneView& luma, int level, int s,
                                 const ScratchArena* arena, CQRNParallel* runner, int pieces) {
    if (level == 0) return Status::kOk;
    if (luma.data == nullptr || mask.data == nullptr || arena == nullptr) return Status::kBadArgument;
    const int width = luma.width, height = luma.height;
    if (width <= 0 || height <= 0 || luma.stride < width) return Status::kOk;
    ScratchArena cursor = *arena;
    RetouchPass pass = RetouchPass();
    SmoothThreadArgs* args = nullptr;
    const Status status = prepareSmoothing(mask, luma, level, s, cursor, pass, &args);
    if (!ok(status) || pass.smoothLevel == 0) return status;
    int32_t begin[kSmoothBands], end[kSmoothBands];
    splitSmoothBands(pass.reducedRows, begin, end);
    for (int k = 0; k < kSmoothBands; ++k)
        args[k] = SmoothThreadArgs{mask,      luma,   pass.pa, pass.pb, begin[k], end[k], pass.reducedWidth,
                                   level,     s,      pass.reducedWidth << s};
    return runSmoothBands(args, kSmoothBands, runner, pieces);
}
