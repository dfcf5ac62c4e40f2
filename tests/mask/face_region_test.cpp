// Face outlines at mask resolution: scaling, forehead points, fills that
// stay inside the matrix.
#include <gtest/gtest.h>
#include <limits.h>

#include <opencv2/core.hpp>

#include "mask/face_region.h"
#include "support/mask_support.h"
#include "support/test_support.h"

namespace {

void setPoint(int32_t* p, int i, int x, int y) {
    p[2 * i] = x;
    p[2 * i + 1] = y;
}

// A matrix of rows x cols inside a larger buffer whose guard border must
// stay untouched.
struct GuardedMatrix {
    static const int kGuard = 8;
    cv::Mat whole;
    cv::Mat matrix;
    GuardedMatrix(int rows, int cols) : whole(rows + 2 * kGuard, cols + 2 * kGuard, CV_8UC1, cv::Scalar(77)) {
        matrix = whole(cv::Rect(kGuard, kGuard, cols, rows));
        matrix.setTo(0);
    }
    bool guardIntact() const {
        cv::Mat copy = whole.clone();
        copy(cv::Rect(kGuard, kGuard, matrix.cols, matrix.rows)).setTo(77);
        return cv::countNonZero(copy != 77) == 0;
    }
};

}  // namespace

TEST(FaceRegionTest, LandmarksScaleToMaskPixels) {
    LandmarkShape s = LandmarkShape();
    s.pt[0] = 1000;
    s.pt[1] = 500;
    s.pt[2] = -9;  // truncated toward zero
    s.pt[3] = 1079;
    int32_t out[kLandmarkCoords];
    scaleLandmarksToMask(1920, 1080, 240, 136, s, out);  // sx = 0.125, sy = 136 / 1080
    EXPECT_EQ(out[0], 125);
    EXPECT_EQ(out[1], 62);
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(out[3], 135);
}

TEST(FaceRegionTest, ForeheadPointsForBothRotationFamilies) {
    struct Case {
        int rotation;
        int p0[2], p8[2], p16[2], p17[2], p19[2], p24[2], p26[2];
        int f1[2], f2[2];
    };
    const Case cases[] = {
        // upright: beyond the brows along y, away from the chin
        {0, {10, 30}, {40, 70}, {60, 30}, {15, 20}, {25, 21}, {50, 22}, {55, 20}, {57, 13}, {12, 12}},
        {180, {10, 30}, {40, 70}, {60, 30}, {15, 20}, {25, 21}, {50, 22}, {55, 20}, {57, 13}, {12, 12}},
        // on its side: along x; chin at large x
        {90, {30, 10}, {70, 40}, {30, 60}, {20, 15}, {21, 25}, {22, 50}, {20, 55}, {13, 57}, {12, 12}},
        // chin at small x: the fifth of a negative distance truncates toward zero
        {270, {30, 10}, {10, 40}, {30, 60}, {60, 15}, {61, 25}, {59, 50}, {60, 55}, {68, 57}, {71, 12}},
        // points beyond the top or left edge land on row or column 0
        {0, {10, 30}, {40, 70}, {60, 30}, {15, 20}, {25, 3}, {50, 2}, {55, 20}, {57, 0}, {12, 0}},
        {90, {30, 10}, {70, 40}, {30, 60}, {20, 15}, {4, 25}, {2, 50}, {20, 55}, {0, 57}, {0, 12}},
    };
    for (const Case& c : cases) {
        int32_t p[kLandmarkCoords] = {};
        setPoint(p, 0, c.p0[0], c.p0[1]);
        setPoint(p, 8, c.p8[0], c.p8[1]);
        setPoint(p, 16, c.p16[0], c.p16[1]);
        setPoint(p, 17, c.p17[0], c.p17[1]);
        setPoint(p, 19, c.p19[0], c.p19[1]);
        setPoint(p, 24, c.p24[0], c.p24[1]);
        setPoint(p, 26, c.p26[0], c.p26[1]);
        for (int i = 36; i < 48; ++i) setPoint(p, i, 100 + i, 200 + i);
        FacePolygons poly;
        buildFacePolygons(p, c.rotation, &poly);
        ASSERT_EQ(poly.faceOutline.count, 19);
        EXPECT_EQ(poly.faceOutline.points[0], cv::Point(c.p0[0], c.p0[1]));
        EXPECT_EQ(poly.faceOutline.points[16], cv::Point(c.p16[0], c.p16[1]));
        EXPECT_EQ(poly.faceOutline.points[17], cv::Point(c.f1[0], c.f1[1])) << "rotation " << c.rotation;
        EXPECT_EQ(poly.faceOutline.points[18], cv::Point(c.f2[0], c.f2[1])) << "rotation " << c.rotation;
        ASSERT_EQ(poly.eyeA.count, 6);
        ASSERT_EQ(poly.eyeB.count, 6);
        EXPECT_EQ(poly.eyeA.points[0], cv::Point(136, 236));
        EXPECT_EQ(poly.eyeB.points[5], cv::Point(147, 247));
    }
}

