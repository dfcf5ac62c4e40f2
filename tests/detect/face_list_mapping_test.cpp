// The face list's corner convention: working rectangle -> entry -> working
// rectangle is exact at every rotation, entries describe the frame
// rectangle of the face, and points round alike on both sides of zero.
#include <limits.h>

#include "detect/face_list_mapping.h"
#include "detect/face_records.h"
#include "support/test_support.h"

namespace {

struct EntryCase {
    int rotation;
    int workW, workH;   // working image of a 640 x 480 frame at that rotation
    SFaceRect entry;    // of the working face (10, 20, 30, 40)
    cv::Rect frameRect;
};

// Worked by hand from the mapping's formulas.  At rotation 180 the working
// corner (10, 20) lands at (640 - 10 * 640/384, 480 - 20 * 480/288) =
// (623.3, 446.7) and (40, 60) at (573.3, 380): the entry is (623, 447, 50, 67)
// and its face reaches back to (573, 380), not forward to (673, 514).  Back,
// 384 - 0.6 * 623 = 10.2 and 384 - 0.6 * 573 = 40.2: the face (10, 20, 30, 40).
// Mapping (673, 514) instead gives 384 - 0.6 * 673 = -19.8, which rounded
// toward zero (-19) made the face 29 wide.
const EntryCase kEntryCases[] = {
    // 16.7, 33.3 and 66.7, 100
    {0, 384, 288, {17, 33, 50, 67}, {17, 33, 50, 67}},
    // 1.25 * 20 = 25, 1.25 * (384 - 10) = 467.5 and 75, 430
    {90, 384, 512, {25, 468, 50, 38}, {25, 430, 50, 38}},
    {180, 384, 288, {623, 447, 50, 67}, {573, 380, 50, 67}},
    // 1.25 * (512 - 20) = 615, 1.25 * 10 = 12.5 and 565, 50
    {270, 384, 512, {615, 13, 50, 37}, {565, 13, 50, 37}},
};

}  // namespace

TEST(FaceListMappingTest, EntriesOfAFaceAtEveryRotation) {
    const cv::Rect face(10, 20, 30, 40);
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.rotation);
        const FaceListGeometry g{640, 480, c.workW, c.workH, c.rotation};
        const SFaceRect e = faceListEntryOfWorkRect(g, face);
        EXPECT_EQ(e.x, c.entry.x);
        EXPECT_EQ(e.y, c.entry.y);
        EXPECT_EQ(e.width, c.entry.width);
        EXPECT_EQ(e.height, c.entry.height);
        EXPECT_EQ(frameRectOfFaceListEntry(e, c.rotation), c.frameRect);
        cv::Rect back;
        ASSERT_TRUE(workRectOfFaceListEntry(g, e, &back));
        EXPECT_EQ(back, face);
    }
    // Another rotation: no entry, and an entry converts to nothing.
    const FaceListGeometry odd{640, 480, 384, 288, 45};
    const SFaceRect none = faceListEntryOfWorkRect(odd, face);
    EXPECT_EQ(none.x | none.y | none.width | none.height, 0);
    cv::Rect untouched(1, 2, 3, 4);
    EXPECT_FALSE(workRectOfFaceListEntry(odd, SFaceRect{100, 50, 40, 40}, &untouched));
    EXPECT_EQ(untouched, cv::Rect(1, 2, 3, 4));
}

