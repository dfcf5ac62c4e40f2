// Output bytes of real frames pinned across changes of the code.
//
// Every case processes a real photo or clip through the public interface and
// reduces what comes out (the frame's bytes, the face list, the mask) to a
// CRC-32; the list of them is committed in output_pins.txt. A change that
// moves one byte of a tightly packed frame fails here. A change that is meant
// to move bytes rewrites the list (QRN_UPDATE_PINS=1) and says why in its
// commit. Native builds only: libyuv's scalers round otherwise on aarch64,
// where the output digests compare with this build instead.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "common/cpu_features.h"
#include "support/preview_support.h"
#include "support/real_frames.h"
#include "support/test_support.h"

namespace {

const char* const kPhotos[] = {"faces/misc/astronaut.png", "faces/misc/obama-480p.jpg",
                               "faces/misc/two_people.jpg", "faces/dlib/Tom_Cruise_avp_2014_4.jpg"};

uint32_t crc(const void* data, size_t n) {
    return (uint32_t)crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), (uInt)n);
}
uint32_t crc(const std::vector<uint8_t>& v) { return crc(v.data(), v.size()); }

std::string listText(const SFaceList& list) {
    std::ostringstream s;
    s << list.count;
    for (int i = 0; i < list.count && i < 2; ++i) {
        const SFaceRect& r = list.faces[i];
        s << ' ' << r.x << ',' << r.y << ',' << r.width << ',' << r.height;
    }
    return s.str();
}

tagFbFeaturesLevel levels(int smooth, int lighten, int slim, int eye) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = smooth;
    l.u32LightenLevel = lighten;
    l.u32SlendLevel = slim;
    l.u32EnlargeEyeLevel = eye;
    return l;
}

class Pins {
public:
    void add(const std::string& name, uint32_t value) { values_[name] = value; }
    const std::map<std::string, uint32_t>& values() const { return values_; }

private:
    std::map<std::string, uint32_t> values_;
};

// Capture mode: every photo at every rotation and both formats with all four
// effects, a few level mixes, the face list, its round trip, and the mask.
void captureCases(Pins& pins) {
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel mixes[] = {levels(80, 80, 80, 80), levels(50, 0, 0, 0), levels(0, 50, 0, 0),
                                        levels(0, 0, 50, 0),    levels(0, 0, 0, 50), levels(30, 14, 100, 100)};
    forEachRealFrame(kPhotos, [&](const char* photo, int rotation, bool nv12, OwnedFrame& in) {
        const std::string base = realFrameName(photo, rotation, nv12);
        for (size_t m = 0; m < sizeof mixes / sizeof mixes[0]; ++m) {
            // The level mixes on NV21 only.
            if (m > 0 && nv12) continue;
            ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &mixes[m]), 0);
            OwnedFrame f = cloneFrame(in);
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &f.info), 0) << base;
            pins.add(base + "_mix" + std::to_string(m), crc(f.pixels));
        }
        if (nv12) return;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &mixes[0]), 0);
        // The face list, and the frame processed with it handed back.
        OwnedFrame f = cloneFrame(in);
        SFaceList list = SFaceList();
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &f.info, &list), 0) << base;
        pins.add(base + "_facelist " + listText(list), crc(listText(list).data(), listText(list).size()));
        ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &f.info, &list), 0) << base;
        pins.add(base + "_withfaces", crc(f.pixels));
        // The mask at the frame's size and at a smaller one.
        for (int scale : {1, 3}) {
            OwnedFrame g = cloneFrame(in);
            const int w = (int)g.info.u32Width / scale, h = (int)g.info.u32Height / scale;
            std::vector<uint8_t> mask((size_t)w * h, 7);
            _tag_utils_IMAGEINFO m = greyMaskInfo(mask.data(), w, h);
            const int n = QRNFaceBeautyGetFaceMask(engine.handle, &g.info, &m);
            pins.add(base + "_mask" + std::to_string(scale) + "_n" + std::to_string(n), crc(mask));
        }
    });
}

