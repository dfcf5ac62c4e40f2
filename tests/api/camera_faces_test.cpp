// qrnFaceRectFromActiveArray: camera face rectangles (sensor active-array
// pixels, a crop region) in the face-list form of a frame at each rotation
// (the cases of camera_face_cases.txt, which the Java twin's test reads too),
// and handed to the engine on real photos.
#include "qrn_camera_faces.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annotations.h"
#include "detect/face_list_mapping.h"
#include "support/test_support.h"

namespace {

bool sameRect(const SFaceRect& a, const SFaceRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string text(const SFaceRect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + "}";
}

SFaceRect rect(int x, int y, int w, int h) { return SFaceRect{x, y, w, h}; }

}  // namespace

namespace {

// One line of the table the C++ helper and its Java twin share
// (camera_face_cases.txt): a face, a crop region and a frame, and the
// expected entry at one rotation or at each of the four.
struct SharedCase {
    std::string what;
    SFaceRect face, crop;
    int W = 0, H = 0;
    std::vector<int> rotations;
    std::vector<SFaceRect> expected;  // one per rotation
};

std::vector<std::string> splitAt(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, separator);) {
        const size_t b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
        fields.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
    return fields;
}

bool numbers(const std::string& field, size_t n, int32_t* out) {
    std::stringstream in(field);
    for (size_t i = 0; i < n; ++i) {
        long long v = 0;
        if (!(in >> v) || v < INT32_MIN || v > INT32_MAX) return false;
        out[i] = (int32_t)v;
    }
    std::string rest;
    return !(in >> rest);
}

bool rectOf(const std::string& field, SFaceRect* r) {
    int32_t v[4];
    if (!numbers(field, 4, v)) return false;
    *r = rect(v[0], v[1], v[2], v[3]);
    return true;
}

// The table's cases; a line it cannot read fails the test.
std::vector<SharedCase> sharedCases() {
    const std::string path = std::string(QRN_SOURCE_TESTS) + "/api/camera_face_cases.txt";
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    std::vector<SharedCase> cases;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = splitAt(line, '|');
        SharedCase c;
        int32_t size[2];
        bool ok = f.size() >= 6 && rectOf(f[1], &c.face) && rectOf(f[2], &c.crop) && numbers(f[3], 2, size);
        if (ok && f[4] == "all") {
            c.rotations = {0, 90, 180, 270};
        } else if (ok) {
            int32_t rotation = 0;
            ok = numbers(f[4], 1, &rotation);
            c.rotations = {rotation};
        }
        ok = ok && f.size() == 5 + c.rotations.size();
        for (size_t k = 0; ok && k < c.rotations.size(); ++k) {
            SFaceRect e;
            ok = rectOf(f[5 + k], &e);
            c.expected.push_back(e);
        }
        EXPECT_TRUE(ok) << "unreadable line of " << path << ": " << line;
        if (!ok) continue;
        c.what = f[0];
        c.W = size[0];
        c.H = size[1];
        cases.push_back(c);
    }
    EXPECT_GE(cases.size(), 20u);
    return cases;
}

bool describesNoFace(const SharedCase& c) {
    for (const SFaceRect& e : c.expected)
        if (!sameRect(e, rect(0, 0, 0, 0))) return false;
    return true;
}

}  // namespace

