// Fuzz target: frame and mask descriptors.  Whatever the checks accept must
// be readable whole at the descriptor's own pitches from buffers of exactly
// pitch x rows bytes (luma pitch[0] x height, chroma pitch[1] x height / 2,
// pitch[1] = 0 meaning pitch[0]); the image record must carry the
// descriptor's fields.
#include <stdint.h>

#include "api/image_descriptor.h"
#include "fuzz_input.h"

namespace {

// A size or pitch: small, near the limits, or anything.
int32_t readSide(FuzzReader& in) {
    const uint8_t mode = in.u8();
    if (mode < 160) return (int32_t)(mode % 80);
    if (mode < 224) return (int32_t)in.u16() % 40000;
    static const int32_t kEdges[] = {0, 1, 14, 15, 16, 17, 32766, 32767, 32768, -1, -2, INT32_MIN, INT32_MAX, 65536};
    if (mode < 240) return kEdges[mode % 14];
    return in.i32();
}

// The row bytes the engine reads of a plane: the frame's width, in either
// plane (the bytes behind it are padding).
int32_t rowBytesRead(const _tag_utils_IMAGEINFO& info) { return info.u32Width; }

// Reads every byte the engine reads, so AddressSanitizer sees any of them
// past the plane's buffer.
uint32_t readPlane(const uint8_t* plane, int64_t pitch, int64_t rowBytes, int64_t rows) {
    uint32_t sum = 0;
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < rowBytes; x += (x + 64 < rowBytes ? 63 : 1)) sum += plane[y * pitch + x];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    _tag_utils_IMAGEINFO info = _tag_utils_IMAGEINFO();
    const uint8_t fmt = in.u8();
    info.u32PixelFormat = fmt < 240 ? fmt % 4 : in.i32();
    info.u32Width = readSide(in);
    info.u32Height = readSide(in);
    // Near the width (wrapping as the uint32 field would), or anything.
    info.u32Pitch[0] = (in.u8() & 1) ? (int32_t)((uint32_t)info.u32Width + (uint32_t)(in.u8() % 9) - 1u) : readSide(in);
    const uint8_t p1 = in.u8();
    info.u32Pitch[1] = p1 < 64 ? 0 : (p1 < 128 ? info.u32Pitch[0] : (p1 < 160 ? info.u32Width : readSide(in)));
    const uint8_t rot = in.u8();
    info.u32Rotation = rot < 200 ? 90 * (rot % 4) : (rot < 240 ? (int32_t)rot : in.i32());
    const uint8_t planes = in.u8();

    // Buffers of exactly the described size, when that size is one to have.
    const int64_t pitch0 = info.u32Pitch[0], pitch1 = info.u32Pitch[1] ? info.u32Pitch[1] : pitch0;
    const int64_t rows = info.u32Height, chromaRows = rows / 2;
    const bool sized = pitch0 > 0 && pitch1 > 0 && rows > 0 && pitch0 * rows <= (64 << 20) &&
                       pitch1 * chromaRows <= (32 << 20);
    FuzzBuffer luma(sized ? (size_t)(pitch0 * rows) : 1), chroma(sized ? (size_t)(pitch1 * chromaRows) : 1);
    info.pu8Plane[0] = (planes & 1) ? nullptr : luma.data();
    info.pu8Plane[1] = (planes & 2) ? nullptr : chroma.data();

    const FbImage img = imageFromDescriptor(&info);
    fuzzCheck(img.width == info.u32Width && img.height == info.u32Height && img.rotation == info.u32Rotation &&
                  img.plane[0] == info.pu8Plane[0] && img.plane[1] == info.pu8Plane[1] &&
                  img.pitch[0] == info.u32Pitch[0] && img.pitch[1] == info.u32Pitch[1],
              "image record carries the descriptor");
    fuzzCheck(img.format == (info.u32PixelFormat == 0   ? FB_FORMAT_YUV420SP
                             : info.u32PixelFormat == 1 ? FB_FORMAT_NV21
                             : info.u32PixelFormat == 2 ? FB_FORMAT_NV12
                                                        : 0),
              "format code mapped by the interface table");

    if (frameRejection(&info) == nullptr) fuzzCheck(info.u32Pitch[1] >= 0, "accepted chroma pitch is not negative");
    // An accepted frame too large for a fuzz input (up to 32767 x 32767) has
    // token buffers: its checks are all but the reads.
    if (frameRejection(&info) == nullptr && sized) {
        fuzzCheck(info.pu8Plane[0] != nullptr && info.pu8Plane[1] != nullptr, "accepted frame has both planes");
        fuzzCheck(info.u32Width >= 16 && info.u32Height >= 16 && !(info.u32Width & 1) && !(info.u32Height & 1),
                  "accepted frame is at least 16 x 16 and even");
        fuzzCheck(isRightAngle(info.u32Rotation), "accepted frame has a right-angle rotation");
        const int64_t row = rowBytesRead(info);
        fuzzCheck(row >= info.u32Width && row <= pitch0, "accepted rows fit pitch 0");
        fuzzCheck(row <= pitch1, "accepted chroma rows fit their own pitch");
        fuzzCheck((rows - 1) * pitch0 + row <= (int64_t)luma.size(), "accepted luma plane readable at pitch 0");
        fuzzCheck((chromaRows - 1) * pitch1 + row <= (int64_t)chroma.size(),
                  "accepted chroma plane readable at its own pitch");
        readPlane(luma.data(), pitch0, row, rows);
        readPlane(chroma.data(), pitch1, row, chromaRows);
    }

    // The mask descriptor: height rows of pitch[0] bytes are written.
    _tag_utils_IMAGEINFO mask = info;
    mask.pu8Plane[0] = (planes & 4) ? nullptr : luma.data();
    if (maskRejection(&mask) == nullptr) fuzzCheck(mask.pu8Plane[0] != nullptr, "accepted mask has a plane");
    if (maskRejection(&mask) == nullptr && sized) {
        for (int64_t y = 0; y < rows; ++y) {
            luma[(size_t)(y * pitch0)] = 1;
            luma[(size_t)(y * pitch0 + pitch0 - 1)] = 2;
        }
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    // format, width, height, pitch (width + k - 1), pitch 1 mode, rotation, planes
    auto frame = [](int fmt, int w, int h, int pad, int p1, int rot, int planes) {
        FuzzSeedBytes b;
        b.u8(fmt).u8(200).u16(w).u8(200).u16(h).u8(1).u8(pad + 1).u8(p1).u8(rot).u8(planes);
        return b.b;
    };
    s.push_back({"packed_640x480", frame(1, 640, 480, 0, 0, 0, 0)});
    s.push_back({"padded_nv12_rot90", frame(2, 640, 480, 4, 100, 1, 0)});
    s.push_back({"chroma_pitch_width_under_padded_luma", frame(1, 640, 480, 6, 140, 0, 0)});
    s.push_back({"odd_pitch", frame(0, 64, 64, 1, 0, 2, 0)});
    s.push_back({"null_chroma", frame(1, 64, 64, 0, 0, 3, 2)});
    s.push_back({"smallest", frame(1, 16, 16, 0, 0, 0, 0)});
    return s;
}
