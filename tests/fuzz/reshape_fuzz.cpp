// Fuzz target: eye enlargement and face slimming on frames of any size with
// landmarks and levels anywhere.  The planes lie in buffers of exactly their
// size and the eye warp's snapshot and maps come from an allocator of exact
// blocks (some of which fail), so AddressSanitizer reports any write outside
// the frame and any read outside the snapshot; every byte that changes lies
// inside the face's windows (each eye's block bounds, each cheek's shift
// window).
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "reshape/eye_warp.h"
#include "reshape/slim_warp.h"

namespace {

// The allocator handed to the eye warp: the k-th block fails when k is the
// chosen one (0 = none).
int g_allocCount = 0, g_failAt = 0;
void* countingAlloc(size_t bytes) {
    if (++g_allocCount == g_failAt) return nullptr;
    return malloc(bytes);
}

struct Rect {
    int64_t x0, y0, x1, y1;  // inclusive luma corners
};

// A packed frame (both planes' rows the width apart) and its view.
struct Frame {
    int width, height;
    FuzzBuffer luma, chroma;
    FbImage image;
    FrameView view;
    Frame(int w, int h) : width(w), height(h), luma((size_t)w * h), chroma((size_t)w * (h / 2)) {
        image = FbImage();
        image.width = w;
        image.height = h;
        image.plane[0] = luma.data();
        image.plane[1] = chroma.data();
        image.pitch[0] = image.pitch[1] = w;
        view = frameViewOf(image);
    }
};

void eyeWindows(const FaceInfo& face, int level, int W, int H, std::vector<Rect>& out) {
    for (int e = 0; e < 2; ++e) {
        const EyeShape eye = eyeShape(face.ptFrame, e, level);
        if (eye.n > kMaxEyeReach) continue;
        const EyeBlockBounds b = eyeBlockBounds(eye.m, (int32_t)std::max<int64_t>(eye.n, 1), W, H);
        if (!b.empty()) out.push_back(Rect{b.xs, b.ys, b.xe - 1, b.ye - 1});
    }
}

void cheekWindows(const FaceInfo& face, int level, int rotation, int W, int H, std::vector<Rect>& out) {
    CheekShifts c;
    if (!cheekShifts(face.ptFrame, level, rotation, &c)) return;
    for (const LocalShift* s : {&c.a, &c.b}) {
        const ShiftWindow w = shiftWindow(*s, W, H);
        if (!w.empty()) out.push_back(Rect{w.xs, w.ys, w.xe, w.ye});
    }
}

bool inside(const std::vector<Rect>& rects, int64_t x, int64_t y) {
    for (const Rect& r : rects)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t sizeMode = in.u8();
    int W, H;
    if (sizeMode < 240) {
        W = 2 * in.range(1, 160);
        H = 2 * in.range(1, 120);
    } else {
        W = in.range(2, 2048);
        H = in.range(2, 2048);
        if ((int64_t)W * H > (1 << 20)) H = std::max(2, (1 << 20) / W);
    }
    const uint8_t lv = in.u8();
    const int level = lv < 240 ? lv % 101 : in.i32();
    const uint8_t rot = in.u8();
    const int rotation = rot < 240 ? 90 * (rot % 4) : in.i32();
    const uint8_t which = in.u8();  // bit 0 eyes, bit 1 cheeks, bit 2 whole-frame snapshot
    g_failAt = (which >> 3) % 8;    // 1..7: that allocation fails
    g_allocCount = 0;
    FaceInfo face = FaceInfo();
    // Points anywhere, or (most inputs, and far cheaper: an eye's tables grow
    // with the square of its size) points a few pixels apart around a centre
    // that may lie anywhere.
    const uint8_t layout = in.u8();
    const int spread = layout % 4;
    if (layout < 192) {
        const int32_t cx = in.coord(-spread * W / 2, W + spread * W / 2);
        const int32_t cy = in.coord(-spread * H / 2, H + spread * H / 2);
        const int scale = 1 + (layout >> 2) % 4;
        for (int k = 0; k < kLandmarkPoints; ++k) {
            face.ptFrame.pt[2 * k] = (int32_t)((int64_t)cx + (int8_t)in.u8() * scale);
            face.ptFrame.pt[2 * k + 1] = (int32_t)((int64_t)cy + (int8_t)in.u8() * scale);
        }
    } else {
        for (int k = 0; k < kLandmarkPoints; ++k) {
            face.ptFrame.pt[2 * k] = in.coord(-spread * W / 2, W + spread * W / 2);
            face.ptFrame.pt[2 * k + 1] = in.coord(-spread * H / 2, H + spread * H / 2);
        }
    }
    const uint32_t seed = in.u32();

    Frame f(W, H);
    f.luma.fill(in.rest(), in.left(), seed);
    f.chroma.fill(in.rest(), in.left(), seed ^ 0x1234567u);
    const std::vector<uint8_t> luma0 = f.luma.copy(), chroma0 = f.chroma.copy();

    std::vector<Rect> windows;
    if (which & 1) {
        eyeWindows(face, level, W, H, windows);
        const EyeSnapshotArea area = (which & 4) ? EyeSnapshotArea::kWholeFrame : EyeSnapshotArea::kReadable;
        const Status rc = enlargeEyePair(f.view, &face, level, area, countingAlloc);
        fuzzCheck(rc == Status::kOk || rc == Status::kNoMemory || rc == Status::kRefused, "eye warp result");
        free(face.eyeWarpMap[0]);
        free(face.eyeWarpMap[1]);
    }
    if (which & 2) {
        cheekWindows(face, level, rotation, W, H, windows);
        slimFace(f.view, face, level, rotation);
    }
    size_t changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (f.luma[(size_t)y * W + x] != luma0[(size_t)y * W + x]) {
                fuzzCheck(inside(windows, x, y), "changed luma lies inside the face's windows");
                ++changed;
            }
    if (getenv("QRN_FUZZ_LOG") != nullptr) fprintf(stderr, "reshape: %d x %d, %zu luma bytes changed\n", W, H, changed);
    for (int r = 0; r < H / 2; ++r)
        for (int x = 0; x < W; ++x)
            if (f.chroma[(size_t)r * W + x] != chroma0[(size_t)r * W + x])
                fuzzCheck(inside(windows, x, 2 * r) || inside(windows, x, 2 * r + 1),
                          "changed chroma lies under the face's windows");
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    // A face of plausible proportions: jaw round the lower half, eyes, nose.
    auto face = [](int W, int H, int level, int rot, int which, double cx, double cy, double r) {
        FuzzSeedBytes b;
        b.u8(0).range(1, W / 2).range(1, H / 2).u8(level).u8(rot).u8(which).u8(192 + 1);
        for (int k = 0; k < kLandmarkPoints; ++k) {
            double x = cx, y = cy;
            if (k <= 16) {
                const double a = 3.14159265 * k / 16;
                x = cx - r * cos(a);
                y = cy + r * 0.2 + r * sin(a);
            } else if (k >= 36 && k <= 47) {
                const int e = k < 42 ? -1 : 1, j = (k - 36) % 6;
                x = cx + e * r * 0.4 + r * 0.15 * cos(6.2831853 * j / 6);
                y = cy - r * 0.2 + r * 0.07 * sin(6.2831853 * j / 6);
            } else {
                x = cx + r * 0.3 * cos(k);
                y = cy + r * 0.3 * sin(k);
            }
            b.coord(-W / 2, (int)x).coord(-H / 2, (int)y);
        }
        b.i32(42).noise(1024, 42);
        return b.b;
    };
    s.push_back({"eyes_and_cheeks_320x240", face(320, 240, 100, 0, 3, 160, 120, 70)});
    s.push_back({"eyes_whole_snapshot_rot90", face(240, 320, 60, 1, 1 | 4, 120, 160, 60)});
    s.push_back({"cheeks_rot180", face(200, 200, 80, 2, 2, 100, 100, 80)});
    s.push_back({"cheeks_rot270_face_at_edge", face(256, 128, 100, 3, 2, 10, 64, 60)});
    s.push_back({"eyes_second_map_fails", face(320, 240, 100, 0, 1 | (5 << 3), 160, 120, 70)});
    // The same face as points around its centre (offsets of up to 127 * 4).
    auto near = [](int W, int H, int level, int rot, int which, int cx, int cy, int r) {
        FuzzSeedBytes b;
        b.u8(0).range(1, W / 2).range(1, H / 2).u8(level).u8(rot).u8(which).u8(3 << 2).coord(0, cx).coord(0, cy);
        for (int k = 0; k < kLandmarkPoints; ++k) {
            const double a = k <= 16 ? 3.14159265 * k / 16 : 6.2831853 * (k % 6) / 6;
            const double rr = k <= 16 ? r : r * 0.15;
            const int ex = k >= 36 && k <= 41 ? -r / 2 : (k >= 42 && k <= 47 ? r / 2 : 0);
            const int ey = k >= 36 && k <= 47 ? -r / 4 : 0;
            b.u8((int8_t)((ex - rr * cos(a)) / 4)).u8((int8_t)((ey + rr * sin(a)) / 4));
        }
        b.i32(43).noise(1024, 43);
        return b.b;
    };
    s.push_back({"face_near_centre_320x240", near(320, 240, 100, 0, 3, 160, 120, 80)});
    s.push_back({"face_near_centre_rot90", near(240, 320, 70, 1, 3, 120, 160, 80)});
    return s;
}