// Preview mode over the real clip's frames 70..159 (nobody until 82, then a
// face picked up and tracked, held when it moves out of its region and
// taken over where the worker's full search finds it), paced so that every
// worker search lands on the next frame.
void previewCases(Pins& pins) {
    const std::string clip = testPhoto("video/short_hamilton_clip.mp4");
    for (int rotation : {0, 90}) {
        cv::VideoCapture video(clip);
        ASSERT_TRUE(video.isOpened()) << clip;
        PreviewEngine engine;
        ASSERT_TRUE(engine.ok());
        tagFbFeaturesLevel l = levels(80, 80, 80, 80);
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle.handle, &l), 0);
        uint32_t all = 0;
        cv::Mat bgr;
        for (int i = 0; i < 160 && video.read(bgr); ++i) {
            if (i < 70) continue;
            OwnedFrame f = frameFromBgr(sidewaysFrame(bgr, rotation), false, rotation);
            ASSERT_EQ(engine.processPaced(f), 0);
            all = (uint32_t)crc32(all, f.pixels.data(), (uInt)f.pixels.size());
        }
        pins.add("clip_preview_f70_r" + std::to_string(rotation), all);
    }
}

std::string pinPath() { return std::string(QRN_SOURCE_TESTS) + "/pins/output_pins.txt"; }

// Every case against its pin; with QRN_UPDATE_PINS set, rewrites the list
// instead.
void checkPins(bool mayUpdate) {
    Pins pins;
    captureCases(pins);
    if (::testing::Test::HasFatalFailure()) return;
    previewCases(pins);
    if (::testing::Test::HasFatalFailure()) return;

    if (mayUpdate && getenv("QRN_UPDATE_PINS")) {
        std::ofstream out(pinPath());
        out << "# name crc32 (tests/pins/output_pin_test.cpp; QRN_UPDATE_PINS=1 rewrites)\n";
        for (const auto& p : pins.values()) out << p.first.substr(0, p.first.find(' ')) << ' ' << std::hex << p.second << std::dec << '\n';
        ASSERT_TRUE(out.good()) << pinPath();
        std::printf("%zu pins written to %s\n", pins.values().size(), pinPath().c_str());
        return;
    }
    std::ifstream in(pinPath());
    ASSERT_TRUE(in.good()) << pinPath();
    std::map<std::string, uint32_t> expected;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        uint32_t value = 0;
        fields >> name >> std::hex >> value;
        ASSERT_FALSE(fields.fail()) << "bad line in " << pinPath() << ": " << line;
        expected[name] = value;
    }
    int moved = 0;
    for (const auto& p : pins.values()) {
        const std::string name = p.first.substr(0, p.first.find(' '));
        auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << name << ": no pin";
        } else if (it->second != p.second) {
            ADD_FAILURE() << p.first << ": output moved";
            ++moved;
        }
    }
    EXPECT_EQ(expected.size(), pins.values().size()) << "pins and cases differ in number";
    EXPECT_EQ(moved, 0) << "of " << pins.values().size() << " cases";
}

}  // namespace

TEST(OutputPinTest, RealFramesGiveThePinnedBytes) {
#ifdef QRN_CROSS_BUILD
    GTEST_SKIP() << "pins are of the native build; the aarch64 build compares with it (OutputDigestTest)";
#endif
    REQUIRE_TESTDATA();
    checkPins(true);
}

// The same cases with every kernel in its portable form (the dispatcher's
// mask at 0): the vector forms are only faster, never different.
TEST(OutputPinTest, PortableFormsGiveThePinnedBytes) {
#ifdef QRN_CROSS_BUILD
    GTEST_SKIP() << "pins are of the native build; the aarch64 build compares with it (OutputDigestTest)";
#endif
    REQUIRE_TESTDATA();
    const int32_t previous = setCpuMask(0);
    checkPins(false);
    setCpuMask(previous);
}
