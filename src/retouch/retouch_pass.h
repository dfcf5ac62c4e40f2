// One pass of skin retouching over the rows that hold skin: per pixel the
// lightening blend under the stretched mask (mask/mask_expand.h), then the
// smoothing's block expansion on the lightened value, each byte read and
// written once.  The bytes are those of lightening the whole frame first
// and smoothing it afterwards: every pixel's result depends only on its own
// value, its mask values and coefficients computed before the pass.
#ifndef QRN_RETOUCH_RETOUCH_PASS_H
#define QRN_RETOUCH_RETOUCH_PASS_H

#include <stdint.h>

#include "common/cpu_features.h"
#include "common/run_options.h"
#include "common/status.h"
#include "image/plane_view.h"
#include "qrn_parallel.h"
#include "retouch/mask_expand.h"

// Row slices of one pass.
constexpr int kRetouchSlices = 8;

// (m*c + (255 - m)*y + 127) / 255 without a table or a division: the sum is
// below 2^16, where t * 0x8081 >> 23 is t / 255 exactly.
inline uint8_t lightenBlendArith(int32_t y, int32_t c, int32_t m) {
    const uint32_t t = (uint32_t)(m * (c - y) + 255 * y + 127);
    return (uint8_t)((t * 0x8081u) >> 23);
}

// Scratch of one slice: the two horizontal sums of the source mask rows of
// the current row pair, the stretched mask of the current row and the curve
// values of its pixels (vector form), and the vector form's per-pixel
// smoothing coefficients of the current row with their steps to the next
// and its column taps of the mask's horizontal sums in the order its lanes
// read them (kSmoothLaneRows rows of laneStride 16-bit entries).  The byte
// rows and
// the lane rows reach kRetouchRowPadding entries past the width, so that
// a vector of sixteen lanes may start at the last eight pixels.
constexpr int32_t kRetouchRowPadding = 16;
constexpr int32_t kSmoothLaneRows = 11;
struct RetouchRowScratch {
    int32_t* h0;      // width entries
    int32_t* h1;      // width entries
    uint8_t* mask;    // width + kRetouchRowPadding entries
    uint8_t* curve;   // width + kRetouchRowPadding entries
    uint16_t* lanes;  // kSmoothLaneRows * laneStride entries
    int32_t laneStride;  // width + kRetouchRowPadding
};

struct RetouchPass {
    PlaneView luma;       // frame luma, changed in place
    ConstPlaneView mask;  // reduced skin mask
    // Lightening: curve null means none.
    const uint8_t* curve;          // LightenTables::curve
    const MaskExpansion* expansion;
    RetouchRowScratch* scratch;    // kRetouchSlices records
    // Smoothing: level 0 means none.
    int32_t smoothLevel;
    int32_t shift;         // s: blocks are 2^s square
    int32_t reducedWidth;  // ws
    int32_t reducedRows;   // hs
    const int32_t* pa;     // padded mean gain, row stride ws + 1
    const int32_t* pb;     // padded mean offset, row stride ws + 1
    const uint8_t* blockMask;     // hs x ws: mask value of each block (0: left alone)
    const int32_t* blockBegin;    // hs: first block of the row whose mask is not 0
    const int32_t* blockEnd;      // hs: one past the last
    // Rows [rowBegin, rowEnd) hold every pixel the pass changes.
    int32_t rowBegin, rowEnd;
};

// Scratch bytes of the slices' row records for a frame width, alignment
// included.
int64_t retouchRowScratchBytes(int width);
// Takes the slices' row records and their rows from cursor; null when it
// has no room.
RetouchRowScratch* takeRetouchRowScratch(ScratchCursor& cursor, int width);

// The rows [y0, y1) of the pass with slice scratch s.  The portable form
// works for every shift.  The vector form for 8 x 8 blocks
// (retouchRowsVector8, retouch_pass_vector.cpp) is built for AVX2 on x86-64
// and NEON on aarch64 and needs the slice's lane rows; the slices take it
// for shift 3 where it may run (takeVectorForm, common/cpu_features.h).
using RetouchRowsForm = void (*)(const RetouchPass& pass, RetouchRowScratch& s, int y0, int y1);
constexpr int32_t kRetouchVectorIsa = kCpuAvx2 | kCpuNeon;
void retouchRowsPortable(const RetouchPass& pass, RetouchRowScratch& s, int y0, int y1);
void retouchRowsVector8(const RetouchPass& pass, RetouchRowScratch& s, int y0, int y1);

// Runner callback: slice piece->index of kRetouchSlices of the pass's rows,
// the vector form where the dispatcher lets it run.  Returns null.
void* retouchPassSlice(CQRNParallelParam* piece, void* pass);

// Runs the pass's kRetouchSlices slices on run.runner as run.pieces groups
// (null: on the calling thread, in order).  kOk, or kRunFailed when a slice
// ended in an exception.
Status runRetouchPass(RetouchPass& pass, const RunOptions& run);

// The per-block mask values, block row spans and the pass's row range;
// blockMask holds hs * ws bytes, blockBegin and blockEnd hs entries each.
void fillBlockMask(const ConstPlaneView& mask, int frameWidth, int frameRows, int s, int hs, int ws,
                   uint8_t* blockMask, int32_t* blockBegin, int32_t* blockEnd);

// Sets pass.rowBegin / rowEnd from its lightening and smoothing parts.
void setRetouchRows(RetouchPass& pass);

#endif
