// The same real frames give the same output bytes on every architecture.
//
// The native build processes real photos (all four rotations, NV21 and NV12,
// all four effects) and writes each input frame, each output frame, a digest
// list and libyuv's scaler results into its build tree. A cross build
// (QRN_REFERENCE_DIR, the native build's folder) processes those very input
// frames with the native scaler results replayed (libyuv's linear filter
// rounds differently on each architecture: support/scaler_replay.h) and
// compares its outputs' digests with the list; on a difference it reports
// where the bytes part, from the native output frame.
#include <errno.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/scaler_replay.h"
#include "support/real_frames.h"
#include "support/test_support.h"

namespace {

const char* const kPhotos[] = {"faces/misc/astronaut.png", "faces/misc/obama-480p.jpg",
                               "faces/misc/two_people.jpg"};
const int kLevel = 80;

// A native build writes its digests and frames into its own tree; a cross
// build reads them from the native build's (empty when not configured).
#ifdef QRN_CROSS_BUILD
const bool kWritesReference = false;
#else
const bool kWritesReference = true;
#endif
const std::string kReferenceDir = QRN_REFERENCE_DIR;

struct FrameCase {
    std::string name;  // photo stem, rotation, format: astronaut_r90_nv21
    int width, height, rotation, format;
};

uint32_t digest(const std::vector<uint8_t>& bytes) {
    return (uint32_t)crc32(crc32(0L, Z_NULL, 0), bytes.data(), (uInt)bytes.size());
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return (bool)f;
}

bool readBytes(const std::string& path, size_t size, std::vector<uint8_t>& bytes) {
    std::ifstream f(path, std::ios::binary);
    bytes.assign(size, 0);
    f.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)size);
    return f && f.gcount() == (std::streamsize)size && f.peek() == EOF;
}

OwnedFrame frameOver(std::vector<uint8_t> pixels, const FrameCase& c) {
    OwnedFrame f;
    f.pixels = std::move(pixels);
    f.info = _tag_utils_IMAGEINFO();
    f.info.u32PixelFormat = c.format;
    f.info.u32Width = c.width;
    f.info.u32Height = c.height;
    f.info.pu8Plane[0] = f.pixels.data();
    f.info.pu8Plane[1] = f.pixels.data() + (size_t)c.width * c.height;
    f.info.u32Pitch[0] = f.info.u32Pitch[1] = c.width;
    f.info.u32Rotation = c.rotation;
    return f;
}

// Where two frames of one case part: counts and the first differing byte.
std::string difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                       const FrameCase& c) {
    const size_t lumaBytes = (size_t)c.width * c.height;
    size_t luma = 0, chroma = 0, first = ours.size();
    int maxDiff = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == theirs[i]) continue;
        (i < lumaBytes ? luma : chroma)++;
        if (first == ours.size()) first = i;
        maxDiff = std::max(maxDiff, std::abs(ours[i] - theirs[i]));
    }
    std::ostringstream s;
    s << luma << " luma and " << chroma << " chroma bytes differ (at most by " << maxDiff << ")";
    if (first < lumaBytes) {
        s << ", first luma (" << first % c.width << ", " << first / c.width << ")";
    } else if (first < ours.size()) {
        s << ", first chroma byte (" << (first - lumaBytes) % c.width << ", "
          << (first - lumaBytes) / c.width << ")";
    }
    return s.str();
}

// The engine's faces of the last frame: boxes and landmarks in frame pixels.
std::string facesText(const CFaceBeautyEngine& e) {
    std::ostringstream s;
    const size_t n = std::min(e.m_vecFaces.size(), (size_t)kMaxTrackedFaces);
    s << n;
    for (size_t i = 0; i < n; ++i) {
        const FaceInfo& f = e.m_faceInfo[i];
        s << " | " << f.rcFrame.x << ' ' << f.rcFrame.y << ' ' << f.rcFrame.width << ' '
          << f.rcFrame.height << ' ' << (int)f.bLandmarksValid;
        for (int v : f.ptFrame.pt) s << ' ' << v;
    }
    return s.str();
}

uint32_t digest(const std::string& text) {
    return (uint32_t)crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                           (uInt)text.size());
}

// The first number where two face texts part.
std::string facesDifference(const std::string& ours, const std::string& theirs) {
    std::istringstream a(ours), b(theirs);
    std::string x, y;
    for (int i = 0; a >> x && b >> y; ++i)
        if (x != y) return "at field " + std::to_string(i) + ": " + x + " here, " + y + " native";
    return "in length";
}

class OutputDigestTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TESTDATA();
        ASSERT_TRUE(engine_.ok());
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = kLevel;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine_.handle, &l), 0);
    }
    // Processes a copy of the input frame; true when the engine took it.
    bool process(const std::vector<uint8_t>& input, const FrameCase& c, std::vector<uint8_t>& output) {
        OwnedFrame f = frameOver(input, c);
        const bool ok = QRNFaceBeautyProcess(engine_.handle, &f.info) == 0;
        output = std::move(f.pixels);
        return ok;
    }
    std::string faces() const { return facesText(*engineOfHandle(engine_.handle)); }
    EngineHandle engine_{1};
};

}  // namespace

