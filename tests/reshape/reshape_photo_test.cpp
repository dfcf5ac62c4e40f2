// Eye enlargement and face slimming on real photos and on faces reaching
// past the frame: visible, local, and inside the planes.
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "reshape/eye_warp.h"
#include "reshape/slim_warp.h"
#include "support/reshape_faces.h"
#include "support/test_support.h"

namespace {

SplitFrame splitFrom(const OwnedFrame& f) {
    const int w = (int)f.info.u32Pitch[0], h = (int)f.info.u32Height;
    SplitFrame s(w, h);
    std::copy(f.info.pu8Plane[0], f.info.pu8Plane[0] + (size_t)w * h, s.luma.begin());
    std::copy(f.info.pu8Plane[1], f.info.pu8Plane[1] + (size_t)w * (h / 2), s.chroma.begin());
    return s;
}

void setLevels(void* handle, int eyes, int slim) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = (uint32_t)eyes;
    l.u32SlendLevel = (uint32_t)slim;
    QRNFaceBeautySetLevel(handle, &l);
}

// Landmarks of the faces a capture engine fits on this frame (unblended).
std::vector<LandmarkShape> fittedShapes(void* handle, OwnedFrame frame) {
    CFaceBeautyEngine* e = engineOfHandle(handle);
    FbImage img = imageFromDescriptor(&frame.info);
    const int n = EngineProbe(*e).detectLandmarks(&img);
    EngineProbe(*e).freeWorkImage();
    std::vector<LandmarkShape> shapes;
    for (int i = 0; i < n; ++i) shapes.push_back(e->m_faceInfo[i].ptFrame);
    return shapes;
}

// Pixels the stages may write, as rectangles (inclusive) of the frame.
struct Region {
    int x0, y0, x1, y1;
};

std::vector<Region> eyeRegions(const std::vector<LandmarkShape>& shapes, int level) {
    std::vector<Region> r;
    for (const LandmarkShape& s : shapes)
        for (int e = 0; e < 2; ++e) {
            const EyeShape eye = eyeShape(s, e, level);
            r.push_back(Region{eye.m.x - (int)eye.n, eye.m.y - (int)eye.n, eye.m.x + (int)eye.n, eye.m.y + (int)eye.n});
        }
    return r;
}

std::vector<Region> cheekRegions(const std::vector<LandmarkShape>& shapes, int level, int rotation) {
    std::vector<Region> r;
    for (const LandmarkShape& s : shapes) {
        CheekShifts c;
        if (!cheekShifts(s, level, rotation, &c)) continue;
        for (const LocalShift& l : {c.a, c.b}) r.push_back(Region{l.x - l.radius - 1, l.y - l.radius - 1, l.x + l.radius + 1, l.y + l.radius + 1});
    }
    return r;
}

// Every luma byte and chroma pair outside the regions is unchanged.
void expectUnchangedOutside(const SplitFrame& a, const SplitFrame& b, const std::vector<Region>& regions,
                            const std::string& what) {
    auto inside = [&](int x, int y) {
        for (const Region& r : regions)
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
        return false;
    };
    int changedOutside = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.Y(x, y) != b.Y(x, y) && !inside(x, y)) ++changedOutside;
    for (int r = 0; r < a.h / 2; ++r)
        for (int x = 0; x < a.w; ++x)
            if (a.C(x, r) != b.C(x, r) && !inside(x & ~1, 2 * r) && !inside(x | 1, 2 * r + 1)) ++changedOutside;
    EXPECT_EQ(changedOutside, 0) << what;
}

// The face-list entry of a rectangle of the upright photo (width w) in the
// frame made from it for rotation 0 or 90.
SFaceRect listEntryOfUprightRect(const cv::Rect& r, int rotation, int w) {
    if (rotation == 90) return SFaceRect{r.y, w - r.x, r.height, r.width};
    return SFaceRect{r.x, r.y, r.width, r.height};
}

struct PhotoCase {
    const char* photo;
    std::vector<int> rotations;
};

