#include "reshape/slim_warp.h"

#include "reshape/slim_row_samples.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

int64_t roundUpEven(int64_t v) { return (v + 1) & ~(int64_t)1; }
int64_t largestOddNotAbove(int64_t v) { return (v - 1) | 1; }

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

IntPoint landmark(const LandmarkShape& shape, int index) {
    return IntPoint{shape.pt[2 * index], shape.pt[2 * index + 1]};
}

// ((((p + q) >> 1) + 2 * r) / 3) per coordinate.
IntPoint cheekPoint(const LandmarkShape& shape, int p, int q, int r) {
    IntPoint a = landmark(shape, p), b = landmark(shape, q), c = landmark(shape, r);
    auto mix = [](int64_t u, int64_t v, int64_t w) { return (int32_t)((((u + v) >> 1) + 2 * w) / 3); };
    return IntPoint{mix(a.x, b.x, c.x), mix(a.y, b.y, c.y)};
}

// f * row[left] + (256 - f) * row[right], in 1/256.
uint8_t lerpColumns(const uint8_t* row, int32_t left, int32_t right, int32_t f) {
    return (uint8_t)((f * row[left] + (256 - f) * row[right]) >> 8);
}

// Vertical warps.  A block's fraction f lies in 0..256: v - floor(v) is in
// [0, 1] after rounding, so 256 f fits.  (256 - f) a + f b of two bytes is
// then at most 256 * 255, its top byte is the interpolated byte (no clamp
// needed) and two such sums side by side in the 16-bit lanes of a 32-bit
// word never carry into each other: a column pair is interpolated at once.

// Bytes p[0], p[1] in lanes 0 and 1 (bits 0..7 and 16..23), whatever the
// byte order.
inline uint32_t pairLanes(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    const uint32_t w = v;
    return (w | (w << 8)) & 0x00ff00ffu;
}

inline void storePairLanes(uint8_t* p, uint32_t lanes) {
    const uint16_t v = (uint16_t)(lanes | (lanes >> 8));
    memcpy(p, &v, sizeof v);
}

// ((256 - f) a + f b) >> 8 in each lane.
inline uint32_t lerpLanes(uint32_t a, uint32_t b, uint32_t f) { return (((256 - f) * a + f * b) >> 8) & 0x00ff00ffu; }

// Row `row` of columns xl and xl + 1 from rows top and bottom at fraction f.
inline void lerpRowPair(uint8_t* luma, int64_t stride, int32_t row, int32_t xl, int32_t top, int32_t bottom, uint32_t f) {
    const uint32_t a = pairLanes(luma + top * stride + xl);
    const uint32_t b = pairLanes(luma + bottom * stride + xl);
    storePairLanes(luma + row * stride + xl, lerpLanes(a, b, f));
}

// The chroma pair of columns xl, xl + 1 in chroma row y / 2: the mean of the
// interpolations of the block's upper and lower rows, read from the chroma
// rows of the luma rows sampled (each at most 255, their sum at most 510).
inline void lerpChromaPair(const PlaneView& chroma, int32_t y, int32_t xl, int32_t r0, int32_t r1, int32_t r2, uint32_t f) {
    const int32_t last = chroma.height - 1;  // the last chroma row, also for an odd height
    const uint32_t u0 = pairLanes(chroma.row(std::min(r0 / 2, last)) + xl);
    const uint32_t u1 = pairLanes(chroma.row(std::min(r1 / 2, last)) + xl);
    const uint32_t u2 = pairLanes(chroma.row(std::min(r2 / 2, last)) + xl);
    const uint32_t sum = lerpLanes(u0, u1, f) + lerpLanes(u1, u2, f);
    storePairLanes(chroma.row(y / 2) + xl, (sum >> 1) & 0x00ff00ffu);
}

