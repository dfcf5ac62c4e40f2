/*
 * Enlarges eyes by moving each output pixel's sample position toward the eye centre, which spreads
 * the middle of the eye over more pixels. Six landmarks give two foci, a centre and a region size;
 * from these a map of fixed-point weights is built, and the map then drives the resampling. Pixels
 * come from a snapshot taken before the first write, since the frame is overwritten in place and
 * the second eye must not sample the first one's output. Map size, layout and read area are
 * derived separately from the same bounds function, so centre, size and frame dimensions must
 * match at every step.
 */
#include "reshape/eye_warp.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

int64_t roundUpEven(int64_t v) { return (v + 1) & ~(int64_t)1; }
int64_t roundDownEven(int64_t v) { return v & ~(int64_t)1; }

IntPoint landmark(const LandmarkShape& shape, int index) {
    return IntPoint{shape.pt[2 * index], shape.pt[2 * index + 1]};
}

// (3 * corner + ((a + b) >> 1)) >> 2 per coordinate: a focus a quarter of
// the way from the eye corner toward the middle of its two lid neighbours.
IntPoint focus(const LandmarkShape& shape, int corner, int a, int b) {
    IntPoint c = landmark(shape, corner), pa = landmark(shape, a), pb = landmark(shape, b);
    // A corner at 100 with lid neighbours at 110 and 112 gives (300 + 111) >> 2 = 102. The 64-bit
    // operands keep extreme coordinates from overflowing.
    auto mix = [](int64_t c0, int64_t u, int64_t v) { return (int32_t)((3 * c0 + ((u + v) >> 1)) >> 2); };
    return IntPoint{mix(c.x, pa.x, pb.x), mix(c.y, pa.y, pb.y)};
}

int32_t clampTo(int64_t v, int32_t lo, int32_t hi) { return (int32_t)std::min<int64_t>(std::max<int64_t>(v, lo), hi); }

struct ScratchLayout {
    size_t sqrtOffset, falloffOffset, columnAOffset, columnBOffset, bytes;
};

// For n = 4 the 17 root entries take 34 bytes, padded to 36 so that the int32 tables behind them
// are aligned; the column tables start at 56 and 88 and the total is 120. Each column table has 2n
// entries because a region is never wider than that.
ScratchLayout scratchLayout(int32_t n) {
    const size_t nn = (size_t)n * (size_t)n;
    ScratchLayout s;
    s.sqrtOffset = 0;
    s.falloffOffset = ((nn + 1) * sizeof(uint16_t) + 3) & ~(size_t)3;
    s.columnAOffset = s.falloffOffset + ((size_t)n + 1) * sizeof(int32_t);
    s.columnBOffset = s.columnAOffset + 2 * (size_t)n * sizeof(int32_t);
    s.bytes = s.columnBOffset + 2 * (size_t)n * sizeof(int32_t);
    return s;
}

}  // namespace

// Rounds inward so that whole 2 x 2 blocks fit both region and frame: m.x = 101 and n = 20 span 81
// to 121, giving xs = 82 and xe = 120.
EyeBlockBounds eyeBlockBounds(IntPoint m, int32_t n, int32_t width, int32_t height) {
    EyeBlockBounds b;
    b.ys = (int32_t)roundUpEven(std::max<int64_t>((int64_t)m.y - n, 0));
    b.ye = (int32_t)roundDownEven(std::min<int64_t>((int64_t)m.y + n, height));
    b.xs = (int32_t)roundUpEven(std::max<int64_t>((int64_t)m.x - n, 0));
    b.xe = (int32_t)roundDownEven(std::min<int64_t>((int64_t)m.x + n, width));
    return b;
}

