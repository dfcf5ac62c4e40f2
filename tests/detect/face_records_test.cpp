// Tracking slots, search regions and the working-image <-> frame mapping.
#include <limits.h>

#include "api/image_descriptor.h"
#include "detect/slot_pairing.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

struct MapCase {
    int dw, dh, sw, sh, rot, x, y, X, Y;
};

// Expected values from the mapping's formulas, rounded half up.
const MapCase kMapCases[] = {
    {1280, 720, 384, 682, 90, 100, 200, 375, 533},  // sx = 1280/682, sy = 720/384
    {640, 480, 384, 512, 90, 10, 20, 25, 468},      // 1.25 * 20, 1.25 * (384 - 10) = 467.5
    {640, 480, 384, 512, 90, 40, 60, 75, 430},
    {1280, 960, 384, 288, 0, 100, 50, 333, 167},    // 10/3 * 100 = 333.3, 10/3 * 50 = 166.7
    {384, 288, 1280, 960, 0, 100, 50, 30, 15},      // 0.3 * 100, 0.3 * 50
    {384, 288, 1280, 960, 0, 140, 90, 42, 27},
    {640, 480, 384, 288, 180, 10, 20, 623, 447},    // 640 - 16.67 = 623.3, 480 - 33.3 = 446.7
    {640, 480, 384, 512, 270, 10, 20, 615, 13},     // 1.25 * (512 - 20) = 615, 1.25 * 10 = 12.5
};

}  // namespace

TEST(MapRotatedPointTest, FourRotations) {
    for (const MapCase& c : kMapCases) {
        int X = -1, Y = -1;
        mapRotatedPoint(c.x, c.y, &X, &Y, c.sw, c.sh, c.dw, c.dh, c.rot);
        EXPECT_EQ(X, c.X) << "rot " << c.rot << " point " << c.x << "," << c.y;
        EXPECT_EQ(Y, c.Y) << "rot " << c.rot << " point " << c.x << "," << c.y;
    }
    int X = -7, Y = -9;
    mapRotatedPoint(10, 10, &X, &Y, 384, 288, 640, 480, 45);
    EXPECT_EQ(X, -7);
    EXPECT_EQ(Y, -9);
}

TEST(MapRotatedPointTest, WorkToFrameAndBackRoundTrips) {
    // Frame 1280 x 720 at each rotation, and its working image.
    for (int rot : {0, 90, 180, 270}) {
        const int workH = (rot == 90 || rot == 270) ? 682 : 216;
        const int inv = (360 - rot) % 360;
        for (int x = 0; x <= 384; x += 37) {
            for (int y = 0; y <= workH; y += 41) {
                int X, Y, bx, by;
                mapRotatedPoint(x, y, &X, &Y, 384, workH, 1280, 720, rot);
                mapRotatedPoint(X, Y, &bx, &by, 1280, 720, 384, workH, inv);
                EXPECT_NEAR(bx, x, 1) << "rot " << rot;
                EXPECT_NEAR(by, y, 1) << "rot " << rot;
            }
        }
    }
}

TEST(MapFaceInfoTest, RectanglesArePositiveAndTheWidthIsTheRowLength) {
    CFaceBeautyEngine engine;
    // A padded frame: 600 visible columns in rows of 640 bytes; the padding
    // is no part of the picture.
    OwnedFrame f = patternFrame(600, 480, QRN_FORMAT_NV21, 90, 640);
    FbImage frame = imageFromDescriptor(&f.info);
    engine.setSmallImg(&frame);
    ASSERT_EQ(engine.m_workImg.height, 480);  // 600 columns scaled by 384 / 480
    FaceInfo info = FaceInfo();
    info.rcWork = cv::Rect(10, 20, 30, 40);
    for (int k = 0; k < kLandmarkPoints; ++k) {
        info.ptWork.pt[2 * k] = 10;
        info.ptWork.pt[2 * k + 1] = 20;
    }
    EXPECT_EQ(mapFaceInfoToFrame(&frame, &engine.m_workImg, &info, 1), Status::kOk);
    EXPECT_EQ(info.rcFrame, cv::Rect(25, 430, 50, 38));  // corners (25, 468) and (75, 430)
    EXPECT_EQ(info.ptFrame.pt[0], 25);
    EXPECT_EQ(info.ptFrame.pt[1], 468);
    EXPECT_EQ(info.bLandmarksValid, 1);
    EXPECT_EQ(mapFaceInfoToFrame(nullptr, &engine.m_workImg, &info, 1), Status::kBadArgument);
    FaceInfo untouched = FaceInfo();
    EXPECT_EQ(mapFaceInfoToFrame(&frame, &engine.m_workImg, &untouched, 0), Status::kOk);
    EXPECT_EQ(untouched.bLandmarksValid, 0);
    EngineProbe(engine).freeWorkImage();
}