// The outline is filled, the eyes cleared; a second face's outline covers
// the first face's cleared eye where they overlap.
TEST(FaceRegionTest, OutlineFilledEyesCleared) {
    const int W = 640, H = 480, cols = 80, rows = 60;
    cv::Mat m = cv::Mat::zeros(rows, cols, CV_8UC1);
    const LandmarkShape face = syntheticFace(160, 80, 320, 400);
    rasteriseFaceRegion(matView(m), face, W, H, 0);
    EXPECT_EQ(m.at<uint8_t>(45, 40), 255);  // mouth level, frame (320, 360)
    const int leftEyeX = (int)((float)face.pt[2 * 36] * 0.125f + (float)face.pt[2 * 39] * 0.125f) / 2;
    const int eyeY = (int)((float)face.pt[2 * 37 + 1] * 0.125f + (float)face.pt[2 * 40 + 1] * 0.125f) / 2;
    EXPECT_EQ(m.at<uint8_t>(eyeY, leftEyeX), 0);
    EXPECT_EQ(m.at<uint8_t>(5, 5), 0);
    EXPECT_EQ(m.at<uint8_t>(55, 40), 255);  // the jaw reaches frame row 440

    // A second face over the first one's left eye.
    const LandmarkShape second = syntheticFace(leftEyeX * 8 - 60, eyeY * 8 - 80, 120, 150);
    rasteriseFaceRegion(matView(m), second, W, H, 0);
    EXPECT_EQ(m.at<uint8_t>(eyeY + 2, leftEyeX), 255);
}

// Landmarks beyond every side of the frame, up to the int range: the fill
// stays inside the matrix.
TEST(FaceRegionTest, FillStaysInsideTheMatrixOnEverySide) {
    const int W = 640, H = 480, cols = 80, rows = 60;
    // Faces cut by the left, right, top and bottom edge, and one far larger
    // than the frame.
    const int boxes[][4] = {{-300, 100, 400, 400}, {500, 100, 400, 400}, {200, -350, 300, 400},
                            {200, 400, 300, 400},  {-5000, -5000, 20000, 20000}};
    for (const auto& b : boxes) {
        for (int rotation : {0, 90}) {
            // The frame of rotation 90 holds the upright picture (w x h) turned.
            const int w = rotation == 90 ? H : W, h = rotation == 90 ? W : H;
            const LandmarkShape face = rotatedFace(syntheticFace(b[0], b[1], b[2], b[3]), rotation, w, h);
            GuardedMatrix g(rows, cols);
            rasteriseFaceRegion(matView(g.matrix), face, W, H, rotation);
            EXPECT_TRUE(g.guardIntact()) << b[0] << "," << b[1] << " rotation " << rotation;
            if (b[2] < 1000) {
                EXPECT_GT(cv::countNonZero(g.matrix), 0) << b[0] << "," << b[1] << " rotation " << rotation;
            }
        }
    }
    MaskPolygon extreme;
    extreme.count = 4;
    extreme.points[0] = cv::Point(INT_MIN, INT_MIN);
    extreme.points[1] = cv::Point(INT_MAX, INT_MIN);
    extreme.points[2] = cv::Point(INT_MAX, INT_MAX);
    extreme.points[3] = cv::Point(INT_MIN, INT_MAX);
    GuardedMatrix g(rows, cols);
    fillPolygon(matView(g.matrix), extreme, 255);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(cv::countNonZero(g.matrix), rows * cols);
    LandmarkShape huge = LandmarkShape();
    for (int i = 0; i < kLandmarkCoords; ++i) huge.pt[i] = (i % 3) ? INT_MAX : INT_MIN;
    GuardedMatrix h(rows, cols);
    rasteriseFaceRegion(matView(h.matrix), huge, W, H, 0);
    EXPECT_TRUE(h.guardIntact());
}