EyeShape eyeShape(const LandmarkShape& shape, int eye, int level) {
    const int base = eye == 0 ? 36 : 42;
    EyeShape e;
    e.f1 = focus(shape, base + 3, base + 2, base + 4);
    e.f2 = focus(shape, base, base + 1, base + 5);
    const int64_t dx = (int64_t)e.f1.x - e.f2.x, dy = (int64_t)e.f1.y - e.f2.y;
    // A saturated sum of 2^62 has the root 2^31, one more than int32 holds, hence the cap.
    e.d = (int32_t)std::min(floor(sqrt((double)sumOfSquares(dx, dy))), (double)INT32_MAX);
    const float k = (float)level / 10.0f + 1.3f;
    // Level 2 and d = 40 give k = 1.5 and n = 61. A higher level widens the region and also
    // strengthens the pull, because the falloff is stretched over n. The added 1 keeps n at 1 when
    // the foci coincide.
    e.n = (int64_t)(k * (float)e.d) + 1;
    int64_t sx = 0, sy = 0;
    for (int i = base; i < base + 6; ++i) {
        sx += shape.pt[2 * i];
        sy += shape.pt[2 * i + 1];
    }
    e.m = IntPoint{(int32_t)(sx / 6), (int32_t)(sy / 6)};
    return e;
}

size_t eyeWarpScratchBytes(int32_t n) { return scratchLayout(std::max(n, 1)).bytes; }

void buildEyeWarpMap(int32_t* map, IntPoint f1, IntPoint f2, IntPoint m, int32_t n, int32_t width, int32_t height,
                     void* scratch) {
    if (n < 1) n = 1;
    const int32_t nn = n * n;
    const ScratchLayout layout = scratchLayout(n);
    uint8_t* base = static_cast<uint8_t*>(scratch);
    uint16_t* isqrt = reinterpret_cast<uint16_t*>(base + layout.sqrtOffset);
    int32_t* falloff = reinterpret_cast<int32_t*>(base + layout.falloffOffset);
    int32_t* columnA = reinterpret_cast<int32_t*>(base + layout.columnAOffset);
    int32_t* columnB = reinterpret_cast<int32_t*>(base + layout.columnBOffset);

    const int32_t step = 65536 / n;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t end = (r + 1) * (r + 1);
        for (int32_t s = r * r; s < end; ++s) isqrt[s] = (uint16_t)r;
    }
    // The loop fills r * r up to (r + 1)^2 - 1 with r and so stops at nn - 1. Index nn needs its
    // own entry because every capped sum lands on it.
    isqrt[nn] = (uint16_t)n;
    for (int32_t s = 0; s <= n; ++s) {
        const int64_t q = 65536 - (int64_t)s * step;
        // Quadratic falloff from 2^22 at s = 0. For n = 61 the step is 1074; s = 40 gives q =
        // 22576 and a weight of 497730, about 12 percent of the full pull.
        falloff[s] = (int32_t)(q * q / 1024);
    }

    const EyeBlockBounds blocks = eyeBlockBounds(m, n, width, height);
    if (blocks.empty()) return;
    const int32_t mapWidth = blocks.xe - blocks.xs;
    // Cells outside the computed rectangle are never written below, so they must be zeroed before
    // the early returns.
    memset(map, 0, blocks.mapWeights() * sizeof(int32_t));

    // The weights are computed with the origin (x0, y0) and stored from the
    // map's origin (xs, ys) on; only the cells the map holds are computed.
    const int32_t x0 = (int32_t)std::max<int64_t>((int64_t)m.x - n, 1);
    const int32_t y0 = (int32_t)std::max<int64_t>((int64_t)m.y - n, 1);
    // x0 and xs can differ by one. With m.x = 101 and n = 20, x0 is 81 and the region has 40
    // columns, but a map row holds only 38; stopping at x0 + mapWidth keeps writes out of the next
    // row.
    const int32_t x1 = (int32_t)std::min<int64_t>(std::min<int64_t>((int64_t)m.x + n, width), (int64_t)x0 + mapWidth);
    const int32_t y1 = (int32_t)std::min<int64_t>(std::min<int64_t>((int64_t)m.y + n, height),
                                                  (int64_t)y0 + (blocks.ye - blocks.ys));
    if (x0 >= x1 || y0 >= y1) return;
    // Only the ellipse's bounding box can hold weights; the rest stays 0.
    const PixelRect box = eyeWeightedRect(f1, f2, n);
    const int32_t cx0 = std::max(x0, box.left), cx1 = (int32_t)std::min<int64_t>(x1, (int64_t)box.right + 1);
    const int32_t cy0 = std::max(y0, box.top), cy1 = (int32_t)std::min<int64_t>(y1, (int64_t)box.bottom + 1);
    if (cx0 >= cx1 || cy0 >= cy1) return;

    // Squared distances are capped at n^2, which leaves every min(., n^2)
    // of a sum of two of them unchanged.
    auto capped = [nn](int64_t delta) { return (int32_t)std::min<int64_t>(delta * delta, nn); };
    for (int32_t x = cx0; x < cx1; ++x) {
        columnA[x - x0] = capped((int64_t)x - f1.x);
        columnB[x - x0] = capped((int64_t)x - f2.x);
    }
    for (int32_t y = cy0; y < cy1; ++y) {
        const int32_t rowA = capped((int64_t)y - f1.y);
        const int32_t rowB = capped((int64_t)y - f2.y);
        int32_t* cell = map + (size_t)(y - y0) * mapWidth;
        for (int32_t c = cx0 - x0; c < cx1 - x0; ++c) {
            // A capped distance looks up n, so such a pixel keeps a weight only when its other
            // distance floors to 0.
            const int32_t s = isqrt[std::min(columnA[c] + rowA, nn)] + isqrt[std::min(columnB[c] + rowB, nn)];
            cell[c] = s <= n ? falloff[s] : 0;
        }
    }
}

