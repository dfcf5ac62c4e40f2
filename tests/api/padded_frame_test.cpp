// Frames whose rows are padded (row strides above the width, as camera
// buffers often have) give exactly the packed frame's result in the
// visible area and leave every padding byte as it was.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace {

// The packed frame copied into two planes of their own strides, each in a
// buffer of exactly its size, with noise behind every row.
struct PaddedFrame {
    int w, h, lumaPitch, chromaPitch;
    std::vector<uint8_t> luma, chroma;
    _tag_utils_IMAGEINFO info;

    PaddedFrame(const OwnedFrame& packed, int lumaStride, int chromaStride, uint32_t seed)
        : w((int)packed.info.u32Width),
          h((int)packed.info.u32Height),
          lumaPitch(lumaStride),
          chromaPitch(chromaStride),
          luma((size_t)lumaStride * h),
          chroma((size_t)chromaStride * (h / 2)),
          info(packed.info) {
        uint32_t s = seed * 2654435761u + 1;
        auto next = [&s]() {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return (uint8_t)(s >> 11);
        };
        for (uint8_t& v : luma) v = next();
        for (uint8_t& v : chroma) v = next();
        const uint8_t* y = packed.info.pu8Plane[0];
        const uint8_t* c = packed.info.pu8Plane[1];
        for (int r = 0; r < h; ++r) std::copy(y + (size_t)r * w, y + (size_t)(r + 1) * w, luma.begin() + (size_t)r * lumaPitch);
        for (int r = 0; r < h / 2; ++r)
            std::copy(c + (size_t)r * w, c + (size_t)(r + 1) * w, chroma.begin() + (size_t)r * chromaPitch);
        info.pu8Plane[0] = luma.data();
        info.pu8Plane[1] = chroma.data();
        info.u32Pitch[0] = lumaPitch;
        info.u32Pitch[1] = chromaPitch;
    }
    PaddedFrame(const PaddedFrame&) = delete;
    PaddedFrame& operator=(const PaddedFrame&) = delete;

    // The visible bytes as a packed frame lays them out: luma, then chroma.
    std::vector<uint8_t> visible() const {
        std::vector<uint8_t> v;
        v.reserve((size_t)w * h * 3 / 2);
        for (int r = 0; r < h; ++r) v.insert(v.end(), luma.begin() + (size_t)r * lumaPitch, luma.begin() + (size_t)r * lumaPitch + w);
        for (int r = 0; r < h / 2; ++r)
            v.insert(v.end(), chroma.begin() + (size_t)r * chromaPitch, chroma.begin() + (size_t)r * chromaPitch + w);
        return v;
    }
    // Every byte behind the width of a row, of both planes.
    std::vector<uint8_t> padding() const {
        std::vector<uint8_t> v;
        for (int r = 0; r < h; ++r)
            v.insert(v.end(), luma.begin() + (size_t)r * lumaPitch + w, luma.begin() + (size_t)(r + 1) * lumaPitch);
        for (int r = 0; r < h / 2; ++r)
            v.insert(v.end(), chroma.begin() + (size_t)r * chromaPitch + w,
                     chroma.begin() + (size_t)(r + 1) * chromaPitch);
        return v;
    }
};

std::vector<uint8_t> packedBytes(const OwnedFrame& f) {
    const size_t luma = (size_t)f.info.u32Width * f.info.u32Height;
    std::vector<uint8_t> v(f.info.pu8Plane[0], f.info.pu8Plane[0] + luma);
    v.insert(v.end(), f.info.pu8Plane[1], f.info.pu8Plane[1] + luma / 2);
    return v;
}

bool sameList(const SFaceList& a, const SFaceList& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count && i < QRN_FACELIST_CAPACITY; ++i) {
        const SFaceRect &p = a.faces[i], &q = b.faces[i];
        if (p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height) return false;
    }
    return true;
}

std::vector<uint8_t> maskOf(void* handle, _tag_utils_IMAGEINFO* frame, int w, int h, int* faces) {
    std::vector<uint8_t> mask((size_t)w * h, 7);
    _tag_utils_IMAGEINFO m = greyMaskInfo(mask.data(), w, h);
    *faces = QRNFaceBeautyGetFaceMask(handle, frame, &m);
    return mask;
}

// Every effect at level 80 on a created engine.
bool everyEffect(const EngineHandle& engine) {
    if (!engine.ok()) return false;
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 80;
    return QRNFaceBeautySetLevel(engine.handle, &l) == 0;
}

}  // namespace

