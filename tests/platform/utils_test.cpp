// qrn_utils: NV21 to RGB conversion and the image descriptor helpers.
#include "qrn_utils.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qrn_utils::ColorConvert;

// Channels stay int here, so expected and converted colours can be compared without wrapping at 0
// or 255.
struct Rgb {
    int r, g, b;
};

// Rounds to the nearest integer before limiting to 0..255, so 254.9 becomes 255, 284.1 becomes 255
// and -1.0 becomes 0.
int clampRound(double v) {
    const long r = lround(v);
    return static_cast<int>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// BT.601 video range.
Rgb formula(int y, int u, int v) {
    // The luma term may leave the byte range and is clamped only once chroma is added. Y=U=V=0
    // gives l = -18.6, yet green is -18.6 + 50.0 + 104.1 = 135.5, which rounds to 135.
    const double l = 1.164 * (y - 16);
    return {clampRound(l + 1.596 * (v - 128)), clampRound(l - 0.391 * (u - 128) - 0.813 * (v - 128)),
            clampRound(l + 2.018 * (u - 128))};
}

// A 2x2 NV21 frame of one colour converted by cc.
Rgb convertUniform(ColorConvert& cc, int y, int u, int v) {
    // Four luma bytes come first, then the single chroma pair with V ahead of U. Swapping the last
    // two would exchange the roles of red and blue.
    uint8_t nv21[6] = {uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(v), uint8_t(u)};
    uint8_t rgb[12] = {};
    UTILS_IMAGEINFO src, dst;
    qrn_utils::setImginfo(&src, 2, 2, 2, QRN_UTILS_FORMAT_NV21, nv21);
    qrn_utils::setImginfo(&dst, 2, 2, 2, QRN_UTILS_FORMAT_RGB, rgb);
    EXPECT_EQ(cc.NV21ToRGB(&src, &dst), 0);
    // The first pixel is returned for all four, so bytes 3 to 11 must repeat its channels: byte 7
    // is compared with byte 1, the green one.
    for (int i = 3; i < 12; ++i) EXPECT_EQ(rgb[i], rgb[i % 3]) << "byte " << i;
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(ColorConvert, BlackAndWhite) {
    ColorConvert cc;
    EXPECT_FALSE(cc.tablesReady());
    const Rgb black = convertUniform(cc, 16, 128, 128);
    EXPECT_TRUE(cc.tablesReady());  // the conversion built the tables itself
    EXPECT_EQ(black.r, 0);
    EXPECT_EQ(black.g, 0);
    EXPECT_EQ(black.b, 0);
    // 1.164 * 219 = 254.9
    const Rgb white = convertUniform(cc, 235, 128, 128);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
}

TEST(ColorConvert, BytesAreRedGreenBlue) {
    ColorConvert cc;
    // Y=81 U=90 V=240: R = 75.7 + 178.8 = 254, G = 75.7 + 14.9 - 91.1 < 0,
    // B = 75.7 - 76.7 < 0.
    const Rgb red = convertUniform(cc, 81, 90, 240);
    EXPECT_NEAR(red.r, 254, 1);
    EXPECT_NEAR(red.g, 0, 1);
    EXPECT_NEAR(red.b, 0, 1);
    // Y=41 U=240 V=110: R = 29.1 - 28.7 = 0.4, G = 29.1 - 43.8 + 14.6 < 0,
    // B = 29.1 + 226.0 > 255.
    const Rgb blue = convertUniform(cc, 41, 240, 110);
    EXPECT_NEAR(blue.r, 0, 1);
    EXPECT_NEAR(blue.g, 0, 1);
    EXPECT_NEAR(blue.b, 255, 1);
}

TEST(ColorConvert, MatchesFormula) {
    struct Yuv {
        int y, u, v;
    };
    // The triples 0,0,0 and 255,255,255 lie outside video range and exercise clamping: the second
    // gives l = 278.2, so red and blue stop at 255 while green comes to 125.
    const Yuv cases[] = {{145, 54, 34},  {128, 128, 128}, {0, 0, 0},     {255, 255, 255},
                         {100, 200, 60}, {60, 80, 180},   {200, 100, 150}, {30, 160, 90}};
    ColorConvert cc;
    // Building the tables ahead covers the path where a conversion finds them ready; BlackAndWhite
    // covers the one where it has to build them.
    cc.getYUVToRGBDictionary();
    for (const Yuv& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " U " << c.u << " V " << c.v);
        const Rgb want = formula(c.y, c.u, c.v);
        const Rgb got = convertUniform(cc, c.y, c.u, c.v);
        EXPECT_NEAR(got.r, want.r, 1);
        EXPECT_NEAR(got.g, want.g, 1);
        EXPECT_NEAR(got.b, want.b, 1);
    }
}

// Each 2x2 block takes its own V,U pair; rows are read at the descriptors'
// pitches, and the padding of the output rows is left alone.
TEST(ColorConvert, ChromaPerTwoByTwoBlock) {
    // The three pitches differ from each other and from the bytes used per row (6, 6 and 18), so
    // stepping by the width or by another plane's pitch reads or writes the wrong place.
    const int w = 6, h = 4, yPitch = 8, vuPitch = 10, rgbPitch = 20;
    std::vector<uint8_t> yPlane(yPitch * h, 0), vuPlane(vuPitch * h / 2, 0);
    // The fill value marks bytes the conversion has not written; the padding check at the end of
    // each row relies on it.
    std::vector<uint8_t> rgb(rgbPitch * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) yPlane[y * yPitch + x] = uint8_t(60 + 10 * x + 5 * y);
    // The factors keep every sample inside a byte: V runs from 60 to 170 and U from 200 down to
    // 60, with a different pair in each of the six blocks.
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx) {
            vuPlane[by * vuPitch + 2 * bx] = uint8_t(60 + 40 * bx + 30 * by);
            vuPlane[by * vuPitch + 2 * bx + 1] = uint8_t(200 - 50 * bx - 40 * by);
        }
    // Filled by hand because setImginfo takes one row length for both NV21 planes and puts the
    // second straight after the first, while this case needs separate buffers and pitches.
    UTILS_IMAGEINFO src = {}, dst = {};
    src.u32PixelFormat = QRN_UTILS_FORMAT_NV21;
    src.u32Width = w;
    src.u32Height = h;
    src.pu8Plane[0] = yPlane.data();
    src.pu8Plane[1] = vuPlane.data();
    src.u32Pitch[0] = yPitch;
    src.u32Pitch[1] = vuPitch;
    dst.u32PixelFormat = QRN_UTILS_FORMAT_RGB;
    dst.u32Width = w;
    dst.u32Height = h;
    dst.pu8Plane[0] = rgb.data();
    dst.u32Pitch[0] = rgbPitch;

    ColorConvert cc;
    ASSERT_EQ(cc.NV21ToRGB(&src, &dst), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Integer division gives both pixels of a pair the same block. Pixel x=3, y=2 falls in
            // block 1,1 and expects V = 60 + 40 + 30 = 130 and U = 200 - 50 - 40 = 110.
            const int v = 60 + 40 * (x / 2) + 30 * (y / 2);
            const int u = 200 - 50 * (x / 2) - 40 * (y / 2);
            const Rgb want = formula(60 + 10 * x + 5 * y, u, v);
            const uint8_t* p = &rgb[y * rgbPitch + 3 * x];
            EXPECT_NEAR(p[0], want.r, 1) << x << "," << y;
            EXPECT_NEAR(p[1], want.g, 1) << x << "," << y;
            EXPECT_NEAR(p[2], want.b, 1) << x << "," << y;
        }
        // Bytes 18 and 19 of each output row lie past the six pixels and must still hold the fill
        // value.
        for (int i = 3 * w; i < rgbPitch; ++i) EXPECT_EQ(rgb[y * rgbPitch + i], 0xEE);
    }
}

