// The samples of the vertical slimming warps: for each block of a block row,
// the three rows it interpolates between and its fraction, computed for a
// run of blocks ahead of the pixel writes.  They depend on the shift and the
// block's position only, never on pixel values, so computing them ahead
// leaves every read and write of the warp where it was.  The vector form
// (4 lanes of GCC vector extensions: SSE2 on x86-64, NEON on 64-bit ARM)
// does the same single-precision operations in the same order as the
// portable form and gives the same numbers; the portable form is the
// reference and takes the runs whose values do not fit 32-bit lanes.
#ifndef QRN_RESHAPE_SLIM_ROW_SAMPLES_H
#define QRN_RESHAPE_SLIM_ROW_SAMPLES_H

#include <stdint.h>

#include "common/cpu_features.h"
#include "reshape/slim_warp.h"

// Blocks of one run, a multiple of the 4 lanes.
constexpr int32_t kRowSampleRun = 64;

// Block j of a run (column xl0 + 2 j) samples rows r0[j], r1[j], r2[j] at
// fraction f[j] in 1/256 (row y from r0 and r1, row y + 1 from r1 and r2);
// on[j] == 0 leaves the block alone (outside the disc or moved by less than
// the cut-off).  Rows are inside the frame and f in 0..256 for every block
// of the run, also those left alone; entries from count on are unspecified.
struct RowSampleRun {
    int32_t r0[kRowSampleRun];
    int32_t r1[kRowSampleRun];
    int32_t r2[kRowSampleRun];
    int32_t f[kRowSampleRun];
    int32_t on[kRowSampleRun];
};

// The samples of count blocks (1 .. kRowSampleRun) of block row y from
// column xl0 on, for a frame of height rows, into out.  thr is the cut-off
// of k.
using RowSampleRunForm = void (*)(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y,
                                  float thr, int32_t height);
void rowSampleRunPortable(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                          int32_t height);
// The same in 4-lane vectors (slim_row_samples_vector.cpp); a run with a
// value that does not fit the lanes exactly goes to the portable form.
void rowSampleRunVector(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                        int32_t height);
constexpr int32_t kRowSampleVectorIsa = kCpuSse2 | kCpuNeon;
// The vector form where it may run (takeVectorForm), else the portable one.
void rowSampleRun(RowSampleRun* out, const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr,
                  int32_t height);

// The writes of the kPairGroup neighbouring blocks j .. j + 7 of a run
// (block j at column xl0 + 2 j of block row y) into the frame: each block
// that is on interpolates its two luma rows (lowerFirst: row y + 1 first)
// and then its chroma pair.  The portable form (slim_warp.cpp) writes one
// block after the other; the vector form (slim_row_samples_vector.cpp) the
// eight at once, one step of all of them before the next, which reads and
// writes the same bytes because the blocks own disjoint column pairs.
constexpr int32_t kPairGroup = 8;
using PairGroupForm = void (*)(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                               bool lowerFirst);
void writePairGroupPortable(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                            bool lowerFirst);
void writePairGroupVector(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                          bool lowerFirst);
constexpr int32_t kPairGroupIsa = kCpuSse2 | kCpuNeon;

// The samples of the horizontal slimming warps.  Block j of a run (its
// weight column xw0 - 2 j walking right to left, xw0 + 2 j left to right;
// its left column xl the weight column less 1, or the weight column)
// moves when its weight column lies in the disc and its radial weight
// w = trunc(float(R2 - r2) * (256 / R2) + 0.5) (R2 the radius2, at least 1)
// reaches the cut-off trunc(256 thr + 0.5); with D = w dx w its pixels
// take the values at p = xl - (D >> 16): a = p, b = p + 1, e = p - 1, each
// clamped to the row, at fraction f = (D >> 8) & 255.  on[j] == 0 leaves
// the block alone (a, b, e, f 0 then).  The vector form (4 lanes, the same
// single-precision operations in the same order) takes the runs whose
// values fit 32-bit lanes and hands the others to the portable form.
struct ColumnSampleRun {
    int32_t a[kRowSampleRun];
    int32_t b[kRowSampleRun];
    int32_t e[kRowSampleRun];
    int32_t f[kRowSampleRun];
    int32_t on[kRowSampleRun];
};
using ColumnSampleRunForm = void (*)(ColumnSampleRun* out, const LocalShift& shift, int32_t xw0, bool descending,
                                     int32_t count, int32_t y, float thr, int32_t width);
void columnSampleRunPortable(ColumnSampleRun* out, const LocalShift& shift, int32_t xw0, bool descending,
                             int32_t count, int32_t y, float thr, int32_t width);
void columnSampleRunVector(ColumnSampleRun* out, const LocalShift& shift, int32_t xw0, bool descending, int32_t count,
                           int32_t y, float thr, int32_t width);
constexpr int32_t kColumnSampleVectorIsa = kCpuSse2 | kCpuNeon;

#endif
