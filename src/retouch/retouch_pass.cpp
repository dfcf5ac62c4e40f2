// The retouching pass: its portable form, the choice of form, the slices on
// the runner and the per-block mask of the smoothing.
#include "retouch/retouch_pass.h"

#include "common/cpu_features.h"
#include "qrn_slice_groups.h"
#include "retouch/retouch_rows.h"

namespace {

// Scalar operations that retouchRowsT is instantiated with, the counterpart of VectorOps in
// retouch_pass_vector.cpp. It keeps only a reference to the pass and ignores the slice scratch, so
// it also works on a record without lane rows.
struct PortableOps {
    PortableOps(const RetouchPass& pass, RetouchRowScratch&) : p(pass) {}
    const RetouchPass& p;
    void rowSums(const MaskExpansion& e, const uint8_t* r, int x0, int x1, int32_t* h) const {
        maskRowSums(e, r, x0, x1, h);
    }
    // Each weighted product is truncated on its own before the two are added. The vector form
    // truncates in the same order, so merging the shifts here could make the two forms differ by a
    // unit.
    void vertical(const MaskTap& t, const int32_t* h0, const int32_t* h1, uint8_t* m, int x0, int x1) const {
        for (int x = x0; x < x1; ++x)
            m[x] = (uint8_t)((((t.w0 * (h0[x] >> 4)) >> 16) + ((t.w1 * (h1[x] >> 4)) >> 16) + 2) >> 2);
    }
    // Empty because lighten below reads curve[v] directly and ignores the row of curve values the
    // vector form prepares.
    void curveRow(const uint8_t*, const uint8_t*, int, int, uint8_t*) const {}
    void lighten(uint8_t* row, const uint8_t* m, const uint8_t* curve, const uint8_t*, int x0, int x1) const {
        for (int x = x0; x < x1; ++x) {
            const int32_t v = row[x];
            row[x] = lightenBlendArith(v, curve[v], m[x]);
        }
    }
    template <int S>
    void blockRow(uint8_t* row, int y, const uint8_t* lm, const uint8_t*, int j0, int j1) const {
        smoothBlockRowPortable<S>(p, row, y, lm, j0, j1);
    }
};

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128.
int64_t aligned(int64_t bytes) { return (bytes + 63) & ~(int64_t)63; }

}  // namespace

void retouchRowsPortable(const RetouchPass& p, RetouchRowScratch& s, int y0, int y1) {
    // The default also takes shifts outside 1..3. These can arrive with lightening alone, since
    // prepareSmoothing leaves the smoothing off for them.
    switch (p.shift) {
        case 1: retouchRowsT<1, PortableOps>(p, s, y0, y1); break;
        case 2: retouchRowsT<2, PortableOps>(p, s, y0, y1); break;
        default: retouchRowsT<3, PortableOps>(p, s, y0, y1); break;
    }
}

// Has to mirror the takes in takeRetouchRowScratch one for one. For width 100 a slice's rows need
// 2 * 448 + 2 * 128 + 2560 = 3712 bytes. The last 64 cover a cursor that starts off a 64-byte
// boundary; smoothScratchBytes subtracts them again to add its own.
int64_t retouchRowScratchBytes(int width) {
    if (width <= 0) return 0;
    const int64_t padded = (int64_t)width + kRetouchRowPadding;
    return aligned(kRetouchSlices * (int64_t)sizeof(RetouchRowScratch)) +
           kRetouchSlices * (2 * aligned((int64_t)width * 4) + 2 * aligned(padded) +
                             aligned(kSmoothLaneRows * padded * 2)) +
           64;
}

// On failure the cursor may already have moved past some rows, so a caller that goes on must
// restore it, as skin_retouch_process does.
RetouchRowScratch* takeRetouchRowScratch(ScratchCursor& cursor, int width) {
    if (width <= 0) return nullptr;
    RetouchRowScratch* rows =
        static_cast<RetouchRowScratch*>(cursorTake(cursor, kRetouchSlices * sizeof(RetouchRowScratch)));
    if (rows == nullptr) return nullptr;
    for (int k = 0; k < kRetouchSlices; ++k) {
        rows[k].h0 = static_cast<int32_t*>(cursorTake(cursor, (size_t)width * 4));
        rows[k].h1 = static_cast<int32_t*>(cursorTake(cursor, (size_t)width * 4));
        const size_t padded = (size_t)width + kRetouchRowPadding;
        rows[k].mask = static_cast<uint8_t*>(cursorTake(cursor, padded));
        rows[k].curve = static_cast<uint8_t*>(cursorTake(cursor, padded));
        rows[k].lanes = static_cast<uint16_t*>(cursorTake(cursor, kSmoothLaneRows * padded * 2));
        rows[k].laneStride = (int32_t)padded;
        if (!rows[k].h0 || !rows[k].h1 || !rows[k].mask || !rows[k].curve || !rows[k].lanes) return nullptr;
    }
    return rows;
}