TEST(ColorConvert, RejectsBadDescriptors) {
    uint8_t nv21[4 * 4 * 3 / 2] = {};
    uint8_t rgb[4 * 4 * 3] = {};
    // Each entry spoils one property of a valid 4x4 pair. An output pitch of 4 is too short for 12
    // bytes of RGB, and the last entry narrows both images to 1 so that the sizes still agree and
    // the width itself must be refused.
    const std::function<void(UTILS_IMAGEINFO&, UTILS_IMAGEINFO&)> breakers[] = {
        [](UTILS_IMAGEINFO& s, UTILS_IMAGEINFO&) { s.u32PixelFormat = QRN_UTILS_FORMAT_GRAY; },
        [](UTILS_IMAGEINFO&, UTILS_IMAGEINFO& d) { d.u32PixelFormat = QRN_UTILS_FORMAT_NV21; },
        [](UTILS_IMAGEINFO&, UTILS_IMAGEINFO& d) { d.u32Width = 2; },
        [](UTILS_IMAGEINFO&, UTILS_IMAGEINFO& d) { d.u32Height = 6; },
        [](UTILS_IMAGEINFO& s, UTILS_IMAGEINFO&) { s.pu8Plane[0] = nullptr; },
        [](UTILS_IMAGEINFO& s, UTILS_IMAGEINFO&) { s.pu8Plane[1] = nullptr; },
        [](UTILS_IMAGEINFO&, UTILS_IMAGEINFO& d) { d.pu8Plane[0] = nullptr; },
        [](UTILS_IMAGEINFO&, UTILS_IMAGEINFO& d) { d.u32Pitch[0] = 4; },
        [](UTILS_IMAGEINFO& s, UTILS_IMAGEINFO& d) { s.u32Width = d.u32Width = 1; },
    };
    ColorConvert cc;
    int i = 0;
    for (const auto& breakIt : breakers) {
        // Both descriptors are rebuilt for every case, otherwise one broken field would carry over
        // and hide whether the next is detected.
        UTILS_IMAGEINFO src, dst;
        qrn_utils::setImginfo(&src, 4, 4, 4, QRN_UTILS_FORMAT_NV21, nv21);
        qrn_utils::setImginfo(&dst, 4, 4, 4, QRN_UTILS_FORMAT_RGB, rgb);
        breakIt(src, dst);
        EXPECT_EQ(cc.NV21ToRGB(&src, &dst), -1) << "case " << i++;
    }
    UTILS_IMAGEINFO src, dst;
    qrn_utils::setImginfo(&src, 4, 4, 4, QRN_UTILS_FORMAT_NV21, nv21);
    qrn_utils::setImginfo(&dst, 4, 4, 4, QRN_UTILS_FORMAT_RGB, rgb);
    EXPECT_EQ(cc.NV21ToRGB(nullptr, &dst), -1);
    EXPECT_EQ(cc.NV21ToRGB(&src, nullptr), -1);
    // The unspoiled pair must convert, which shows that the refusals above came from the broken
    // fields, and that they did not disable the converter.
    EXPECT_EQ(cc.NV21ToRGB(&src, &dst), 0);
}