TEST(SearchRegionTest, UnionBoxScaledAndClamped) {
    struct Case {
        std::vector<cv::Rect> faces;
        float factor;
        cv::Rect expected;
    };
    const Case cases[] = {
        {{}, 2.0f, cv::Rect(0, 0, 384, 288)},
        {{cv::Rect(10, 10, 20, 20)}, 2.0f, cv::Rect(0, 0, 40, 40)},
        {{cv::Rect(10, 10, 20, 20)}, 1.2f, cv::Rect(8, 8, 24, 24)},
        // half-size 25 -> ex 50 around centre (65, 35): x0 15 -> 14, y0 -15 -> 0, x1 115 -> 116
        {{cv::Rect(40, 10, 50, 50)}, 2.0f, cv::Rect(14, 0, 102, 86)},
        // two faces: union (300, 200)-(384, 288), centre (342, 244), ex 50, ey 52
        {{cv::Rect(300, 200, 40, 40), cv::Rect(340, 250, 44, 38)}, 1.2f, cv::Rect(292, 192, 92, 96)},
    };
    for (const Case& c : cases) EXPECT_EQ(getSearchRegion(c.faces, 384, 288, c.factor, c.factor), c.expected);
}

class TrackingTest : public testing::Test {
protected:
    void SetUp() override {
        engine.m_nMode = FB_MODE_PREVIEW;
        engine.m_workImg.width = 384;
        engine.m_workImg.height = 288;
    }
    void step(const std::vector<cv::Rect>& det) { engine.updateTrackedFaces(det); }
    CFaceBeautyEngine engine;
};

TEST_F(TrackingTest, NewFaceRisesToFullStrength) {
    const cv::Rect face(100, 100, 50, 50);
    step({face});
    EXPECT_EQ(engine.m_trackedFaces[0].strength, 1);
    EXPECT_EQ(engine.m_trackedFaces[0].rc, face);
    for (int i = 0; i < 9; ++i) step({face});
    EXPECT_EQ(engine.m_trackedFaces[0].strength, 10);
    step({face});
    EXPECT_EQ(engine.m_trackedFaces[0].strength, 10);
    ASSERT_EQ(engine.m_vecFaces.size(), 1u);
    EXPECT_EQ(engine.m_activeIndex[0], 0);
}

TEST_F(TrackingTest, HoldsThirtyFramesThenFadesOverTen) {
    step({cv::Rect(100, 100, 50, 50)});
    for (int i = 0; i < 9; ++i) step({cv::Rect(100, 100, 50, 50)});
    ASSERT_EQ(engine.m_trackedFaces[0].strength, 10);
    for (int i = 0; i < 29; ++i) {
        step({});
        ASSERT_EQ(engine.m_vecFaces.size(), 1u) << "frame " << i;
        EXPECT_EQ(engine.m_trackedFaces[0].strength, 10);
    }
    for (int i = 9; i >= 1; --i) {
        step({});
        EXPECT_EQ(engine.m_trackedFaces[0].strength, i);
        EXPECT_EQ(engine.m_vecFaces.size(), 1u);
    }
    step({});
    EXPECT_EQ(engine.m_trackedFaces[0].bActive, 0);
    EXPECT_TRUE(engine.m_vecFaces.empty());
}

TEST_F(TrackingTest, JumpLimitsCompareWithTheBlendedRectangle) {
    // Width 240 of 288: ratio above 0.6, limits (7, 7, 13, 13).
    const cv::Rect start(100, 20, 240, 240);
    step({start});
    step({cv::Rect(140, 20, 240, 240)});  // blended x 132, 8 away: take the detection
    EXPECT_EQ(engine.m_trackedFaces[0].rc, cv::Rect(140, 20, 240, 240));

    CFaceBeautyEngine other;
    other.m_nMode = FB_MODE_PREVIEW;
    other.m_workImg.width = 384;
    other.m_workImg.height = 288;
    other.updateTrackedFaces({start});
    other.updateTrackedFaces({cv::Rect(135, 20, 240, 240)});  // blended x 128, 7 away: keep the blend
    EXPECT_EQ(other.m_trackedFaces[0].rc, cv::Rect(128, 20, 240, 240));
}

