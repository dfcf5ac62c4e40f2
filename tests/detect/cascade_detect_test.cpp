// Capture-mode detection on real photos, at every rotation, and the face
// list round trip.
#include <algorithm>

#include "api/image_descriptor.h"
#include "detect/face_list_mapping.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

// Feeds photos as camera-style frames to the engine's C calls and checks the face rectangles that
// come back. Each test makes its own engine and stops at once if that fails. Most go through
// facelistOf, which turns a photo, wraps it as a frame and asks for the list; uprightRect takes
// list entries back to the upright photo so that different rotations can be compared. The last two
// tests also run the processing calls, reading the engine's own face rectangles straight after
// each call because the next call on that engine may change them.
const char* kSingleFacePhotos[] = {
    "faces/misc/obama-240p.jpg", "faces/misc/obama-480p.jpg", "faces/misc/obama-720p.jpg",
    "faces/misc/obama-1080p.jpg", "faces/misc/astronaut.png", "faces/dlib/Tom_Cruise_avp_2014_4.jpg",
};

// A face-list entry as a rectangle of the upright photo (w x h).
cv::Rect2f uprightRect(const SFaceRect& entry, int rotation, int w, int h) {
    // Only the centre is mapped through the rotation; the size just swaps sides for quarter turns.
    // With rotation 90 and w = 1280, a frame rectangle at (80, 250) of 40 x 100 has its centre at
    // (100, 300), which becomes (980, 100), so the result is (930, 80) of 100 x 40.
    cv::Rect r = frameRectOfFaceListEntry(entry, rotation);
    float cx = r.x + r.width / 2.0f, cy = r.y + r.height / 2.0f;
    float ux = cx, uy = cy, uw = (float)r.width, uh = (float)r.height;
    switch (rotation) {
        case 90: ux = w - cy; uy = cx; std::swap(uw, uh); break;
        case 180: ux = w - cx; uy = h - cy; break;
        case 270: ux = cy; uy = h - cx; std::swap(uw, uh); break;
        default: break;
    }
    return cv::Rect2f(ux - uw / 2, uy - uh / 2, uw, uh);
}

// Rotation goes in twice: once to turn the pixels and once as the frame's own rotation field, and
// the two must agree. The check is an EXPECT because ASSERT macros can't be used in a function
// that returns a value; the list starts zeroed, so a call that fails without writing to it reads
// as no faces.
SFaceList facelistOf(void* handle, const cv::Mat& upright, int rotation) {
    OwnedFrame frame = frameFromBgr(sidewaysFrame(upright, rotation), false, rotation);
    SFaceList list = SFaceList();
    EXPECT_EQ(QRNFaceBeautyGetFacelist(handle, &frame.info, &list), 0);
    return list;
}

}  // namespace

TEST(CaptureDetectTest, OneFaceOnEverySingleFacePhoto) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    for (const char* name : kSingleFacePhotos) {
        SCOPED_TRACE(name);
        cv::Mat photo = loadTestPhoto(name);
        // A fresh capture for each photo, so the count of one below is per photo and not a running
        // total.
        LogCapture log;
        SFaceList list = facelistOf(engine.handle, photo, 0);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(log.count("faceDetectV2 735"), 1);
        const SFaceRect& f = list.faces[0];
        // A face-sized box inside the photo.
        EXPECT_GE(f.x, 0);
        EXPECT_GE(f.y, 0);
        EXPECT_LE(f.x + f.width, photo.cols);
        EXPECT_LE(f.y + f.height, photo.rows);
        // Integer division: a photo 1280 wide gives 106, so the box must be at least 107 wide.
        EXPECT_GT(f.width, photo.cols / 12);
        EXPECT_NEAR(f.width, f.height, 2);
    }
}

TEST(CaptureDetectTest, ObamaLadderFindsTheSameFaceAtEveryResolution) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    const char* ladder[] = {"faces/misc/obama-240p.jpg", "faces/misc/obama-480p.jpg", "faces/misc/obama-720p.jpg",
                            "faces/misc/obama-1080p.jpg"};
    // Fractions make the sizes comparable: a 0.02 tolerance is about 25 pixels on a photo 1280
    // wide, and proportionally less on the smaller ones. The first, smallest photo is the
    // reference for the rest.
    std::vector<cv::Rect2f> relative;  // in fractions of the photo
    for (const char* name : ladder) {
        cv::Mat photo = loadTestPhoto(name);
        SFaceList list = facelistOf(engine.handle, photo, 0);
        ASSERT_EQ(list.count, 1) << name;
        const SFaceRect& f = list.faces[0];
        relative.emplace_back((float)f.x / photo.cols, (float)f.y / photo.rows, (float)f.width / photo.cols,
                              (float)f.height / photo.rows);
    }
    for (const cv::Rect2f& r : relative) {
        EXPECT_NEAR(r.x, relative[0].x, 0.02);
        EXPECT_NEAR(r.y, relative[0].y, 0.03);
        EXPECT_NEAR(r.width, relative[0].width, 0.02);
    }
}