TEST(ColorConvert, TablesBuiltOnceFromSeveralThreads) {
    ColorConvert cc;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&cc] { cc.getYUVToRGBDictionary(); });
    // All builders are joined before the state is read, so the checks below see a finished build.
    for (auto& t : threads) t.join();
    EXPECT_TRUE(cc.tablesReady());
    cc.getYUVToRGBDictionary();  // again: no change
    // These values give nearly pure green, about 0, 255, 1, so damaged tables for any channel
    // would show.
    const Rgb got = convertUniform(cc, 145, 54, 34);
    const Rgb want = formula(145, 54, 34);
    EXPECT_NEAR(got.r, want.r, 1);
    EXPECT_NEAR(got.g, want.g, 1);
    EXPECT_NEAR(got.b, want.b, 1);
}

// ---- descriptors ------------------------------------------------------------------

void expectRestZero(const UTILS_IMAGEINFO& info, bool nv21) {
    // None of the three tested formats uses planes 2 and 3, so they must be cleared whatever the
    // layout.
    EXPECT_EQ(info.pu8Plane[2], nullptr);
    EXPECT_EQ(info.pu8Plane[3], nullptr);
    EXPECT_EQ(info.u32Pitch[2], 0);
    EXPECT_EQ(info.u32Pitch[3], 0);
    EXPECT_EQ(info.u32Rotation, 0);
    // Only NV21 has a second plane; for the others a leftover pointer or pitch there counts as an
    // error.
    if (!nv21) {
        EXPECT_EQ(info.pu8Plane[1], nullptr);
        EXPECT_EQ(info.u32Pitch[1], 0);
    }
}

struct LayoutCase {
    int format;
    int pitchPerPixel;  // bytes of plane 0 per pixel of b
};
// Shared by the setImginfo and mallocImginfo tests. NV21 counts one byte per pixel because plane 0
// holds luma alone.
const LayoutCase kLayouts[] = {
    {QRN_UTILS_FORMAT_NV21, 1}, {QRN_UTILS_FORMAT_RGB, 3}, {QRN_UTILS_FORMAT_GRAY, 1}};

TEST(Imginfo, SetImginfoFillsTheLayout) {
    // Sized for RGB, the largest of the layouts: 8 * 4 * 3 = 96 bytes.
    uint8_t buffer[8 * 4 * 3];
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        UTILS_IMAGEINFO info;
        // Starting from a non-zero pattern exposes any field that setImginfo leaves untouched.
        memset(&info, 0x5A, sizeof(info));
        // a (width) and b (row length) differ here to show which is used where.
        qrn_utils::setImginfo(&info, 6, 8, 4, c.format, buffer);
        EXPECT_EQ(info.u32PixelFormat, c.format);
        EXPECT_EQ(info.u32Width, 6);
        EXPECT_EQ(info.u32Height, 4);
        EXPECT_EQ(info.pu8Plane[0], buffer);
        EXPECT_EQ(info.u32Pitch[0], 8 * c.pitchPerPixel);
        const bool nv21 = c.format == QRN_UTILS_FORMAT_NV21;
        if (nv21) {
            EXPECT_EQ(info.pu8Plane[1], buffer + 8 * 4);
            EXPECT_EQ(info.u32Pitch[1], 8);
        }
        expectRestZero(info, nv21);
    }
}