// Whatever their place in the list, detections go to the slots that hold
// their faces; new faces take free slots.
TEST_F(TrackingTest, SlotsPairWithDetectionsByOverlap) {
    const cv::Rect a(10, 10, 40, 40), b(200, 10, 40, 40), c(100, 150, 40, 40);
    step({a, b});
    ASSERT_EQ(engine.m_vecFaces, (std::vector<cv::Rect>{a, b}));
    const int32_t trackA = EngineProbe(engine).slotTrack(0), trackB = EngineProbe(engine).slotTrack(1);
    // The first face missing: b is detection 0 now and stays in slot 1.
    step({b});
    ASSERT_EQ(engine.m_vecFaces.size(), 2u);
    EXPECT_EQ(engine.m_trackedFaces[0].rc, a);
    EXPECT_EQ(engine.m_trackedFaces[0].holdFrames, 29);
    EXPECT_EQ(engine.m_trackedFaces[1].rc, b);
    EXPECT_EQ(engine.m_trackedFaces[1].holdFrames, 30);
    EXPECT_EQ(engine.m_trackedFaces[1].strength, 2);
    EXPECT_EQ(EngineProbe(engine).slotTrack(1), trackB);
    // Listed the other way round, each face still blends into its own slot.
    step({cv::Rect(202, 10, 40, 40), cv::Rect(11, 10, 40, 40)});
    EXPECT_EQ(engine.m_trackedFaces[0].rc, cv::Rect(10, 10, 40, 40));   // (10 + 4 * 11) / 5
    EXPECT_EQ(engine.m_trackedFaces[1].rc, cv::Rect(201, 10, 40, 40));  // (200 + 4 * 202) / 5
    EXPECT_EQ(EngineProbe(engine).slotTrack(0), trackA);
    EXPECT_EQ(EngineProbe(engine).slotTrack(1), trackB);
    // A new face takes the first free slot at strength 1.
    step({c, a, b});
    EXPECT_EQ(engine.m_trackedFaces[2].rc, c);
    EXPECT_EQ(engine.m_trackedFaces[2].strength, 1);
    EXPECT_EQ(engine.m_trackedFaces[0].strength, 4);
    EXPECT_EQ(engine.m_vecFaces.size(), 3u);
}

TEST_F(TrackingTest, EverySlotHeldANewFaceTakesOneNotSeenThisFrame) {
    std::vector<cv::Rect> ten;
    for (int k = 0; k < 10; ++k) ten.emplace_back(k * 38, 10, 30, 30);
    step(ten);
    for (int k = 0; k < 3; ++k) step(ten);
    // Nine of the ten again, in reverse, and a new face below them.
    std::vector<cv::Rect> det;
    for (int k = 9; k >= 1; --k) det.push_back(ten[k]);
    det.push_back(cv::Rect(100, 200, 30, 30));
    step(det);
    // Slot 0 (its face unseen) holds the new face, as a new face.
    EXPECT_EQ(engine.m_trackedFaces[0].rc, cv::Rect(100, 200, 30, 30));
    EXPECT_EQ(engine.m_trackedFaces[0].strength, 1);
    EXPECT_EQ(engine.m_trackedFaces[0].holdFrames, 30);
    for (int k = 1; k < 10; ++k) {
        EXPECT_EQ(engine.m_trackedFaces[k].rc, ten[k]) << k;
        EXPECT_EQ(engine.m_trackedFaces[k].strength, 5) << k;
    }
}