// The table's faces that land in the frame, worked out by hand from the
// frame's view of the crop region: scale s = max(W / cw, H / ch) about the
// crop region's centre, clipped to the frame (also where a corner lies far
// beyond 32 bits).
TEST(CameraFacesTest, MapsFromTheCropRegionAtEveryRotation) {
    int checked = 0;
    for (const SharedCase& c : sharedCases()) {
        if (describesNoFace(c)) continue;
        for (size_t k = 0; k < c.rotations.size(); ++k) {
            const int rotation = c.rotations[k];
            const SFaceRect got = qrnFaceRectFromActiveArray(c.face, c.crop, c.W, c.H, rotation);
            EXPECT_TRUE(sameRect(got, c.expected[k]))
                << c.what << ", rotation " << rotation << ": " << text(got) << ", expected " << text(c.expected[k]);
            // The entry describes the same frame rectangle at every rotation,
            // and one inside the frame.
            const cv::Rect frameRect = frameRectOfFaceListEntry(got, rotation);
            EXPECT_EQ(frameRect, frameRectOfFaceListEntry(c.expected[0], c.rotations[0])) << c.what << ", rotation " << rotation;
            EXPECT_EQ(frameRect & cv::Rect(0, 0, c.W, c.H), frameRect) << c.what << ", rotation " << rotation;
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

// The table's cases of which nothing lands in the frame, or which describe
// no face: the empty entry.
TEST(CameraFacesTest, WhatDescribesNoFaceGivesAnEmptyEntry) {
    int checked = 0;
    for (const SharedCase& c : sharedCases()) {
        if (!describesNoFace(c)) continue;
        for (int rotation : c.rotations) {
            const SFaceRect got = qrnFaceRectFromActiveArray(c.face, c.crop, c.W, c.H, rotation);
            EXPECT_TRUE(sameRect(got, rect(0, 0, 0, 0))) << c.what << ", rotation " << rotation << ": " << text(got);
            ++checked;
        }
    }
    EXPECT_GE(checked, 20);
}

namespace {

// A camera of a 4032 x 3024 active array whose frames show a 1.33x zoomed
// crop region; it reports a face as the active-array rectangle the frame
// rectangle came from (the inverse of the frame's view, to whole pixels).
const SFaceRect kActiveArray = {0, 0, 4032, 3024};
const SFaceRect kCropRegion = {504, 378, 3024, 2268};

SFaceRect cameraReport(const cv::Rect& inFrame, int W, int H) {
    const double s = std::max((double)W / kCropRegion.width, (double)H / kCropRegion.height);
    auto ax = [&](double fx) { return (int)std::lround(kCropRegion.x + kCropRegion.width / 2.0 + (fx - W / 2.0) / s); };
    auto ay = [&](double fy) { return (int)std::lround(kCropRegion.y + kCropRegion.height / 2.0 + (fy - H / 2.0) / s); };
    const int left = ax(inFrame.x), right = ax(inFrame.x + inFrame.width);
    const int top = ay(inFrame.y), bottom = ay(inFrame.y + inFrame.height);
    return SFaceRect{left, top, right - left, bottom - top};
}

// An upright photo's rectangle in the frame that photo becomes when it is
// turned counter-clockwise by rotation (w x h the upright photo).
cv::Rect frameRectOfUpright(const cv::Rect& r, int rotation, int w, int h) {
    switch (rotation) {
        case 90: return cv::Rect(r.y, w - r.x - r.width, r.height, r.width);
        case 180: return cv::Rect(w - r.x - r.width, h - r.y - r.height, r.width, r.height);
        case 270: return cv::Rect(h - r.y - r.height, r.x, r.height, r.width);
        default: return r;
    }
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    return inter / (double)(a.area() + b.area() - inter);
}

// Bounding box of the luma bytes that differ between two frames inside area.
cv::Rect changedLuma(const OwnedFrame& a, const OwnedFrame& b, const cv::Rect& area) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    const int pitch = (int)a.info.u32Pitch[0];
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (a.info.pu8Plane[0][(size_t)y * pitch + x] != b.info.pu8Plane[0][(size_t)y * pitch + x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? cv::Rect() : cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace

// Real photos handed over sideways at each rotation: another detector's
// face (the annotation's box, from dlib's HOG detector) reported the way a
// camera does goes through the helper into ProcessWithFaces.  The entry
// lies on the face the engine finds itself, and the engine reshapes that
// face as it does with its own rectangle of it.
TEST(CameraFacesTest, CameraFacesLandOnTheFacesTheEngineFinds) {
    REQUIRE_TESTDATA();
    const std::string dir = testdataDir() + "/faces/dlib";
    std::vector<AnnotatedPhoto> photos;
    ASSERT_TRUE(readImglabXml(dir + "/training_with_face_landmarks.xml", photos));
    ASSERT_TRUE(readImglabXml(dir + "/testing_with_face_landmarks.xml", photos));
    // The largest face of each of three photos (one upright portrait); the
    // cascade finds each of them.
    const char* chosen[] = {"2008_001009.jpg", "2008_002506.jpg", "2009_004587.jpg"};
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel level = {};
    level.u32SlendLevel = level.u32EnlargeEyeLevel = 100;  // effects of the face alone
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &level), 0);
    int checked = 0;
    for (const AnnotatedPhoto& photo : photos) {
        if (std::find_if(std::begin(chosen), std::end(chosen), [&](const char* n) { return photo.file == n; }) ==
            std::end(chosen))
            continue;
        ASSERT_FALSE(photo.faces.empty());
        const AnnotatedFace& face = *std::max_element(
            photo.faces.begin(), photo.faces.end(),
            [](const AnnotatedFace& a, const AnnotatedFace& b) { return a.box.area() < b.box.area(); });
        const cv::Mat upright = loadTestPhoto("faces/dlib/" + photo.file);
        for (int rot : {0, 90, 180, 270}) {
            SCOPED_TRACE(photo.file + ", rotation " + std::to_string(rot));
            const OwnedFrame input = frameFromBgr(sidewaysFrame(upright, rot), false, rot);
            const int W = (int)input.info.u32Width, H = (int)input.info.u32Height;
            const cv::Rect annotated = frameRectOfUpright(face.box, rot, upright.cols, upright.rows);
            const SFaceRect reported = cameraReport(annotated, W, H);
            ASSERT_TRUE(reported.x >= kActiveArray.x && reported.x + reported.width <= kActiveArray.width &&
                        reported.y >= kActiveArray.y && reported.y + reported.height <= kActiveArray.height);

            SFaceList list = {};
            list.count = 1;
            list.faces[0] = qrnFaceRectFromActiveArray(reported, kCropRegion, W, H, rot);
            const cv::Rect mapped = frameRectOfFaceListEntry(list.faces[0], rot);
            // Back on the annotation, to a pixel per edge.
            EXPECT_LE(std::abs(mapped.x - annotated.x), 1);
            EXPECT_LE(std::abs(mapped.y - annotated.y), 1);
            EXPECT_LE(std::abs(mapped.br().x - annotated.br().x), 1);
            EXPECT_LE(std::abs(mapped.br().y - annotated.br().y), 1);

            // The engine's own face at this rotation: the one whose centre
            // the mapped rectangle holds.
            OwnedFrame probe = cloneFrame(input);
            SFaceList own = {};
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &probe.info, &own), 0);
            int match = -1;
            for (int i = 0; i < own.count; ++i) {
                const cv::Rect r = frameRectOfFaceListEntry(own.faces[i], rot);
                if (mapped.contains((r.tl() + r.br()) / 2)) match = i;
            }
            ASSERT_GE(match, 0) << "no face of the engine's under the camera's";
            const cv::Rect found = frameRectOfFaceListEntry(own.faces[match], rot);
            EXPECT_GE(overlap(mapped, found), 0.5) << "camera " << mapped << ", engine " << found;

            // Reshaped with the camera's face and with the engine's own
            // rectangle of it: the changes cover the same place.
            SFaceList ownFace = {};
            ownFace.count = 1;
            ownFace.faces[0] = own.faces[match];
            OwnedFrame withCamera = cloneFrame(input), searched = cloneFrame(input);
            ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &withCamera.info, &list), 0);
            ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &searched.info, &ownFace), 0);
            const cv::Rect around = cv::Rect(found.x - found.width / 2, found.y - found.height / 2, 2 * found.width,
                                             2 * found.height) &
                                    cv::Rect(0, 0, W, H);
            const cv::Rect byCamera = changedLuma(input, withCamera, around);
            const cv::Rect bySearch = changedLuma(input, searched, around);
            ASSERT_GT(byCamera.area(), 0) << "the camera's face was not processed";
            EXPECT_GE(overlap(byCamera, bySearch), 0.75) << "camera " << byCamera << ", engine " << bySearch;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12);
}