// Block j of a run on its own: its two luma rows in the walk's order, then
// its chroma pair; a block that is off stays.
inline void writeBlock(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                       bool lowerFirst) {
    if (run.on[j] == 0) return;
    uint8_t* const luma = frame.luma.data;
    const int64_t stride = frame.luma.stride;
    const int32_t xl = xl0 + 2 * j;
    const int32_t r0 = run.r0[j], r1 = run.r1[j], r2 = run.r2[j];
    const uint32_t f = (uint32_t)run.f[j];
    if (lowerFirst) {
        lerpRowPair(luma, stride, y + 1, xl, r1, r2, f);
        lerpRowPair(luma, stride, y, xl, r0, r1, f);
    } else {
        lerpRowPair(luma, stride, y, xl, r0, r1, f);
        lerpRowPair(luma, stride, y + 1, xl, r1, r2, f);
    }
    lerpChromaPair(frame.chroma, y, xl, r0, r1, r2, f);
}

// The columns x of block row y with (x - cx)^2 + (y - cy)^2 <= limit2, as
// an inclusive range; false when the row misses the disc.  Blocks outside
// it are skipped by their own test as well, so the range only saves work.
bool discColumns(const LocalShift& s, int64_t limit2, int32_t y, int64_t* lo, int64_t* hi) {
    const int64_t ey = (int64_t)y - s.y;
    const int64_t rest = limit2 - ey * ey;
    if (rest < 0) return false;
    int64_t m = (int64_t)sqrt((double)rest);
    while (m * m > rest) --m;
    while ((m + 1) * (m + 1) <= rest) ++m;
    *lo = (int64_t)s.x - m;
    *hi = (int64_t)s.x + m;
    return true;
}

// The first block column from `first` in steps of 2 that is >= lo.
int64_t firstFrom(int64_t first, int64_t lo) { return lo <= first ? first : first + ((lo - first + 1) & ~(int64_t)1); }
// The first block column from `first` down in steps of 2 that is <= hi.
int64_t firstDownFrom(int64_t first, int64_t hi) { return hi >= first ? first : first - ((first - hi + 1) & ~(int64_t)1); }

// A block column clamped to just outside the window, so that a range beyond
// it stays empty after the conversion to 32 bits.
int32_t inWindow(const ShiftWindow& w, int64_t x) { return (int32_t)clampTo(x, (int64_t)w.xs - 2, (int64_t)w.xe + 2); }

}  // namespace

void writePairGroupPortable(const RowSampleRun& run, const FrameView& frame, int32_t y, int32_t xl0, int32_t j,
                            bool lowerFirst) {
    for (int32_t k = j; k < j + kPairGroup; ++k) writeBlock(run, frame, y, xl0, k, lowerFirst);
}

ShiftWindow shiftWindow(const LocalShift& s, int32_t width, int32_t height) {
    const int64_t rx0 = std::min<int64_t>(s.radius, s.x), rx1 = std::min<int64_t>(s.radius, (int64_t)width - 1 - s.x);
    const int64_t ry0 = std::min<int64_t>(s.radius, s.y), ry1 = std::min<int64_t>(s.radius, (int64_t)height - 1 - s.y);
    const int64_t xs = roundUpEven(s.x - rx0), ys = roundUpEven(s.y - ry0);
    // Capped at the last column and row: with xs rounded up, xs + rx0 + rx1
    // can reach the width itself.
    const int64_t xe = largestOddNotAbove(std::min<int64_t>(xs + rx0 + rx1, width - 1));
    const int64_t ye = largestOddNotAbove(std::min<int64_t>(ys + ry0 + ry1, height - 1));
    ShiftWindow w;
    w.xs = (int32_t)std::min<int64_t>(xs, width);
    w.ys = (int32_t)std::min<int64_t>(ys, height);
    w.xe = (int32_t)std::max<int64_t>(xe, -1);
    w.ye = (int32_t)std::max<int64_t>(ye, -1);
    return w;
}

