// Plane views: how a frame record becomes a view, and the kernels on views
// whose rows are padded, against the same kernels on packed views.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/scratch_arena.h"
#include "image/fb_image.h"
#include "mask/mask_filter.h"
#include "reshape/eye_warp.h"
#include "reshape/slim_warp.h"
#include "retouch/retouch_process.h"
#include "support/reshape_faces.h"

namespace {

// A xorshift step that advances the caller's state and returns its bits 9 to 16. The state must
// not start at 0, because it would then stay 0 and give no noise.
uint8_t noiseByte(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (uint8_t)(s >> 9);
}

// One plane of width x height at a stride of its own, noise in the padding.
struct Plane {
    // Rows start stride bytes apart. The first width bytes of each are image and the rest is
    // padding, so stride must be at least width. The last row has its padding as well, which lets
    // padding() read all rows alike.
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Plane(int w, int h, int s, uint32_t seed) : width(w), height(h), stride(s), bytes((size_t)s * h) {
        for (uint8_t& b : bytes) b = noiseByte(seed);
    }
    // The view borrows the vector's memory, so it is valid only while this plane lives and bytes
    // is not resized.
    PlaneView view() { return PlaneView{bytes.data(), stride, width, height}; }
    // The image bytes, packed.
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> v;
        // Dropping the padding row by row makes planes of different strides comparable with a
        // plain vector comparison.
        for (int y = 0; y < height; ++y)
            v.insert(v.end(), bytes.begin() + (size_t)y * stride, bytes.begin() + (size_t)y * stride + width);
        return v;
    }
    // Gives stride - width bytes for each row, so nothing for a packed plane. At 320 x 240 with a
    // stride of 360 it gives 40 * 240 = 9600 bytes.
    std::vector<uint8_t> padding() const {
        std::vector<uint8_t> v;
        for (int y = 0; y < height; ++y)
            v.insert(v.end(), bytes.begin() + (size_t)y * stride + width, bytes.begin() + (size_t)(y + 1) * stride);
        return v;
    }
    // The image of other, whatever its stride, in this plane's rows.
    void setImage(const Plane& other) {
        // The other plane must be at least as wide and as high as this one. Only image bytes are
        // written, so this plane keeps its own padding noise.
        for (int y = 0; y < height; ++y)
            std::copy(other.bytes.begin() + (size_t)y * other.stride,
                      other.bytes.begin() + (size_t)y * other.stride + width, bytes.begin() + (size_t)y * stride);
    }
};

struct Frame {
    Plane luma, chroma;
    // Chroma holds interleaved pairs at half resolution, which makes its rows w bytes wide and
    // halves their number. The shifted seed gives it other noise than the luma.
    Frame(int w, int h, int lumaStride, int chromaStride, uint32_t seed)
        : luma(w, h, lumaStride, seed), chroma(w, h / 2, chromaStride, seed + 99) {}
    FrameView view() { return FrameView{luma.view(), chroma.view()}; }
};

}  // namespace

TEST(PlaneViewTest, FrameRecordsBecomeViewsWithEachPlanesPitch) {
    std::vector<uint8_t> y(100 * 40), c(120 * 20);
    FbImage image = FbImage();
    image.width = 90;
    image.height = 40;
    image.plane[0] = y.data();
    image.plane[1] = c.data();
    image.pitch[0] = 100;
    image.pitch[1] = 120;
    FrameView f = frameViewOf(image);
    EXPECT_EQ(f.width(), 90);
    EXPECT_EQ(f.height(), 40);
    EXPECT_EQ(f.luma.stride, 100);
    EXPECT_EQ(f.chroma.stride, 120);
    EXPECT_EQ(f.chroma.width, 90);  // 45 pairs
    EXPECT_EQ(f.chroma.height, 20);
    image.pitch[1] = 0;  // the luma pitch
    EXPECT_EQ(frameViewOf(image).chroma.stride, 100);
    const PlaneView part = subView(f.luma, 6, 3, 10, 4);
    // Offsets add up: (2, 1) in the part is (6 + 2, 3 + 1) = (8, 4) in the plane, byte 4 * 100 + 8
    // = 408. The part keeps the parent's stride of 100 although it is only 10 wide.
    EXPECT_EQ(part.data, y.data() + 3 * 100 + 6);
    EXPECT_EQ(part.stride, 100);
    EXPECT_EQ(&part.at(2, 1), &f.luma.at(8, 4));
    const ConstPlaneView readOnly = part;
    EXPECT_EQ(readOnly.row(1), y.data() + 4 * 100 + 6);
}