PixelRect eyeWeightedRect(IntPoint f1, IntPoint f2, int32_t n) {
    // A weight needs floor(|p - F1|) + floor(|p - F2|) <= n, so
    // |p - F1| + |p - F2| < n + 2 and p lies within (n + 2) / 2 of the
    // foci's midpoint.
    const int64_t reach = (int64_t)n / 2 + 2;
    // The shift floors the midpoint, losing up to half a pixel, which the extra 1 in the corners
    // absorbs. For n = 61 reach is 32 where 31.5 is needed.
    const int64_t cx = ((int64_t)f1.x + f2.x) >> 1, cy = ((int64_t)f1.y + f2.y) >> 1;
    auto fit = [](int64_t v) { return (int32_t)std::min<int64_t>(std::max<int64_t>(v, INT32_MIN + 2), INT32_MAX - 2); };
    return PixelRect{fit(cx - reach - 1), fit(cy - reach - 1), fit(cx + reach + 1), fit(cy + reach + 1)};
}

PixelRect eyeReadRect(IntPoint m, int32_t n, int32_t width, int32_t height) {
    const EyeBlockBounds b = eyeBlockBounds(m, n, width, height);
    if (b.empty()) return PixelRect{0, 0, -1, -1};
    // A sample lies between its pixel and the centre, then is clamped so
    // that its 2 x 2 neighbourhood stays inside the frame.
    const int32_t lx = clampTo(std::min(b.xs, m.x), 0, width - 2);
    const int32_t hx = clampTo(std::max(b.xe - 1, m.x), 0, width - 2);
    const int32_t ly = clampTo(std::min(b.ys, m.y), 0, height - 2);
    const int32_t hy = clampTo(std::max(b.ye - 1, m.y), 0, height - 2);
    // Left and top are made even so that chroma pairs and rows stay aligned with the snapshot's
    // origin; the added 1 covers the right and lower bilinear neighbours.
    return PixelRect{lx & ~1, ly & ~1, hx + 1, hy + 1};
}