TEST(Imginfo, ImageBytes) {
    // One operand is widened first, since the product is about 4.6e18 and would overflow int. Half
    // as much again still fits int64 for NV21, but three times as much does not, so RGB expects 0.
    const int64_t maxPlane = int64_t(INT_MAX) * INT_MAX;
    struct Case {
        int a, b, h, format;
        int64_t bytes;
    };
    // A result of 0 stands for "no valid size": an unsupported format, an empty or negative
    // dimension, or a width of 641 that exceeds its row length of 640. The odd height of 5 gives
    // 30 + 15 = 45 bytes for NV21.
    const Case cases[] = {
        {640, 640, 480, QRN_UTILS_FORMAT_NV21, 640 * 480 * 3 / 2},
        {640, 640, 480, QRN_UTILS_FORMAT_RGB, 3 * 640 * 480},
        {640, 640, 480, QRN_UTILS_FORMAT_GRAY, 640 * 480},
        {6, 6, 5, QRN_UTILS_FORMAT_NV21, 6 * 5 * 3 / 2},
        {640, 640, 480, QRN_FORMAT_NV12, 0},
        {0, 0, 480, QRN_UTILS_FORMAT_GRAY, 0},
        {640, 640, -1, QRN_UTILS_FORMAT_GRAY, 0},
        {641, 640, 480, QRN_UTILS_FORMAT_GRAY, 0},
        {INT_MAX, INT_MAX, INT_MAX, QRN_UTILS_FORMAT_NV21, maxPlane + maxPlane / 2},
        {INT_MAX, INT_MAX, INT_MAX, QRN_UTILS_FORMAT_RGB, 0},  // beyond int64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qrn_utils::imageBytes(c.a, c.b, c.h, c.format), c.bytes)
            << c.a << " " << c.b << " " << c.h << " format " << c.format;
    }
}

TEST(Imginfo, MallocImginfoAllocatesTheWholeImage) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        UTILS_IMAGEINFO info;
        memset(&info, 0x5A, sizeof(info));
        qrn_utils::mallocImginfo(&info, 10, 10, 6, c.format);
        // Has to stop the test on failure, because the next step writes through this pointer.
        ASSERT_NE(info.pu8Plane[0], nullptr);
        // Every byte the format needs is writable.
        memset(info.pu8Plane[0], 1, static_cast<size_t>(qrn_utils::imageBytes(10, 10, 6, c.format)));
        EXPECT_EQ(info.u32PixelFormat, c.format);
        EXPECT_EQ(info.u32Width, 10);
        EXPECT_EQ(info.u32Height, 6);
        EXPECT_EQ(info.u32Pitch[0], 10 * c.pitchPerPixel);
        const bool nv21 = c.format == QRN_UTILS_FORMAT_NV21;
        if (nv21) {
            // Chroma starts after 10 * 6 = 60 luma bytes of the same allocation.
            EXPECT_EQ(info.pu8Plane[1], info.pu8Plane[0] + 60);
            EXPECT_EQ(info.u32Pitch[1], 10);
        }
        expectRestZero(info, nv21);
        // The caller owns the buffer, and freeing plane 0 releases everything because plane 1 only
        // points into it.
        free(info.pu8Plane[0]);
    }
}

TEST(Imginfo, MallocImginfoFailureLeavesZeroedDescriptor) {
    struct Case {
        int a, b, h, format;
    };
    // The cases fail for different reasons: 65536 cubed is 2^48 bytes, a size int64 can hold but
    // that cannot be allocated, the RGB one overflows int64, and the last three have bad
    // dimensions or an unknown format.
    const Case cases[] = {
        {INT_MAX, INT_MAX, INT_MAX, QRN_UTILS_FORMAT_NV21},
        {INT_MAX, INT_MAX, INT_MAX, QRN_UTILS_FORMAT_RGB},
        {65536, 65536, 65536, QRN_UTILS_FORMAT_GRAY},
        {0, 0, 10, QRN_UTILS_FORMAT_NV21},
        {-4, -4, 4, QRN_UTILS_FORMAT_RGB},
        {10, 10, 10, 99},
    };
    UTILS_IMAGEINFO zero;
    // Cleared with memset so that padding bytes are known too; the memcmp below covers the whole
    // struct, and one surviving 0x5A byte fails it.
    memset(&zero, 0, sizeof(zero));
    for (const Case& c : cases) {
        UTILS_IMAGEINFO info;
        memset(&info, 0x5A, sizeof(info));
        qrn_utils::mallocImginfo(&info, c.a, c.b, c.h, c.format);
        EXPECT_EQ(info.pu8Plane[0], nullptr) << c.a << " " << c.b << " " << c.h << " " << c.format;
        EXPECT_EQ(memcmp(&info, &zero, sizeof(info)), 0) << c.a << " format " << c.format;
    }
}

}  // namespace