namespace {

// The walks with their direction fixed at compile time, so that the inner
// loops carry no test of it.
template <bool descending>
void walkColumns(const FrameView& frame, const LocalShift& shift, float thr) {
    const int32_t width = frame.width();
    const ShiftWindow win = shiftWindow(shift, width, frame.height());
    if (win.empty()) return;
    const int64_t R2 = std::max<int64_t>(shift.radius2, 1);
    ColumnSampleRun run;
    ColumnSampleRunForm columnSamples = columnSampleRunPortable;
    takeVectorForm(&columnSamples, columnSampleRunVector, kColumnSampleVectorIsa);
    // The last whole chroma pair of a row (an odd width ends on a lone byte).
    const int32_t lastPair = (width - 2) & ~1;
    for (int32_t y = win.ys; y <= win.ye - 1; y += 2) {
        uint8_t* row0 = frame.luma.row(y);
        uint8_t* row1 = frame.luma.row(y + 1);
        uint8_t* chroma = frame.chroma.row(y / 2);
        int64_t lo, hi;
        if (!discColumns(shift, R2, y, &lo, &hi)) continue;
        // The column whose weight moves the block: the right one of each
        // pair walking right to left, the left one walking left to right.
        int32_t start, stop;
        if (descending) {
            start = inWindow(win, firstDownFrom(win.xe, hi));
            stop = inWindow(win, std::max<int64_t>(win.xs + 1, lo));
        } else {
            start = inWindow(win, firstFrom(win.xs, lo));
            stop = inWindow(win, std::min<int64_t>(win.xe, hi));
        }
        const int32_t step = descending ? -2 : 2;
        const int32_t blocks = descending ? (start >= stop ? (start - stop) / 2 + 1 : 0)
                                          : (stop >= start ? (stop - start) / 2 + 1 : 0);
        // The samples of up to kRowSampleRun blocks ahead of their writes
        // (they depend on the shift and the block's place, never on pixels),
        // then the writes in the walk's order.
        for (int32_t j0 = 0; j0 < blocks; j0 += kRowSampleRun) {
            const int32_t count = std::min(blocks - j0, kRowSampleRun);
            const int32_t xw0 = start + step * j0;
            columnSamples(&run, shift, xw0, descending, count, y, thr, width);
            for (int32_t j = 0; j < count; ++j) {
                if (run.on[j] == 0) continue;
                const int32_t xw = xw0 + step * j;
                const int32_t xl = descending ? xw - 1 : xw, xr = xl + 1;
                const int32_t ca = run.a[j], cb = run.b[j], ce = run.e[j], cf = run.f[j];
                // Column x of both rows from the samples left and right.
                auto write = [&](int32_t x, int32_t left, int32_t right) {
                    row0[x] = lerpColumns(row0, left, right, cf);
                    row1[x] = lerpColumns(row1, left, right, cf);
                };
                // Each walk writes the column on its leading side first, then
                // the chroma pair, then the other column.
                if (descending) {
                    write(xr, ca, cb);
                } else {
                    write(xl, ce, ca);
                }
                const int32_t pair = std::min((descending ? ca : ce) & ~1, lastPair);
                chroma[xl] = chroma[pair];
                chroma[xl + 1] = chroma[pair + 1];
                if (descending) {
                    write(xl, ce, ca);
                } else {
                    write(xr, ca, cb);
                }
            }
        }
    }
}

template <bool descending>
void walkRows(const FrameView& frame, const LocalShift& shift, float thr) {
    const int32_t height = frame.height();
    const ShiftWindow win = shiftWindow(shift, frame.width(), height);
    if (win.empty()) return;
    // Block rows bottom to top write their lower row first, top to bottom
    // their upper row.
    constexpr bool lowerFirst = descending;
    const int32_t first = descending ? win.ye - 1 : win.ys;
    const int32_t step = descending ? -2 : 2;
    // The samples of up to kRowSampleRun blocks are computed ahead of their
    // writes (they depend on the shift and the block's place, never on
    // pixels); whole groups of eight blocks are then written together, the
    // rest of the run block by block.
    RowSampleRun run;
    PairGroupForm writeGroup = writePairGroupPortable;
    takeVectorForm(&writeGroup, writePairGroupVector, kPairGroupIsa);
    for (int32_t y = first; descending ? y >= win.ys : y <= win.ye - 1; y += step) {
        int64_t lo, hi;
        if (!discColumns(shift, shift.radius2, y, &lo, &hi)) continue;
        const int32_t start = inWindow(win, firstFrom(win.xs, lo));
        const int32_t stop = inWindow(win, std::min<int64_t>((int64_t)win.xe - 1, hi));
        for (int32_t xl0 = start; xl0 <= stop; xl0 += 2 * kRowSampleRun) {
            const int32_t count = std::min((stop - xl0) / 2 + 1, kRowSampleRun);
            rowSampleRun(&run, shift, xl0, count, y, thr, height);
            int32_t j = 0;
            for (; j + kPairGroup <= count; j += kPairGroup) writeGroup(run, frame, y, xl0, j, lowerFirst);
            for (; j < count; ++j) writeBlock(run, frame, y, xl0, j, lowerFirst);
        }
    }
}

}  // namespace