void* retouchPassSlice(CQRNParallelParam* piece, void* pass) {
    const RetouchPass& p = *static_cast<const RetouchPass*>(pass);
    const int n = p.rowEnd - p.rowBegin;
    if (n <= 0 || piece->index < 0 || piece->index >= kRetouchSlices) return nullptr;
    // Slices of whole block rows, so that each keeps its mask row sums.
    int start = 0, end = 0;
    getThreadStartAndEndLine(piece->count, piece->index, n, start, end, 8);
    if (end <= start) return nullptr;
    // The scratch record is chosen by slice index alone, so two slices with the same index must
    // not run at once.
    RetouchRowScratch& s = p.scratch[piece->index];
    RetouchRowsForm rows = retouchRowsPortable;
    if (p.shift == 3 && s.lanes != nullptr) takeVectorForm(&rows, retouchRowsVector8, kRetouchVectorIsa);
    rows(p, s, p.rowBegin + start, p.rowBegin + end);
    return nullptr;
}

Status runRetouchPass(RetouchPass& pass, const RunOptions& run) {
    if (run.runner == nullptr) {
        for (int k = 0; k < kRetouchSlices; ++k) {
            CQRNParallelParam piece{k, kRetouchSlices};
            retouchPassSlice(&piece, &pass);
        }
        return Status::kOk;
    }
    return runSliceGroups(*run.runner, retouchPassSlice, &pass, kRetouchSlices, run.pieces) == 0 ? Status::kOk
                                                                                                  : Status::kRunFailed;
}

void fillBlockMask(const ConstPlaneView& mask, int frameWidth, int frameRows, int s, int hs, int ws,
                   uint8_t* blockMask, int32_t* blockBegin, int32_t* blockEnd) {
    const int maskCols = mask.width, maskRows = mask.height;
    // The mask cell covering the centre of block (i, j), as the block
    // expansion has always looked it up: its column depends on j alone, so
    // the columns of a run of blocks are stepped once and serve every row.
    for (int i = 0; i < hs; ++i) {
        // An empty span to start from: each run of columns below can only lower the begin and
        // raise the end.
        blockBegin[i] = ws;
        blockEnd[i] = 0;
    }
    constexpr int kRun = 256;
    int32_t cols[kRun];
    // Steps col = floor(((j << s) + half a block) * maskCols / frameWidth) without dividing per
    // block; rem is the remainder and both carry over from run to run. With s = 3, maskCols = 100
    // and frameWidth = 640, step is 800 and rem starts at 400: columns 0, 1, 3 follow with
    // remainders 400, 560, 80.
    const int64_t step = ((int64_t)1 << s) * maskCols;
    int64_t rem = (int64_t)((1 << s) >> 1) * maskCols;
    int col = (int)(rem / frameWidth);
    rem -= (int64_t)col * frameWidth;
    for (int j0 = 0; j0 < ws; j0 += kRun) {
        const int n = ws - j0 < kRun ? ws - j0 : kRun;
        for (int k = 0; k < n; ++k) {
            cols[k] = col < maskCols ? col : maskCols - 1;
            rem += step;
            // A loop, not a single test, because one block can cross several mask cells when the
            // mask is finer than the blocks.
            while (rem >= frameWidth) {
                rem -= frameWidth;
                ++col;
            }
        }
        for (int i = 0; i < hs; ++i) {
            int64_t cellRow = (((int64_t)i << s) + ((1 << s) >> 1)) * maskRows / frameRows;
            if (cellRow >= maskRows) cellRow = maskRows - 1;
            const uint8_t* maskRow = mask.row(cellRow);
            uint8_t* out = blockMask + (int64_t)i * ws + j0;
            // ws stands for "no non-zero block seen in this run", so such a run leaves the row's
            // span untouched.
            int b = ws, e = 0;
            for (int k = 0; k < n; ++k) {
                const uint8_t m = maskRow[cols[k]];
                out[k] = m;
                if (m != 0) {
                    if (b == ws) b = j0 + k;
                    e = j0 + k + 1;
                }
            }
            // The span is the hull over all runs and may enclose blocks of mask 0.
            if (b < blockBegin[i]) blockBegin[i] = b;
            if (e > blockEnd[i]) blockEnd[i] = e;
        }
    }
    for (int i = 0; i < hs; ++i) {
        if (blockBegin[i] >= blockEnd[i]) blockBegin[i] = blockEnd[i] = 0;
    }
}

// Needs the expansion, or the block spans from fillBlockMask, to be in place first. The result is
// one hull, so rows between the first and last changed ones may hold nothing to change.
void setRetouchRows(RetouchPass& p) {
    int first = p.luma.height, last = 0;
    if (p.curve != nullptr && p.expansion != nullptr) {
        for (int y = 0; y < p.luma.height; ++y) {
            int x0, x1;
            maskRowSpan(*p.expansion, y, x0, x1);
            if (x1 > x0) {
                if (y < first) first = y;
                last = y + 1;
            }
        }
    }
    if (p.smoothLevel != 0) {
        for (int i = 0; i < p.reducedRows; ++i) {
            if (p.blockEnd[i] <= p.blockBegin[i]) continue;
            // Block rows become frame rows: with shift 3, block row 5 covers rows 40 up to but not
            // including 48.
            if ((i << p.shift) < first) first = i << p.shift;
            if (((i + 1) << p.shift) > last) last = (i + 1) << p.shift;
        }
    }
    // With nothing to change the range becomes 0, 0, and each slice returns at its first check.
    p.rowBegin = first < last ? first : 0;
    p.rowEnd = first < last ? last : 0;
}