void applyEyeWarpMap(const ConstFrameView& src, const FrameView& dst, IntPoint srcOrigin, IntPoint m, int32_t n,
                     const int32_t* map, const PixelRect* weighted) {
    const int32_t W = dst.width(), H = dst.height();
    const EyeBlockBounds b = eyeBlockBounds(m, n, W, H);
    if (b.empty()) return;
    const int32_t mapWidth = b.xe - b.xs;
    // The map is read one pixel off the position it was built for, so the
    // weighted rectangle grows by one pixel (and to whole blocks).
    int32_t bx0 = b.xs, bx1 = b.xe, by0 = b.ys, by1 = b.ye;
    if (weighted != nullptr) {
        bx0 = (int32_t)std::max<int64_t>(bx0, ((int64_t)weighted->left - 1) & ~(int64_t)1);
        by0 = (int32_t)std::max<int64_t>(by0, ((int64_t)weighted->top - 1) & ~(int64_t)1);
        // The right edge is inclusive, so 1 makes it exclusive and 1 more allows for the shift. An
        // odd result is harmless: x is even, so x + 1 is at most bx1, which is then below xe.
        bx1 = (int32_t)std::min<int64_t>(bx1, (int64_t)weighted->right + 2);
        by1 = (int32_t)std::min<int64_t>(by1, (int64_t)weighted->bottom + 2);
    }
    for (int32_t y = by0; y < by1; y += 2) {
        for (int32_t x = bx0; x < bx1; x += 2) {
            for (int k = 0; k < 4; ++k) {
                const int32_t px = x + (k & 1), py = y + (k >> 1);
                const int32_t weight = map[(size_t)(py - b.ys) * mapWidth + (px - b.xs)];
                if (weight == 0) continue;
                const int64_t vx = (int64_t)weight * ((int64_t)m.x - px);
                const int64_t vy = (int64_t)weight * ((int64_t)m.y - py);
                // The weight is a fraction of 2^22. A weight of 2^20 at distance 10 moves the
                // sample by 2.5: the shift yields 2 and the fraction 128. At distance -10 it
                // yields -3 and again 128, so both directions interpolate correctly. Stopping at W
                // - 2 leaves room for the neighbour on the right.
                const int32_t sx = clampTo(px + (vx >> 22), 0, W - 2);
                const int32_t sy = clampTo(py + (vy >> 22), 0, H - 2);
                const int32_t fx = (int32_t)((vx >> 14) & 255), fy = (int32_t)((vy >> 14) & 255);
                const uint8_t* l0 = &src.luma.at(sx - srcOrigin.x, sy - srcOrigin.y);
                const uint8_t* l1 = l0 + src.luma.stride;
                const int32_t top = (256 - fx) * l0[0] + fx * l0[1];
                const int32_t bottom = (256 - fx) * l1[0] + fx * l1[1];
                // The four factors sum to 65536, so the result cannot exceed 255.
                dst.luma.at(px, py) = (uint8_t)((top * (256 - fy) + bottom * fy) >> 16);
                if (k == 0) {
                    // Clearing the low bit of sx selects the first byte of an interleaved pair; an
                    // odd offset would swap the two chroma components.
                    const uint8_t* c = &src.chroma.at((sx & ~1) - srcOrigin.x, sy / 2 - srcOrigin.y / 2);
                    uint8_t* out = &dst.chroma.at(x, y / 2);
                    out[0] = c[0];
                    out[1] = c[1];
                }
            }
        }
    }
}