// Every in-place kernel on a padded frame (luma and chroma strides unlike
// each other) writes exactly the bytes it writes on the packed frame, and
// no padding byte.
TEST(PlaneViewTest, KernelsOnPaddedViewsMatchPackedViewsAndKeepThePadding) {
    const int w = 320, h = 240;
    struct Case {
        const char* name;
        std::function<void(const FrameView&)> run;
    };
    const LandmarkShape upright = syntheticFace(0, 160, 120, 70);
    const LandmarkShape sideways = syntheticFace(90, 160, 120, 70);
    auto slim = [](const LandmarkShape& s, int rotation) {
        // The shape is captured by value because some callers pass a temporary from syntheticFace,
        // which is gone before the returned function runs. The eye cases can capture by reference,
        // as their shapes live as long as the test.
        return [s, rotation](const FrameView& f) {
            FaceInfo face = FaceInfo();
            face.ptFrame = s;
            slimFace(f, face, 22, rotation);
        };
    };
    const Case cases[] = {
        {"slim 0", slim(upright, 0)},
        {"slim 180", slim(syntheticFace(180, 160, 120, 70), 180)},
        {"slim 90", slim(sideways, 90)},
        {"slim 270", slim(syntheticFace(270, 160, 120, 70), 270)},
        {"eyes",
         [&upright](const FrameView& f) {
             // A fresh record for every run keeps the padded run from seeing anything the packed
             // run stored.
             FaceInfo face = FaceInfo();
             face.ptFrame = upright;
             ASSERT_EQ(enlargeEyePair(f, &face, 10), Status::kOk);
             // The call leaves its two warp maps in the record, and here the caller has to free
             // them after every run.
             free(face.eyeWarpMap[0]);
             free(face.eyeWarpMap[1]);
         }},
        {"eyes, whole-frame snapshot",
         [&sideways](const FrameView& f) {
             FaceInfo face = FaceInfo();
             face.ptFrame = sideways;
             ASSERT_EQ(enlargeEyePair(f, &face, 10, EyeSnapshotArea::kWholeFrame), Status::kOk);
             free(face.eyeWarpMap[0]);
             free(face.eyeWarpMap[1]);
         }},
        {"smoothing",
         [](const FrameView& f) {
             // A mask over the frame's width: columns (w >> 3) rounded up to 16.
             std::vector<uint8_t> mask(48 * 30, 200);
             // The 64 spare bytes allow the base to move up to a 64-byte boundary. An address 16
             // past a boundary moves by 48, and an aligned one by 0 thanks to the outer mask. The
             // shift is at most 63, so base plus capacity stays inside the vector, which keeps
             // ownership of the memory.
             std::vector<uint8_t> scratch((size_t)smoothScratchBytes(w, h, 3) + 64);
             ScratchArena arena = ScratchArena();
             arena.base = scratch.data() + ((64 - ((uintptr_t)scratch.data() & 63)) & 63);
             arena.capacity = scratch.size() - 64;
             ASSERT_EQ(skin_smooth_process(packedView<const uint8_t>(mask.data(), 48, 30), f.luma, 70, 3,
                                           RunOptions{nullptr, 1, arenaCursor(arena)}),
                       Status::kOk);
         }},
        {"mask filter",
         [](const FrameView& f) {
             ScratchArena arena = ScratchArena();
             // The filter gets only the top left 200 x 100 of the frame. The comparisons below
             // still cover the whole luma plane, so a write outside that part of the padded frame
             // alone would show.
             ASSERT_EQ(boxFilterMask(subView(f.luma, 0, 0, 200, 100), 15,
                                     arenaPiece(&arena, boxFilterScratchBytes(100, 200))),
                       Status::kOk);
             arenaRelease(&arena);
         }},
    };
    uint32_t seed = 3;
    for (const Case& c : cases) {
        Frame packed(w, h, w, w, seed);
        // The strides are 360 and 392, so a kernel that walked the chroma with the luma stride
        // would go wrong here, though not on the packed frame, where both are 320.
        Frame padded(w, h, w + 40, w + 72, seed + 1000);
        // Smooth content, so the warps and the filter have something to move.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) packed.luma.bytes[(size_t)y * w + x] = (uint8_t)((x * 3 + y * 2 + (x * y) % 17) & 255);
        // Copying has to wait until the loop above has replaced the packed luma noise. From here
        // on both frames hold the same image and differ only in stride and padding.
        padded.luma.setImage(packed.luma);
        padded.chroma.setImage(packed.chroma);
        const std::vector<uint8_t> before = packed.luma.image(), lumaPadding = padded.luma.padding(),
                                   chromaPadding = padded.chroma.padding();
        c.run(packed.view());
        c.run(padded.view());
        // Without this check a kernel that did nothing would pass all the comparisons that follow.
        EXPECT_NE(packed.luma.image(), before) << c.name << ": the kernel changes the frame";
        EXPECT_EQ(padded.luma.image(), packed.luma.image()) << c.name;
        EXPECT_EQ(padded.chroma.image(), packed.chroma.image()) << c.name;
        EXPECT_EQ(padded.luma.padding(), lumaPadding) << c.name;
        EXPECT_EQ(padded.chroma.padding(), chromaPadding) << c.name;
        // The next case gets other chroma and padding noise, while its luma image is the same
        // pattern again.
        seed += 7;
    }
}