TEST_F(OutputDigestTest, RealFramesWithEveryEffectMatchTheNativeBuild) {
    const std::string listPath = kReferenceDir + "/digests.txt";
    // The scalers pass straight through again however the test ends.
    struct PassThrough {
        ~PassThrough() { scaler_replay::setMode(scaler_replay::Mode::kPass); }
    } passThrough;
    if (kWritesReference) {
        ASSERT_TRUE(mkdir(kReferenceDir.c_str(), 0755) == 0 || errno == EEXIST) << kReferenceDir;
        std::ofstream list(listPath);
        ASSERT_TRUE(list.good()) << listPath;
        int changed = 0, cases = 0;
        scaler_replay::clear();
        scaler_replay::setMode(scaler_replay::Mode::kRecord);
        forEachRealFrame(kPhotos, [&](const char* photo, int rotation, bool nv12, OwnedFrame& in) {
            const FrameCase c{realFrameName(photo, rotation, nv12), (int)in.info.u32Width, (int)in.info.u32Height,
                              rotation, (int)in.info.u32PixelFormat};
            std::vector<uint8_t> out;
            ASSERT_TRUE(process(in.pixels, c, out)) << c.name;
            ASSERT_TRUE(writeBytes(kReferenceDir + "/" + c.name + ".in.yuv", in.pixels));
            ASSERT_TRUE(writeBytes(kReferenceDir + "/" + c.name + ".out.yuv", out));
            const std::string found = faces();
            std::ofstream(kReferenceDir + "/" + c.name + ".faces.txt") << found << '\n';
            list << c.name << ' ' << c.width << ' ' << c.height << ' ' << c.rotation << ' ' << c.format << ' '
                 << std::hex << digest(out) << ' ' << digest(found) << std::dec << '\n';
            changed += out != in.pixels;
            ++cases;
        });
        scaler_replay::setMode(scaler_replay::Mode::kPass);
        list.close();
        ASSERT_TRUE(list.good()) << listPath;
        ASSERT_TRUE(scaler_replay::save(kReferenceDir + "/scaler_results.bin"));
        // With the effects still pass-through no frame changes; the digests
        // are worth comparing all the same.
        std::printf("%d frames, %d changed by the effects; reference in %s\n", cases, changed,
                    kReferenceDir.c_str());
        return;
    }

    if (kReferenceDir.empty()) {
        GTEST_SKIP() << "no native reference: configure the cross build with "
                        "-DQRN_REFERENCE_DIR=<native build>/tests/output_reference";
    }
    std::ifstream list(listPath);
    ASSERT_TRUE(list.good()) << listPath << " missing: run the native build's OutputDigestTest first"
                             << " (make test-arm64 does)";
    scaler_replay::clear();
    ASSERT_TRUE(scaler_replay::load(kReferenceDir + "/scaler_results.bin")) << kReferenceDir;
    scaler_replay::setMode(scaler_replay::Mode::kReplay);
    int cases = 0;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        FrameCase c;
        uint32_t expected = 0, expectedFaces = 0;
        fields >> c.name >> c.width >> c.height >> c.rotation >> c.format >> std::hex >> expected >>
            expectedFaces;
        ASSERT_FALSE(fields.fail()) << "bad line in " << listPath << ": " << line;
        const size_t size = (size_t)c.width * c.height * 3 / 2;
        std::vector<uint8_t> in, out;
        ASSERT_TRUE(readBytes(kReferenceDir + "/" + c.name + ".in.yuv", size, in)) << c.name;
        ASSERT_TRUE(process(in, c, out)) << c.name;
        ++cases;
        const std::string found = faces();
        if (digest(found) != expectedFaces) {
            std::ifstream nativeFaces(kReferenceDir + "/" + c.name + ".faces.txt");
            std::string theirs;
            std::getline(nativeFaces, theirs);
            ADD_FAILURE() << c.name << ": faces or landmarks differ from the native build's "
                          << facesDifference(found, theirs);
        }
        if (digest(out) == expected) continue;
        std::vector<uint8_t> native;
        if (readBytes(kReferenceDir + "/" + c.name + ".out.yuv", size, native)) {
            ADD_FAILURE() << c.name << ": output differs from the native build's: "
                          << difference(out, native, c);
        } else {
            ADD_FAILURE() << c.name << ": output digest differs from the native build's";
        }
    }
    EXPECT_EQ(cases, 24) << listPath;
    // Every scaler call saw the native build's source bytes.
    const scaler_replay::Counts n = scaler_replay::counts();
    EXPECT_EQ(n.replayed, n.calls) << "scaler inputs differ from the native build's";
    std::printf("libyuv scalers: %d calls, %d of them rounded otherwise than on the native build\n",
                n.calls, n.differed);
}