Status enlargeEyePair(const FrameView& frame, FaceInfo* face, int level, EyeSnapshotArea area,
                      ReshapeAllocFn alloc) {
    if (face == nullptr) return Status::kBadArgument;
    if (frame.width() < 2 || frame.height() < 2) return Status::kBadArgument;
    if (frame.luma.data == nullptr || frame.chroma.data == nullptr) return Status::kBadArgument;
    const int32_t W = frame.width(), H = frame.height();

    EyeShape eyes[2] = {eyeShape(face->ptFrame, 0, level), eyeShape(face->ptFrame, 1, level)};

    // The snapshot: the whole frame, or the rectangle both warps read.
    PixelRect rect{0, 0, W - 1, H - 1};
    if (area == EyeSnapshotArea::kReadable) {
        rect = PixelRect{0, 0, -1, -1};
        for (const EyeShape& e : eyes) {
            // An oversized eye adds nothing to the snapshot, since the loop below refuses it
            // before any sampling.
            if (e.n > kMaxEyeReach) continue;
            const PixelRect r = eyeReadRect(e.m, (int32_t)e.n, W, H);
            if (r.empty()) continue;
            if (rect.empty()) {
                rect = r;
            } else {
                rect = PixelRect{std::min(rect.left, r.left), std::min(rect.top, r.top),
                                 std::max(rect.right, r.right), std::max(rect.bottom, r.bottom)};
            }
        }
    }
    uint8_t* snapshot = nullptr;
    ConstFrameView src = ConstFrameView();
    const IntPoint origin{rect.left, rect.top};
    if (!rect.empty()) {
        const int32_t cols = rect.right - rect.left + 1;
        const size_t lumaBytes = (size_t)cols * (size_t)(rect.bottom - rect.top + 1);
        // Samples read chroma rows up to (H - 2) / 2, also for an odd H.
        const int32_t chromaRows = std::min(rect.bottom / 2, H / 2 - 1) - rect.top / 2 + 1;
        // Chroma rows are as many bytes wide as luma rows, because two pixels share one two-byte
        // pair.
        snapshot = static_cast<uint8_t*>(alloc(lumaBytes + (size_t)cols * chromaRows));
        // Returning here leaves the face's previous maps in place, as none has been freed yet.
        if (snapshot == nullptr) return Status::kNoMemory;
        const int32_t rows = rect.bottom - rect.top + 1;
        const PlaneView luma = packedView(snapshot, cols, rows);
        const PlaneView chroma = packedView(snapshot + lumaBytes, cols, chromaRows);
        copyPlane(subView<uint8_t>(frame.luma, rect.left, rect.top, cols, rows), luma);
        copyPlane(subView<uint8_t>(frame.chroma, rect.left, rect.top / 2, cols, chromaRows), chroma);
        src = ConstFrameView{luma, chroma};
    }

    for (int e = 0; e < 2; ++e) {
        free(face->eyeWarpMap[e]);
        // Cleared at once so that a failure below does not leave the face with a dangling pointer.
        face->eyeWarpMap[e] = nullptr;
        const EyeShape& eye = eyes[e];
        if (eye.n > kMaxEyeReach) {
            free(snapshot);
            return Status::kRefused;
        }
        const int32_t n = (int32_t)eye.n;
        // At least one weight is requested, because a zero-byte allocation may return null and
        // would pass for a failure.
        const size_t weights = std::max<size_t>(eyeBlockBounds(eye.m, n, W, H).mapWeights(), 1);
        int32_t* map = static_cast<int32_t*>(alloc(weights * sizeof(int32_t)));
        // Scratch is tried only once the map exists, so a single null check covers both, and free
        // accepts a null map.
        void* scratch = map != nullptr ? alloc(eyeWarpScratchBytes(n)) : nullptr;
        if (scratch == nullptr) {
            free(map);
            free(snapshot);
            return Status::kNoMemory;
        }
        buildEyeWarpMap(map, eye.f1, eye.f2, eye.m, n, W, H, scratch);
        free(scratch);
        // From here the face owns the map; the next call releases it with free, so alloc must
        // return blocks that free accepts.
        face->eyeWarpMap[e] = map;
        const PixelRect weighted = eyeWeightedRect(eye.f1, eye.f2, n);
        // No snapshot exists when neither eye has a block to write.
        if (snapshot != nullptr) applyEyeWarpMap(src, frame, origin, eye.m, n, map, &weighted);
    }
    free(snapshot);
    return Status::kOk;
}
