// Frames and faces of the reshaping tests.
#ifndef QRN_TEST_RESHAPE_SUPPORT_H
#define QRN_TEST_RESHAPE_SUPPORT_H

#include <stdint.h>

#include <functional>
#include <vector>

#include "detect/face_records.h"
#include "image/fb_image.h"
#include "reshape/reshape_points.h"

// A frame whose two planes are separate buffers of exactly their size, so
// that a sanitizer sees any access past either of them.
struct SplitFrame {
    int w, h;
    std::vector<uint8_t> luma, chroma;
    FbImage image;
    FrameView view;

    // Chroma has height / 2 rows of width bytes, V and U interleaved: an 8 x 6 frame has 48 luma
    // and 24 chroma bytes. The pitch equals the width, so rows have no padding.
    SplitFrame(int width, int height) : w(width), h(height), luma((size_t)width * height), chroma((size_t)width * (height / 2)) {
        image = FbImage();
        image.format = FB_FORMAT_NV21;
        image.width = w;
        image.height = h;
        image.pitch[0] = image.pitch[1] = w;
        image.plane[0] = luma.data();
        image.plane[1] = chroma.data();
        view = frameViewOf(image);
    }
    // A memberwise copy would leave image and view pointing into o's buffers. This one has its
    // own, and takes the plane pointers and the view again because assigning a vector may move its
    // storage.
    SplitFrame(const SplitFrame& o) : SplitFrame(o.w, o.h) {
        luma = o.luma;
        chroma = o.chroma;
        image.plane[0] = luma.data();
        image.plane[1] = chroma.data();
        view = frameViewOf(image);
    }
    SplitFrame& operator=(const SplitFrame&) = delete;

    FrameView planes() const { return view; }
    uint8_t& Y(int x, int y) { return luma[(size_t)y * w + x]; }
    // x counts bytes, so a V, U pair lies at x and x + 1 with x even.
    uint8_t& C(int x, int row) { return chroma[(size_t)row * w + x]; }
    uint8_t Y(int x, int y) const { return luma[(size_t)y * w + x]; }
    uint8_t C(int x, int row) const { return chroma[(size_t)row * w + x]; }
    void fill(const std::function<uint8_t(int, int)>& lumaOf, const std::function<uint8_t(int, int)>& chromaOf) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Y(x, y) = lumaOf(x, y);
        for (int r = 0; r < h / 2; ++r)
            for (int x = 0; x < w; ++x) C(x, r) = chromaOf(x, r);
    }
    // A pattern that differs from pixel to pixel in both planes.
    void fillNoise(uint32_t seed) {
        // The + 1 keeps seed 0 away from state 0, which the xorshift steps below would never
        // leave.
        uint32_t s = seed * 2654435761u + 1;
        auto next = [&s]() {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return (uint8_t)(s >> 8);
        };
        for (uint8_t& v : luma) v = next();
        for (uint8_t& v : chroma) v = next();
    }
    // Only the plane bytes count, not w and h: compare frames of one geometry.
    bool operator==(const SplitFrame& o) const { return luma == o.luma && chroma == o.chroma; }
};

// pt holds x and y in turn: point 8 is at pt[16] and pt[17].
inline void setPoint(LandmarkShape& s, int index, int x, int y) {
    s.pt[2 * index] = x;
    s.pt[2 * index + 1] = y;
}

inline LandmarkShape shiftedShape(const LandmarkShape& s, int dx, int dy) {
    LandmarkShape out = s;
    for (int k = 0; k < kLandmarkPoints; ++k) {
        out.pt[2 * k] += dx;
        out.pt[2 * k + 1] += dy;
    }
    return out;
}

#endif