void warpColumns(const FrameView& frame, const LocalShift& shift, float thr, WarpDirection direction) {
    if (direction == WarpDirection::kDescending) {
        walkColumns<true>(frame, shift, thr);
    } else {
        walkColumns<false>(frame, shift, thr);
    }
}

void warpRows(const FrameView& frame, const LocalShift& shift, float thr, WarpDirection direction) {
    if (direction == WarpDirection::kDescending) {
        walkRows<true>(frame, shift, thr);
    } else {
        walkRows<false>(frame, shift, thr);
    }
}

bool cheekShifts(const LandmarkShape& shape, int level, int rotation, CheekShifts* out) {
    const IntPoint R = cheekPoint(shape, 1, 7, 4);
    const IntPoint L = cheekPoint(shape, 9, 15, 12);
    auto cleared = [](int64_t v) { return v & ~(int64_t)3; };
    int64_t t;
    switch (rotation) {
        case 0: t = cleared(2 * ((int64_t)L.x - R.x)) * level + 500; break;
        case 180: t = -500 - cleared(2 * ((int64_t)R.x - L.x)) * level; break;
        case 90: t = cleared(2 * ((int64_t)L.y - R.y)) * level + 500; break;
        case 270: t = -500 - cleared(2 * ((int64_t)R.y - L.y)) * level; break;
        default: return false;
    }
    const int64_t d64 = t / 1000;
    if (d64 == 0) return false;
    // Beyond any frame's size a larger shift samples the same clamped pixels.
    const int32_t d = (int32_t)clampTo(d64, -(1 << 20), 1 << 20);

    const IntPoint p0 = landmark(shape, 0), p8 = landmark(shape, 8);
    const int64_t jx = (int64_t)p8.x - p0.x, jy = (int64_t)p8.y - p0.y;
    const int64_t radius2 = sumOfSquares(jx, jy) >> 2;
    const int32_t radius = (int32_t)std::min<double>(trunc(sqrt((double)radius2)), 1 << 30);

    const bool horizontal = rotation == 0 || rotation == 180;
    out->a = LocalShift{R.x, R.y, horizontal ? d : 0, horizontal ? 0 : d, radius, radius2};
    out->b = LocalShift{L.x, L.y, horizontal ? -d : 0, horizontal ? 0 : -d, radius, radius2};
    out->thr = (float)sqrt(0.1 / fabs((double)d));
    return true;
}

void slimFace(const FrameView& frame, const FaceInfo& face, int level, int rotation) {
    if (frame.luma.data == nullptr || frame.chroma.data == nullptr) return;
    if (frame.width() < 2 || frame.height() < 2) return;
    CheekShifts cheeks;
    if (!cheekShifts(face.ptFrame, level, rotation, &cheeks)) return;
    // The first cheek's warp walks toward smaller coordinates at 0 and 90,
    // toward larger ones at 180 and 270; the second's the other way.
    const bool firstDescends = rotation == 0 || rotation == 90;
    const WarpDirection first = firstDescends ? WarpDirection::kDescending : WarpDirection::kAscending;
    const WarpDirection second = firstDescends ? WarpDirection::kAscending : WarpDirection::kDescending;
    auto* warp = (rotation == 0 || rotation == 180) ? warpColumns : warpRows;
    warp(frame, cheeks.a, cheeks.thr, first);
    warp(frame, cheeks.b, cheeks.thr, second);
}