TEST(SlotPairingTest, SameFaceWhenHalfTheSmallerLiesInside) {
    struct Case {
        cv::Rect slot, det;
        bool same;
    };
    const Case cases[] = {
        {{0, 0, 40, 40}, {0, 0, 40, 40}, true},
        {{0, 0, 40, 40}, {20, 0, 40, 40}, true},    // half of each inside the other
        {{0, 0, 40, 40}, {21, 0, 40, 40}, false},   // 19 / 40 columns
        {{0, 0, 40, 40}, {20, 20, 40, 40}, false},  // a quarter
        {{0, 0, 80, 80}, {10, 10, 30, 30}, true},   // the small one wholly inside
        {{0, 0, 80, 80}, {65, 10, 30, 30}, true},   // 15 of its 30 columns inside
        {{0, 0, 80, 80}, {66, 10, 30, 30}, false},
        {{0, 0, 40, 40}, {100, 0, 40, 40}, false},
        {{0, 0, 0, 40}, {0, 0, 40, 40}, false},     // an empty rectangle holds no face
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameTrackedFace(c.slot, c.det), c.same) << c.slot << " " << c.det;
        EXPECT_EQ(sameTrackedFace(c.det, c.slot), c.same) << c.slot << " " << c.det;
    }
}

// A detection overlapping two held faces goes to the one it overlaps most;
// the other one is left to the next detection.
TEST(SlotPairingTest, MostOverlapWinsAndASlotTakesOneDetection) {
    TrackedFace slots[kMaxTrackedFaces] = {};
    slots[0] = TrackedFace{1, 30, 10, cv::Rect(0, 0, 40, 40)};
    slots[3] = TrackedFace{1, 30, 10, cv::Rect(16, 0, 40, 40)};
    slots[5] = TrackedFace{0, 0, 0, cv::Rect(10, 0, 40, 40)};  // free: matches nothing
    const cv::Rect det[] = {cv::Rect(10, 0, 40, 40), cv::Rect(5, 0, 40, 40), cv::Rect(18, 0, 40, 40)};
    int slotOf[3] = {-1, -1, -1};
    uint8_t continues[3] = {9, 9, 9};
    pairDetectionsWithSlots(slots, det, 3, slotOf, continues);
    // det 0 holds the face of both held slots, 34 columns of slot 3's and 30
    // of slot 0's: slot 3.  det 1 then takes slot 0; det 2, whose faces are
    // both given away, takes the first free slot as a new face.
    EXPECT_EQ(slotOf[0], 3);
    EXPECT_EQ(continues[0], 1);
    EXPECT_EQ(slotOf[1], 0);
    EXPECT_EQ(continues[1], 1);
    EXPECT_EQ(slotOf[2], 1);
    EXPECT_EQ(continues[2], 0);
    // Equal overlaps (32 columns of each): the lower slot.
    const cv::Rect between(8, 0, 40, 40);
    pairDetectionsWithSlots(slots, &between, 1, slotOf, continues);
    EXPECT_EQ(slotOf[0], 0);
}

TEST(TrackingCaptureTest, CaptureTakesDetectionsAtFullStrength) {
    CFaceBeautyEngine engine;
    engine.m_nMode = FB_MODE_CAPTURE;
    engine.m_vecPrevFaces = {cv::Rect(1, 1, 5, 5)};
    engine.updateTrackedFaces({cv::Rect(10, 10, 40, 40), cv::Rect(60, 10, 40, 40)});
    ASSERT_EQ(engine.m_vecFaces.size(), 2u);
    EXPECT_TRUE(engine.m_vecPrevFaces.empty());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(engine.m_trackedFaces[k].bActive, 1);
        EXPECT_EQ(engine.m_trackedFaces[k].strength, 10);
        EXPECT_EQ(engine.m_trackedFaces[k].holdFrames, 30);
    }
    engine.updateTrackedFaces({});
    EXPECT_TRUE(engine.m_vecFaces.empty());
}