const PhotoCase kPhotos[] = {
    {"faces/misc/obama-720p.jpg", {0, 90, 180, 270}},
    {"faces/misc/astronaut.png", {0, 270}},
    {"faces/misc/two_people.jpg", {0, 90}},
};

}  // namespace

// On real photos at every rotation both stages change the frame, and
// nothing outside the eye squares and cheek discs of the faces' landmarks.
// (How the eyes and jaw change is measured by an independent landmark fit
// in reshape_fit_tests.)
TEST(ReshapePhotoTest, ChangesStayInsideTheirRegions) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1), fitter(1);
    ASSERT_TRUE(engine.ok() && fitter.ok());
    for (const PhotoCase& p : kPhotos) {
        cv::Mat bgr = loadTestPhoto(p.photo);
        for (int rot : p.rotations) {
            const std::string what = std::string(p.photo) + " rotation " + std::to_string(rot);
            const OwnedFrame original = frameFromBgr(sidewaysFrame(bgr, rot), false, rot);
            const std::vector<LandmarkShape> shapes = fittedShapes(fitter.handle, original);
            ASSERT_FALSE(shapes.empty()) << what;
            const struct {
                int eyes, slim;
                std::vector<Region> regions;
            } stages[] = {{100, 0, eyeRegions(shapes, 10)}, {0, 100, cheekRegions(shapes, 22, (360 - rot) % 360)}};
            for (const auto& stage : stages) {
                OwnedFrame out = original;
                out.info.pu8Plane[0] = out.pixels.data();
                out.info.pu8Plane[1] = out.pixels.data() + (size_t)out.info.u32Width * out.info.u32Height;
                setLevels(engine.handle, stage.eyes, stage.slim);
                ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &out.info), 0);
                EXPECT_NE(out.pixels, original.pixels) << what;
                expectUnchangedOutside(splitFrom(original), splitFrom(out), stage.regions,
                                       what + (stage.eyes ? " eyes" : " slim"));
            }
        }
    }
}

// Real faces cut by each edge of the frame, at two rotations: both stages
// work on planes of exactly their size (a sanitizer build sees any access
// outside), and the readable-rectangle snapshot gives the same frame as
// the whole-frame one.
TEST(ReshapePhotoTest, FacesCutByEachEdgeStayInsideThePlanes) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    setLevels(engine.handle, 100, 100);
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    // The whole photo, then cuts through the middle of the face from each
    // side in turn.
    FaceCutCrops cut;
    ASSERT_TRUE(faceCutCrops(engine.handle, &cut));
    const SFaceRect f = cut.face;
    std::vector<FaceCut> parts = {FaceCut{cv::Rect(0, 0, cut.photo.cols, cut.photo.rows), cut.photo.clone()}};
    parts.insert(parts.end(), cut.crops.begin(), cut.crops.end());
    int facesSeen = 0;
    for (const FaceCut& c : parts) {
        const cv::Rect& crop = c.rect;
        const cv::Mat& part = c.part;
        for (int rot : {0, 90}) {
            OwnedFrame frame = frameFromBgr(sidewaysFrame(part, rot), false, rot);
            const SplitFrame original = splitFrom(frame);
            // The face's own box, reaching past the frame, as a caller list.
            SFaceList list = SFaceList();
            list.count = 1;
            list.faces[0] = listEntryOfUprightRect(cv::Rect(f.x - crop.x, f.y - crop.y, f.width, f.height), rot, part.cols);
            ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &list), 0);
            for (size_t i = 0; i < e->m_vecFaces.size(); ++i, ++facesSeen) {
                const LandmarkShape shape = e->m_faceInfo[i].ptFrame;
                SplitFrame readable = original, full = original;
                FaceInfo a = FaceInfo(), b = FaceInfo();
                a.ptFrame = b.ptFrame = shape;
                EXPECT_EQ(enlargeEyePair(readable.view, &a, 10, EyeSnapshotArea::kReadable), Status::kOk);
                EXPECT_EQ(enlargeEyePair(full.view, &b, 10, EyeSnapshotArea::kWholeFrame), Status::kOk);
                EXPECT_TRUE(readable == full) << "crop " << crop << " rotation " << rot;
                // Visiting every block of the maps, not only the ellipses'
                // boxes, gives the same frame.
                SplitFrame everyBlock = original;
                for (int eye = 0; eye < 2; ++eye) {
                    const EyeShape es = eyeShape(shape, eye, 10);
                    applyEyeWarpMap(original.view, everyBlock.view, IntPoint{0, 0}, es.m, (int32_t)es.n, b.eyeWarpMap[eye]);
                }
                EXPECT_TRUE(everyBlock == full) << "crop " << crop << " rotation " << rot;
                for (FaceInfo* fi : {&a, &b})
                    for (int32_t* m : fi->eyeWarpMap) free(m);
                slimFace(readable.view, a, 22, (360 - rot) % 360);
            }
        }
    }
    EXPECT_EQ(facesSeen, 10);
}