TEST(CaptureDetectTest, TwoPeopleKeepAtMostTwo) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    cv::Mat photo = loadTestPhoto("faces/misc/two_people.jpg");
    SFaceList list = facelistOf(engine.handle, photo, 0);
    EXPECT_EQ(list.count, 2);
    // The EXPECT above lets the test run on, so this keeps the second entry from being read when
    // it wasn't filled.
    if (list.count == 2) {
        // Side by side, not overlapping.
        cv::Rect a(list.faces[0].x, list.faces[0].y, list.faces[0].width, list.faces[0].height);
        cv::Rect b(list.faces[1].x, list.faces[1].y, list.faces[1].width, list.faces[1].height);
        // The & of two rectangles is their intersection; boxes that merely touch still give area
        // 0.
        EXPECT_EQ((a & b).area(), 0);
    }
}

// Group photos with more faces than the engine keeps: the log still tells
// how many the classifier found.
TEST(CaptureDetectTest, GroupPhotosCapAtTwoAndLogTheClassifierCount) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    bool sawMore = false;
    for (const char* name : {"faces/dlib/2008_001322.jpg", "faces/dlib/2009_004587.jpg", "faces/dlib/2008_002506.jpg"}) {
        cv::Mat photo = loadTestPhoto(name);
        LogCapture log;
        SFaceList list = facelistOf(engine.handle, photo, 0);
        EXPECT_LE(list.count, 2) << name;
        for (const std::string& line : log.lines()) {
            size_t p = line.find("faceDetectV2 735");
            if (p == std::string::npos) continue;
            // The 8 skips the length of "facenum=", leaving atoi at the first digit. A logged 5
            // must come with a list of 2, a logged 1 with a list of 1.
            int n = atoi(line.c_str() + line.find("facenum=") + 8);
            EXPECT_EQ(list.count, std::min(n, 2)) << name;
            sawMore |= n > 2;
        }
    }
    // Without this the test could pass on photos that never reach the cap, or with no matching log
    // line at all.
    EXPECT_TRUE(sawMore) << "none of the group photos gave more than two faces";
}

TEST(CaptureDetectTest, SameFacesAtEveryRotation) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    for (const char* name : {"faces/misc/obama-720p.jpg", "faces/misc/astronaut.png", "faces/misc/two_people.jpg"}) {
        SCOPED_TRACE(name);
        cv::Mat photo = loadTestPhoto(name);
        SFaceList upright = facelistOf(engine.handle, photo, 0);
        // At least one upright face is needed, or the nearest-face search below would have nothing
        // to compare with.
        ASSERT_GE(upright.count, 1);
        for (int rot : {90, 180, 270}) {
            SCOPED_TRACE(rot);
            SFaceList list = facelistOf(engine.handle, photo, rot);
            ASSERT_EQ(list.count, upright.count);
            for (int i = 0; i < list.count; ++i) {
                // Find the upright face this one matches (the order may differ).
                cv::Rect2f got = uprightRect(list.faces[i], rot, photo.cols, photo.rows);
                float best = 1e9f;
                cv::Rect2f ref;
                for (int j = 0; j < upright.count; ++j) {
                    // Rotation 0 goes through the same conversion, so both sides are in the same
                    // form. The nearest face is the one with the smallest sum of x and y corner
                    // distances.
                    cv::Rect2f r = uprightRect(upright.faces[j], 0, photo.cols, photo.rows);
                    float d = std::abs(r.x - got.x) + std::abs(r.y - got.y);
                    if (d < best) best = d, ref = r;
                }
                // The working image is rebuilt from a turned frame, so the cascade sees a
                // slightly different picture: allow a few working-image pixels.
                const float tol = std::max(4.0f, 0.12f * ref.width);
                EXPECT_NEAR(got.x, ref.x, tol);
                EXPECT_NEAR(got.y, ref.y, tol);
                EXPECT_NEAR(got.width, ref.width, tol);
                EXPECT_NEAR(got.height, ref.height, tol);
            }
        }
    }
}

