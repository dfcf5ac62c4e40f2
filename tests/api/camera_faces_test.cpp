// qrnFaceRectFromActiveArray: camera face rectangles (sensor active-array
// pixels, a crop region) in the face-list form of a frame at each rotation,
// and handed to the engine on real photos.
#include "qrn_camera_faces.h"

#include <algorithm>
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

// Every value below is worked out by hand from the frame's view of the crop
// region: scale s = max(W / cw, H / ch) about the crop region's centre.
TEST(CameraFacesTest, MapsFromTheCropRegionAtEveryRotation) {
    struct Case {
        const char* what;
        SFaceRect face, crop;
        int W, H;
        SFaceRect expected[4];  // rotations 0, 90, 180, 270
    };
    const Case cases[] = {
        // Frame = crop region = active array: only the corner changes.
        {"identity", rect(100, 200, 300, 400), rect(0, 0, 1920, 1080), 1920, 1080,
         {rect(100, 200, 300, 400), rect(100, 600, 300, 400), rect(400, 600, 300, 400), rect(400, 200, 300, 400)}},
        // 2x digital zoom of a 4000 x 3000 array into 640 x 480: s = 0.32;
        // corners (1500, 1000), (2000, 1625) -> (160, 80), (320, 280).
        {"zoomed crop region", rect(1500, 1000, 500, 625), rect(1000, 750, 2000, 1500), 640, 480,
         {rect(160, 80, 160, 200), rect(160, 280, 160, 200), rect(320, 280, 160, 200), rect(320, 80, 160, 200)}},
        // A 4:3 array in a 16:9 stream: s = 1920 / 4032, rows 378..2646 of
        // the array are seen; the centre (2016, 1512) is the frame's centre.
        {"16:9 stream of a 4:3 array", rect(2016, 1512, 504, 504), rect(0, 0, 4032, 3024), 1920, 1080,
         {rect(960, 540, 240, 240), rect(960, 780, 240, 240), rect(1200, 780, 240, 240), rect(1200, 540, 240, 240)}},
        // A square stream of the same array: s = 1080 / 3024, columns
        // 504..3528 are seen.
        {"square stream", rect(504, 0, 1512, 1512), rect(0, 0, 4032, 3024), 1080, 1080,
         {rect(0, 0, 540, 540), rect(0, 540, 540, 540), rect(540, 540, 540, 540), rect(540, 0, 540, 540)}},
        // 2x zoom (crop 2016 x 1512 at (1008, 756)) in a 16:9 stream:
        // s = 1920 / 2016 = 20 / 21; (1512, 1134) -> (480, 180), the crop
        // centre (2016, 1512) -> (960, 540).
        {"zoomed 16:9 stream", rect(1512, 1134, 504, 378), rect(1008, 756, 2016, 1512), 1920, 1080,
         {rect(480, 180, 480, 360), rect(480, 540, 480, 360), rect(960, 540, 480, 360), rect(960, 180, 480, 360)}},
        // s = 0.5: corners (-3, 5), (7, 15) -> (-1.5, 2.5), (3.5, 7.5), which
        // round away from zero to (-2, 3), (4, 8); nothing is clipped.
        {"halves round away from zero", rect(-3, 5, 10, 10), rect(0, 0, 4000, 3000), 2000, 1500,
         {rect(-2, 3, 6, 5), rect(-2, 8, 6, 5), rect(4, 8, 6, 5), rect(4, 3, 6, 5)}},
        // s = 1/3: corners (1, 2), (4, 6) -> (0.33, 0.67), (1.33, 2) -> (0, 1), (1, 2);
        // (-2, -4), (-1, -1) -> (-0.67, -1.33), (-0.33, -0.33) -> (-1, -1), (0, 0).
        {"thirds", rect(1, 2, 3, 4), rect(0, 0, 3000, 2250), 1000, 750,
         {rect(0, 1, 1, 1), rect(0, 2, 1, 1), rect(1, 2, 1, 1), rect(1, 1, 1, 1)}},
        {"negative thirds", rect(-2, -4, 1, 3), rect(0, 0, 3000, 2250), 1000, 750,
         {rect(-1, -1, 1, 1), rect(-1, 0, 1, 1), rect(0, 0, 1, 1), rect(0, -1, 1, 1)}},
    };
    const int rotations[4] = {0, 90, 180, 270};
    for (const Case& c : cases) {
        for (int r = 0; r < 4; ++r) {
            const SFaceRect got = qrnFaceRectFromActiveArray(c.face, c.crop, c.W, c.H, rotations[r]);
            EXPECT_TRUE(sameRect(got, c.expected[r]))
                << c.what << ", rotation " << rotations[r] << ": " << text(got) << ", expected " << text(c.expected[r]);
            // The entry describes the same frame rectangle at every rotation.
            const cv::Rect frameRect = frameRectOfFaceListEntry(got, rotations[r]);
            const cv::Rect upright0 = frameRectOfFaceListEntry(c.expected[0], 0);
            EXPECT_EQ(frameRect, upright0) << c.what << ", rotation " << rotations[r];
        }
    }
}

TEST(CameraFacesTest, WhatDescribesNoFaceGivesAnEmptyEntry) {
    const SFaceRect face = rect(100, 100, 200, 200), crop = rect(0, 0, 4000, 3000);
    struct Case {
        const char* what;
        SFaceRect face, crop;
        int W, H, rotation;
    };
    const Case cases[] = {
        {"rotation 45", face, crop, 640, 480, 45},
        {"rotation -90", face, crop, 640, 480, -90},
        {"rotation 360", face, crop, 640, 480, 360},
        {"face without width", rect(100, 100, 0, 200), crop, 640, 480, 0},
        {"face of negative height", rect(100, 100, 200, -5), crop, 640, 480, 90},
        {"crop region without width", face, rect(0, 0, 0, 3000), 640, 480, 0},
        {"crop region of negative height", face, rect(0, 0, 4000, -1), 640, 480, 0},
        {"frame without width", face, crop, 0, 480, 0},
        {"frame of negative height", face, crop, 640, -480, 0},
        {"face beyond 2^20", rect(1 << 21, 100, 200, 200), crop, 640, 480, 0},
        {"face reaching past 2^20", rect((1 << 20) - 10, 100, 200, 200), crop, 640, 480, 0},
        {"crop region beyond 2^20", face, rect(0, 0, 4000, 1 << 21), 640, 480, 0},
        {"extreme values", rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), rect(INT32_MIN, 0, INT32_MAX, 1),
         INT32_MAX, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        const SFaceRect got = qrnFaceRectFromActiveArray(c.face, c.crop, c.W, c.H, c.rotation);
        EXPECT_TRUE(sameRect(got, rect(0, 0, 0, 0))) << c.what << ": " << text(got);
    }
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