// Synthetic faces across each edge and corner and wholly outside, at every
// rotation and in the widest frames the interface passes: both stages touch
// only their regions and stay inside planes of exactly their size.
TEST(ReshapePhotoTest, LandmarksOutsideTheFrameStayInsideThePlanes) {
    const int sizes[][2] = {{320, 240}, {32766, 48}, {48, 32766}};
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        const int positions[][2] = {{W / 2, H / 2}, {0, H / 2},  {W, H / 2}, {W / 2, 0},      {W / 2, H},
                                    {-30, -30},     {W + 30, H + 30}, {W + 400, H / 2}, {-5000, -5000}};
        const bool wide = W > 1000 || H > 1000;
        for (int rot : {0, 90, 180, 270}) {
            if (wide && rot >= 180) continue;  // the wide frames at two rotations
            for (const auto& pos : positions) {
                const LandmarkShape shape = syntheticFace(rot, pos[0], pos[1], 60);
                SplitFrame frame(W, H);
                frame.fillNoise((uint32_t)(pos[0] + pos[1] + rot));
                const SplitFrame before = frame;
                FaceInfo face = FaceInfo();
                face.ptFrame = shape;
                EXPECT_EQ(enlargeEyePair(frame.view, &face, 10), Status::kOk);
                free(face.eyeWarpMap[0]);
                free(face.eyeWarpMap[1]);
                const SplitFrame afterEyes = frame;
                expectUnchangedOutside(before, afterEyes, eyeRegions({shape}, 10), "eyes");
                slimFace(frame.view, face, 22, rot);
                expectUnchangedOutside(afterEyes, frame, cheekRegions({shape}, 22, rot), "slim");
            }
        }
    }
}

