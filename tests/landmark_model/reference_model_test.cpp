// dlib's 68-point model in the reference mapping (every coordinate times
// 4096, truncated): its telling values, and the exact constant-image fit.
#include <string.h>

#include <algorithm>

#include "engine/face_beauty_engine.h"
#include "support/landmark_support.h"
#include "support/test_support.h"

class ReferenceModelTest : public testing::Test {
protected:
    void SetUp() override {
        thresholds = readFileBytes(std::string(QRN_REFERENCE_DIR) + "/landmark_thresholds.bin");
        packed = readFileBytes(std::string(QRN_REFERENCE_DIR) + "/landmark_model.zbin");
        ASSERT_EQ(thresholds.size(), 450000u);
        ASSERT_FALSE(packed.empty());
        LandmarkBlobs blobs{reinterpret_cast<const float*>(thresholds.data()), packed.data(), packed.size()};
        ASSERT_EQ(engine.InitLandMarkInfo(blobs), Status::kOk);
    }
    std::vector<uint8_t> thresholds, packed;
    CFaceBeautyEngine engine;
};

TEST_F(ReferenceModelTest, TellingValues) {
    // The telling values span all 15 stages of the data file; the engine
    // holds only the fitted ones, so they are read from a whole unpacking.
    std::vector<uint8_t> full(kUnpackedModelBytes);
    LandmarkModel m;
    LandmarkBlobs blobs{reinterpret_cast<const float*>(thresholds.data()), packed.data(), packed.size()};
    ASSERT_EQ(unpackLandmarkModel(blobs, full.data(), &m), Status::kOk);
    EXPECT_EQ(memcmp(m.meanShape, engine.m_landmarkModel.meanShape, 136 * 4), 0);
    int xmin = 1 << 30, xmax = -xmin, ymin = xmin, ymax = -xmin;
    for (int k = 0; k < 68; ++k) {
        xmin = std::min(xmin, m.meanShape[2 * k]);
        xmax = std::max(xmax, m.meanShape[2 * k]);
        ymin = std::min(ymin, m.meanShape[2 * k + 1]);
        ymax = std::max(ymax, m.meanShape[2 * k + 1]);
    }
    EXPECT_EQ(xmin, 120);
    EXPECT_EQ(xmax, 3975);
    EXPECT_EQ(ymin, 666);
    EXPECT_EQ(ymax, 4381);
    EXPECT_EQ(m.meanShape[2 * 8], 2048);
    EXPECT_EQ(m.meanShape[2 * 8 + 1], 4381);
    EXPECT_EQ(m.meanShape[2 * 27], 2048);
    auto range = [](const int32_t* p, size_t n) {
        auto mm = std::minmax_element(p, p + n);
        return std::make_pair(*mm.first, *mm.second);
    };
    EXPECT_EQ(range(m.anchorOffset, 15 * 500 * 2), std::make_pair(-742, 764));
    EXPECT_EQ(range(m.leafDelta, (size_t)15 * 500 * 16 * 136), std::make_pair(-247, 247));
    for (int i = 0; i < 15 * 500 * 15; ++i) ASSERT_LT(std::abs(m.nodeThreshold[i]), 64.0f);
}

// On one constant grey value every difference is 0, so a node goes to child
// 2n+1 exactly when its threshold is negative.
TEST_F(ReferenceModelTest, ConstantImageFitIsExact) {
    std::vector<uint8_t> pixels(384 * 288, 120);
    FbImage img = bufferImage(pixels, 384, 288);
    const ConstPlaneView view = lumaViewOf(img);

    // A box of 4096 x 4096 pixels shows the model units themselves.
    FaceInfo units = FaceInfo();
    units.rcWork = cv::Rect(0, 0, 4096, 3724);  // 3724 * 110 / 100 = 4096
    ASSERT_EQ(fitFaceRecord(view, units, engine.m_landmarkModel), 0);
    EXPECT_EQ(units.ptWork.pt[2 * 8], 2071);
    EXPECT_EQ(units.ptWork.pt[2 * 8 + 1], 4279);
    EXPECT_EQ(units.ptWork.pt[2 * 30], 2028);
    EXPECT_EQ(units.ptWork.pt[2 * 30 + 1], 2177);
    EXPECT_EQ(units.ptWork.pt[2 * 36], 916);
    EXPECT_EQ(units.ptWork.pt[2 * 36 + 1], 1169);

    FaceInfo face = FaceInfo();
    face.rcWork = cv::Rect(100, 50, 200, 200);  // box height 220
    ASSERT_EQ(fitFaceRecord(view, face, engine.m_landmarkModel), 0);
    EXPECT_EQ(face.ptWork.pt[2 * 8], 201);
    EXPECT_EQ(face.ptWork.pt[2 * 8 + 1], 280);
    EXPECT_EQ(face.ptWork.pt[2 * 30], 199);
    EXPECT_EQ(face.ptWork.pt[2 * 30 + 1], 167);
    EXPECT_EQ(face.ptWork.pt[2 * 36], 145);
    EXPECT_EQ(face.ptWork.pt[2 * 36 + 1], 113);
}