// Caller face lists are outside input: whatever they hold, the working
// rectangles stay inside the working image.
TEST(CallerFacesTest, ConversionClipsAndDropsHostileRectangles) {
    CFaceBeautyEngine engine;
    OwnedFrame f = patternFrame(1280, 960, QRN_FORMAT_NV21, 0);
    FbImage frame = imageFromDescriptor(&f.info);
    engine.setSmallImg(&frame);
    SFaceList list = SFaceList();
    const SFaceRect rects[] = {
        {100, 50, 40, 40},                     // -> (30, 15, 12, 12)
        {0, 0, 0, 40},                         // zero width: dropped
        {10, 10, -5, 40},                      // negative: dropped
        {INT_MAX - 5, 10, 100, 100},           // overflows: dropped
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},  // absurd: dropped
        {-100, -100, 300, 300},                // clipped at the top-left
        {1200, 900, 500, 500},                 // clipped at the bottom-right
        {5000, 5000, 10, 10},                  // entirely outside: dropped
    };
    list.count = (int)(sizeof rects / sizeof rects[0]);
    for (int i = 0; i < list.count; ++i) list.faces[i] = rects[i];
    std::vector<cv::Rect> out;
    LogCapture log;
    EXPECT_EQ(engine.faceDetectV2FromFaceList(&frame, out, &list), 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], cv::Rect(30, 15, 12, 12));
    EXPECT_EQ(out[1], cv::Rect(0, 0, 60, 60));      // (-30, -30)-(60, 60) clipped
    EXPECT_EQ(out[2], cv::Rect(360, 270, 24, 18));  // (360, 270)-(510, 420) clipped
    EXPECT_EQ(log.count("faceDetectV2FromFaceList 806"), 1);

    list.count = -4;
    out.clear();
    EXPECT_EQ(engine.faceDetectV2FromFaceList(&frame, out, &list), 0);
    EXPECT_TRUE(out.empty());
    EngineProbe(engine).freeWorkImage();
}

TEST(CallerFacesTest, TwelveFacesKeepTheFirstTen) {
    CFaceBeautyEngine engine;
    OwnedFrame f = patternFrame(1280, 960, QRN_FORMAT_NV21, 0);
    FbImage frame = imageFromDescriptor(&f.info);
    engine.setSmallImg(&frame);
    SFaceList list = SFaceList();
    list.count = 12;
    for (int i = 0; i < 12; ++i) list.faces[i] = SFaceRect{i * 100, 10, 50, 50};
    std::vector<cv::Rect> out;
    LogCapture log;
    EXPECT_EQ(engine.faceDetectV2FromFaceList(&frame, out, &list), 10);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[9].x, 270);  // 0.3 * 900
    EXPECT_EQ(log.count("facenum=12"), 1);
    // A count beyond the list's capacity reads no further than the capacity.
    list.count = INT_MAX;
    out.clear();
    EXPECT_EQ(engine.faceDetectV2FromFaceList(&frame, out, &list), 10);
    EngineProbe(engine).freeWorkImage();
}

// A frame whose luma rows are padded: caller faces map with the width, not
// the row length.
TEST(CallerFacesTest, PaddedFrameMapsWithTheWidth) {
    CFaceBeautyEngine engine;
    OwnedFrame f = patternFrame(1200, 960, QRN_FORMAT_NV21, 0, 1280);
    FbImage frame = imageFromDescriptor(&f.info);
    engine.setSmallImg(&frame);
    ASSERT_EQ(engine.m_workImg.height, 306);  // 960 * 384 / 1200 = 307.2, made even
    SFaceList list = SFaceList();
    list.count = 1;
    list.faces[0] = SFaceRect{100, 50, 40, 40};
    std::vector<cv::Rect> out;
    engine.faceDetectV2FromFaceList(&frame, out, &list);
    ASSERT_EQ(out.size(), 1u);
    // x 0.32, y 306 / 960: corners (32, 15.94) and (44.8, 28.69), rounded.
    EXPECT_EQ(out[0], cv::Rect(32, 16, 13, 13));
    EngineProbe(engine).freeWorkImage();
}

// A slot keeps its track while it is blended on; taking a new face or
// jumping to the detection starts a new track, and release ends it.
TEST_F(TrackingTest, TrackNumbersFollowTheSlotsFaces) {
    const cv::Rect face(100, 100, 50, 50);
    step({face});
    const int32_t first = EngineProbe(engine).slotTrack(0);
    EXPECT_NE(first, 0);
    step({cv::Rect(101, 100, 50, 50)});  // blended: same track
    EXPECT_EQ(EngineProbe(engine).slotTrack(0), first);
    // The same face beyond the jump limits (blended x 116, 4 away): replaced
    // by the detection.
    step({cv::Rect(120, 100, 50, 50)});
    const int32_t second = EngineProbe(engine).slotTrack(0);
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0);
    step({cv::Rect(200, 100, 50, 50), face});
    EXPECT_NE(EngineProbe(engine).slotTrack(1), 0);
    EXPECT_NE(EngineProbe(engine).slotTrack(1), second);
    for (int i = 0; i < 40; ++i) step({});
    EXPECT_EQ(EngineProbe(engine).slotTrack(0), 0);
    EXPECT_EQ(EngineProbe(engine).slotTrack(1), 0);
}