// A pitch-padded frame is warped over its pitch as its width: every access
// stays inside a buffer of exactly pitch x height x 3 / 2 bytes, and the
// face is reshaped as in the unpadded frame.
TEST(ReshapePhotoTest, PitchPaddedFrameStaysInsideItsBuffer) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    setLevels(engine.handle, 100, 100);
    cv::Mat bgr = loadTestPhoto("faces/misc/obama-720p.jpg");
    const OwnedFrame plain = frameFromBgr(bgr, false, 0);
    const int w = (int)plain.info.u32Width, h = (int)plain.info.u32Height, pitch = w + 64;
    std::vector<uint8_t> padded((size_t)pitch * h * 3 / 2, 77);
    for (int y = 0; y < h; ++y)
        std::copy(plain.info.pu8Plane[0] + (size_t)y * w, plain.info.pu8Plane[0] + (size_t)(y + 1) * w,
                  padded.begin() + (size_t)y * pitch);
    for (int r = 0; r < h / 2; ++r)
        std::copy(plain.info.pu8Plane[1] + (size_t)r * w, plain.info.pu8Plane[1] + (size_t)(r + 1) * w,
                  padded.begin() + (size_t)pitch * h + (size_t)r * pitch);
    const std::vector<uint8_t> before = padded;
    _tag_utils_IMAGEINFO info = plain.info;
    info.u32Pitch[0] = info.u32Pitch[1] = pitch;
    info.pu8Plane[0] = padded.data();
    info.pu8Plane[1] = padded.data() + (size_t)pitch * h;
    ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &info), 0);
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    ASSERT_EQ(e->m_vecFaces.size(), 1u);
    EXPECT_NE(padded, before);
    std::vector<LandmarkShape> shapes{e->m_faceInfo[0].ptFrame};
    std::vector<Region> regions = eyeRegions(shapes, 10);
    const std::vector<Region> cheeks = cheekRegions(shapes, 22, 0);
    regions.insert(regions.end(), cheeks.begin(), cheeks.end());
    SplitFrame a(pitch, h), b(pitch, h);
    std::copy(before.begin(), before.begin() + (size_t)pitch * h, a.luma.begin());
    std::copy(before.begin() + (size_t)pitch * h, before.end(), a.chroma.begin());
    std::copy(padded.begin(), padded.begin() + (size_t)pitch * h, b.luma.begin());
    std::copy(padded.begin() + (size_t)pitch * h, padded.end(), b.chroma.begin());
    expectUnchangedOutside(a, b, regions, "padded");
}

// The command line's --eyes and --slim act on a photo: the --compare image
// shows the change, larger at the higher level.
TEST(ReshapePhotoTest, CommandLineLevelsChangeThePhoto) {
    REQUIRE_TESTDATA();
    const std::string photo = testPhoto("faces/misc/obama-720p.jpg");
    auto run = [&](const std::string& options, const std::string& name) {
        const std::string out = testing::TempDir() + "qrn_reshape_" + name + ".png";
        const std::string cmd = std::string(QRN_CLI) + " " + options + " --compare " + out + " " + photo + " > /dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return cv::imread(out);
    };
    const cv::Mat plain = run("", "plain");
    ASSERT_FALSE(plain.empty());
    // The left half is the photo as read, the right half the result.
    const cv::Rect right(plain.cols / 2, 0, plain.cols / 2, plain.rows);
    for (const char* option : {"--eyes", "--slim"}) {
        const cv::Mat half = run(std::string(option) + " 50", std::string(option + 2) + "50");
        const cv::Mat full = run(std::string(option) + " 100", std::string(option + 2) + "100");
        ASSERT_EQ(full.size(), plain.size());
        const double changedHalf = cv::norm(half(right), plain(right), cv::NORM_L1);
        const double changedFull = cv::norm(full(right), plain(right), cv::NORM_L1);
        EXPECT_GT(changedHalf, 0) << option;
        EXPECT_GT(changedFull, changedHalf) << option;
    }
}

// Landmarks at the ends of the int32 range (no real fit gives them): no
// arithmetic overflows (the sanitizer build checks), nothing is written.
TEST(ReshapePhotoTest, ExtremeLandmarksLeaveTheFrame) {
    const int32_t big = INT32_MAX, small = INT32_MIN;
    const int32_t values[][2] = {{big, big}, {small, small}, {big, small}, {small, big}};
    for (const auto& v : values) {
        for (int half = 0; half < 2; ++half) {
            LandmarkShape shape = LandmarkShape();
            for (int k = 0; k < kLandmarkPoints; ++k) setPoint(shape, k, (k + half) % 2 ? v[0] : v[1], k % 3 ? v[1] : v[0]);
            SplitFrame frame(64, 48);
            frame.fillNoise(1);
            const SplitFrame before = frame;
            FaceInfo face = FaceInfo();
            face.ptFrame = shape;
            enlargeEyePair(frame.view, &face, 10);
            free(face.eyeWarpMap[0]);
            free(face.eyeWarpMap[1]);
            for (int rot : {0, 90, 180, 270}) slimFace(frame.view, face, 22, rot);
            EXPECT_TRUE(frame == before);
        }
    }
}
