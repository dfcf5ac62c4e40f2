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
// column xl0 on, for a frame of height rows.  thr is the cut-off of k.
void rowSampleRunPortable(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                          RowSampleRun* out);
// The same in 4-lane vectors; false, with out untouched, when a value of the
// run does not fit the lanes exactly.
bool rowSampleRunVector(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                        RowSampleRun* out);
// The vector form, or the portable form where the vector form declines.
void rowSampleRun(const LocalShift& shift, int32_t xl0, int32_t count, int32_t y, float thr, int32_t height,
                  RowSampleRun* out);

#endif