// Every face of a grid of positions and sizes, on frames of several shapes at
// every rotation, comes back exactly.
TEST(FaceListMappingTest, WorkToEntryAndBackIsExactAtEveryRotation) {
    struct Frame {
        int w, h;
    };
    // two_people, a 720p and a VGA frame, a portrait, a frame of 384 rows.
    const Frame frames[] = {{1126, 660}, {1280, 720}, {640, 480}, {564, 800}, {1280, 384}};
    for (const Frame& f : frames) {
        for (int rot : {0, 90, 180, 270}) {
            const bool sideways = rot == 90 || rot == 270;
            const int upW = sideways ? f.h : f.w, upH = sideways ? f.w : f.h;
            const int workH = (int)((int64_t)upH * 384 / upW) & ~1;
            const FaceListGeometry g{f.w, f.h, 384, workH, rot};
            int checked = 0;
            for (int x = 0; x < 384; x += 13) {
                for (int y = 0; y < workH; y += 17) {
                    for (int side : {19, 40, 77, 150}) {
                        const cv::Rect face(x, y, std::min(side, 384 - x), std::min(side + 3, workH - y));
                        if (face.width < 1 || face.height < 1) continue;
                        const SFaceRect e = faceListEntryOfWorkRect(g, face);
                        cv::Rect back;
                        ASSERT_TRUE(workRectOfFaceListEntry(g, e, &back)) << f.w << "x" << f.h << " rot " << rot;
                        ASSERT_EQ(back, face) << f.w << "x" << f.h << " rot " << rot;
                        // The entry's frame rectangle is the face's, as the
                        // landmark records map it.
                        FaceInfo info = FaceInfo();
                        info.rcWork = face;
                        FbImage frame = FbImage();
                        frame.width = frame.pitch[0] = f.w;
                        frame.height = f.h;
                        frame.rotation = rot;
                        FbImage work = FbImage();
                        work.width = work.pitch[0] = 384;
                        work.height = workH;
                        mapFaceInfoToFrame(&frame, &work, &info, 1);
                        ASSERT_EQ(frameRectOfFaceListEntry(e, rot), info.rcFrame) << f.w << "x" << f.h << " rot " << rot;
                        ++checked;
                    }
                }
            }
            EXPECT_GT(checked, 400);
        }
    }
}

// Caller entries partly outside the frame keep the part inside, at every
// rotation: the face (-20, -10)..(80, 90) of an upright 1280 x 960 picture
// (working image 384 x 288, 0.3 per pixel) is (0, 0, 24, 27) there.
TEST(FaceListMappingTest, EntriesPartlyOutsideAreClipped) {
    struct Case {
        int rotation;
        SFaceRect entry;  // the face's upper-left corner in the turned frame
    };
    const Case cases[] = {
        {0, {-20, -10, 100, 100}},
        {90, {-10, 1300, 100, 100}},   // upright (x, y) at frame (y, 1280 - x)
        {180, {1300, 970, 100, 100}},  // at (1280 - x, 960 - y)
        {270, {970, -20, 100, 100}},   // at (960 - y, x)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const bool sideways = c.rotation == 90 || c.rotation == 270;
        const FaceListGeometry g{sideways ? 960 : 1280, sideways ? 1280 : 960, 384, 288, c.rotation};
        cv::Rect got;
        ASSERT_TRUE(workRectOfFaceListEntry(g, c.entry, &got));
        EXPECT_EQ(got, cv::Rect(0, 0, 24, 27));
    }
    // Entirely outside, empty or absurd: nothing.
    const FaceListGeometry g{1280, 960, 384, 288, 180};
    cv::Rect got;
    EXPECT_FALSE(workRectOfFaceListEntry(g, SFaceRect{-5, 100, 100, 100}, &got));  // reaches back to -105
    EXPECT_FALSE(workRectOfFaceListEntry(g, SFaceRect{100, 100, 0, 100}, &got));
    EXPECT_FALSE(workRectOfFaceListEntry(g, SFaceRect{INT_MIN + 5, 100, 100, 100}, &got));
    EXPECT_FALSE(workRectOfFaceListEntry(g, SFaceRect{100, 100, INT_MAX, INT_MAX}, &got));
}

// A point and its mirror image across zero round to opposite values.
TEST(FaceListMappingTest, NegativePointsRoundLikePositiveOnes) {
    struct Case {
        int x, y, X, Y;
    };
    // Working image 384 x 288 of a 1280 x 960 frame, rotation 0: 0.3 per pixel.
    const Case cases[] = {
        {10, 5, 3, 2},       // 3.0, 1.5 (a half goes away from zero)
        {-10, -5, -3, -2},   // -3.0, -1.5
        {-9, -1, -3, 0},     // -2.7, -0.3
        {9, 1, 3, 0},        // 2.7, 0.3
        {-12, -22, -4, -7},  // -3.6, -6.6
    };
    for (const Case& c : cases) {
        int X = 0, Y = 0;
        mapRotatedPoint(c.x, c.y, &X, &Y, 1280, 960, 384, 288, 0);
        EXPECT_EQ(X, c.X) << c.x;
        EXPECT_EQ(Y, c.Y) << c.y;
    }
}