// A list from the face-list call, handed back, converts to exactly the
// working rectangles the search found, so the frame comes out byte for byte
// as from the search, at every rotation.
TEST(CaptureDetectTest, FaceListRoundTripsThroughProcessWithFaces) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    tagFbFeaturesLevel levels = tagFbFeaturesLevel();
    // Strong levels make the processing visibly change pixels, which the last check of the loop
    // relies on.
    levels.u32SmoothLevel = levels.u32LightenLevel = levels.u32SlendLevel = levels.u32EnlargeEyeLevel = 80;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &levels), 0);
    for (const char* name : {"faces/misc/two_people.jpg", "faces/misc/obama-480p.jpg", "faces/misc/astronaut.png",
                             "faces/dlib/Tom_Cruise_avp_2014_4.jpg"}) {
        cv::Mat photo = loadTestPhoto(name);
        for (int rot : {0, 90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << name << " rotation " << rot);
            const OwnedFrame pristine = frameFromBgr(sidewaysFrame(photo, rot), false, rot);
            // Processing writes into the frame, so each path gets its own copy of the same
            // untouched pixels.
            OwnedFrame searchedFrame = cloneFrame(pristine);
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &searchedFrame.info), 0);
            // A copy, not a reference: the later calls use the same engine and may refill the
            // member.
            const std::vector<cv::Rect> searched = e->m_vecFaces;
            ASSERT_FALSE(searched.empty());
            OwnedFrame listedFrame = cloneFrame(pristine);
            SFaceList list = SFaceList();
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &listedFrame.info, &list), 0);
            ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &listedFrame.info, &list), 0);
            // Both searches keep the faces in the fixed order.
            EXPECT_EQ(e->m_vecFaces, searched);
            // Counting differences gives one number on failure instead of a dump of two whole
            // frames.
            size_t differ = 0;
            for (size_t i = 0; i < pristine.pixels.size(); ++i)
                differ += searchedFrame.pixels[i] != listedFrame.pixels[i];
            EXPECT_EQ(differ, 0u) << "bytes differ between the search and its list handed back";
            // Two untouched frames would also be equal, so this proves that the processing did
            // something.
            EXPECT_NE(searchedFrame.pixels, pristine.pixels);
        }
    }
}

// Frames with padded luma rows: boxes land where the face is.
TEST(CaptureDetectTest, PaddedFrameListsTheFaceWhereItIs) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    cv::Mat photo = loadTestPhoto("faces/misc/obama-720p.jpg");
    OwnedFrame tight = frameFromBgr(photo, false, 0);
    SFaceList ref = SFaceList();
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &tight.info, &ref), 0);
    ASSERT_EQ(ref.count, 1);

    // The same picture in rows of 1280 + 64 bytes; the padding is grey.
    const int pitch = 1344, w = 1280, h = 720;
    // Luma takes 1344 * 720 bytes and the interleaved chroma half as much again. The fill of 128
    // is mid grey in luma and neutral in chroma.
    std::vector<uint8_t> padded((size_t)pitch * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y) memcpy(&padded[(size_t)y * pitch], tight.info.pu8Plane[0] + (size_t)y * w, w);
    // Chroma has half the rows, 360, but each is still w bytes wide because its two components
    // share the row. Its plane starts right after the padded luma, at pitch * h.
    for (int y = 0; y < h / 2; ++y)
        memcpy(&padded[(size_t)pitch * h + (size_t)y * pitch], tight.info.pu8Plane[1] + (size_t)y * w, w);
    _tag_utils_IMAGEINFO info = tight.info;
    info.pu8Plane[0] = padded.data();
    info.pu8Plane[1] = padded.data() + (size_t)pitch * h;
    // Code that took the width for the pitch would read each row 64 bytes further off than the one
    // before, shearing the picture and moving the face.
    info.u32Pitch[0] = info.u32Pitch[1] = pitch;
    SFaceList list = SFaceList();
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &info, &list), 0);
    ASSERT_EQ(list.count, 1);
    const float tol = 0.08f * ref.faces[0].width;
    EXPECT_NEAR(list.faces[0].x, ref.faces[0].x, tol);
    EXPECT_NEAR(list.faces[0].y, ref.faces[0].y, tol);
    EXPECT_NEAR(list.faces[0].width, ref.faces[0].width, tol);

    // And the list handed back processes that face.
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    // The list was taken before this call changes the frame, so it still describes the original
    // picture. The search's rectangles are saved as the reference for the listed ones.
    ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &info), 0);
    const std::vector<cv::Rect> searched = e->m_vecFaces;
    ASSERT_EQ(searched.size(), 1u);
    ASSERT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &info, &list), 0);
    ASSERT_EQ(e->m_vecFaces.size(), 1u);
    EXPECT_NEAR(e->m_vecFaces[0].x, searched[0].x, 1);
    EXPECT_NEAR(e->m_vecFaces[0].y, searched[0].y, 1);
}