// Capture mode on a real photo with two faces, every effect on: the frame
// call, the face list, the frame call with that list and the face mask, on
// the packed frame and on padded copies of it (luma and chroma pitches
// different from each other and from the width, either one the larger).
TEST(PaddedFrameTest, PaddedFramesGiveThePackedResultAndKeepTheirPadding) {
    REQUIRE_TESTDATA();
    const cv::Mat upright = loadTestPhoto("faces/misc/two_people.jpg");
    ASSERT_FALSE(upright.empty());
    EngineHandle engine(1);
    ASSERT_TRUE(everyEffect(engine));
    struct Pitches {
        int luma, chroma;  // added to the width
    };
    const Pitches pitches[] = {{38, 96}, {132, 10}};
    uint32_t seed = 1;
    for (int rotation : {0, 90, 180, 270}) {
        const cv::Mat sideways = sidewaysFrame(upright, rotation);
        for (bool nv12 : {false, true}) {
            const OwnedFrame in = frameFromBgr(sideways, nv12, rotation);
            const int w = (int)in.info.u32Width, h = (int)in.info.u32Height;
            // The packed results.
            OwnedFrame processed = cloneFrame(in);
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &processed.info), 0);
            OwnedFrame listed = cloneFrame(in);
            SFaceList list = SFaceList();
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &listed.info, &list), 0);
            ASSERT_GE(list.count, 1) << "rotation " << rotation;
            ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &listed.info, &list), 0);
            OwnedFrame masked = cloneFrame(in);
            int maskFaces = 0;
            const std::vector<uint8_t> mask = maskOf(engine.handle, &masked.info, w / 2, h / 2, &maskFaces);
            ASSERT_GE(maskFaces, 1);
            ASSERT_NE(packedBytes(processed), packedBytes(in));
            ASSERT_NE(packedBytes(listed), packedBytes(in));

            for (const Pitches& p : pitches) {
                const std::string what = "rotation " + std::to_string(rotation) + (nv12 ? " NV12" : " NV21") +
                                         " pitches +" + std::to_string(p.luma) + " +" + std::to_string(p.chroma);
                {
                    PaddedFrame f(in, w + p.luma, w + p.chroma, seed++);
                    const std::vector<uint8_t> padding = f.padding();
                    ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &f.info), 0) << what;
                    EXPECT_TRUE(f.visible() == packedBytes(processed)) << what << ": frame call";
                    EXPECT_TRUE(f.padding() == padding) << what << ": frame call";
                }
                {
                    PaddedFrame f(in, w + p.luma, w + p.chroma, seed++);
                    const std::vector<uint8_t> padding = f.padding();
                    SFaceList own = SFaceList();
                    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &f.info, &own), 0) << what;
                    EXPECT_TRUE(sameList(own, list)) << what << ": face list";
                    ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &f.info, &list), 0) << what;
                    EXPECT_TRUE(f.visible() == packedBytes(listed)) << what << ": frame call with faces";
                    EXPECT_TRUE(f.padding() == padding) << what << ": frame call with faces";
                }
                {
                    PaddedFrame f(in, w + p.luma, w + p.chroma, seed++);
                    const std::vector<uint8_t> before = f.visible(), padding = f.padding();
                    int faces = 0;
                    EXPECT_TRUE(maskOf(engine.handle, &f.info, w / 2, h / 2, &faces) == mask) << what << ": mask";
                    EXPECT_EQ(faces, maskFaces) << what;
                    EXPECT_TRUE(f.visible() == before) << what << ": the mask call writes no frame byte";
                    EXPECT_TRUE(f.padding() == padding) << what << ": mask call";
                }
            }
        }
    }
}

// A chroma pitch of 0 means the luma pitch, for padded frames too.
TEST(PaddedFrameTest, ChromaPitchZeroIsTheLumaPitch) {
    REQUIRE_TESTDATA();
    const cv::Mat upright = loadTestPhoto("faces/misc/obama-480p.jpg");
    ASSERT_FALSE(upright.empty());
    EngineHandle engine(1);
    ASSERT_TRUE(everyEffect(engine));
    for (int rotation : {0, 90}) {
        const OwnedFrame in = frameFromBgr(sidewaysFrame(upright, rotation), false, rotation);
        const int w = (int)in.info.u32Width;
        OwnedFrame packed = cloneFrame(in);
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &packed.info), 0);
        PaddedFrame f(in, w + 64, w + 64, 9);
        f.info.u32Pitch[1] = 0;
        const std::vector<uint8_t> padding = f.padding();
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &f.info), 0);
        EXPECT_TRUE(f.visible() == packedBytes(packed)) << "rotation " << rotation;
        EXPECT_TRUE(f.padding() == padding) << "rotation " << rotation;
    }
}
