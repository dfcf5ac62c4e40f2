// The embedded landmark model and the regression-tree fit.
#include <zlib.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "annotations.h"
#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/landmark_support.h"
#include "support/test_support.h"

namespace {

// An engine whose model is unpacked, without a cascade or threads.
struct ModelEngine {
    CFaceBeautyEngine engine;
    ModelEngine() { EXPECT_EQ(engine.InitLandMarkInfo(), Status::kOk); }
};

// The whole model (all 15 stages) as the data file holds it.
std::vector<uint8_t> fullUnpackedModel() {
    std::vector<uint8_t> full(kUnpackedModelBytes);
    LandmarkModel views;
    EXPECT_EQ(unpackLandmarkModel(embeddedLandmarkBlobs(), full.data(), &views), Status::kOk);
    return full;
}

std::vector<uint8_t> embeddedPacked() {
    LandmarkBlobs b = embeddedLandmarkBlobs();
    return std::vector<uint8_t>(b.packed, b.packed + b.packedBytes);
}

}  // namespace

TEST(LandmarkModelTest, ShippedBlobsHaveTheModelLayout) {
    LandmarkBlobs blobs = embeddedLandmarkBlobs();
    std::vector<StreamInfo> streams;
    ASSERT_TRUE(listStreams(blobs.packed, blobs.packedBytes, streams));
    ASSERT_EQ(streams.size(), 64u);
    size_t total = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(streams[i].header[0], 0x78);
        EXPECT_EQ(streams[i].header[1], 0xDA);
        EXPECT_EQ(streams[i].inflatedBytes, i < 63 ? 1048576u : 210256u) << "stream " << i;
        total += streams[i].inflatedBytes;
    }
    EXPECT_EQ(total, 66270544u);
    // The committed blobs, byte for byte (regenerate with the converter and
    // update these when the model changes).
    EXPECT_EQ(blobs.packedBytes, 5092177u);
    EXPECT_EQ(crc32(0, blobs.packed, (uInt)blobs.packedBytes), 0xea652484u);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(blobs.thresholds), 450000), 0x1599abu);
}

TEST(LandmarkModelTest, UnpackedViewsAndInvariants) {
    ModelEngine m;
    const LandmarkModel& model = m.engine.m_landmarkModel;
    const uint8_t* base = m.engine.m_pLandmarkData;
    ASSERT_NE(base, nullptr);
    // The engine holds the fitted stages only: the tables of stages 0..2,
    // one after the other.
    EXPECT_EQ((const uint8_t*)model.nodeFeatureA, base);
    EXPECT_EQ((const uint8_t*)model.nodeFeatureB, base + 90000);
    EXPECT_EQ((const uint8_t*)model.anchorLandmark, base + 180000);
    EXPECT_EQ((const uint8_t*)model.meanShape, base + 186000);
    EXPECT_EQ((const uint8_t*)model.leafDelta, base + 186544);
    EXPECT_EQ((const uint8_t*)model.anchorOffset, base + 13242544);
    EXPECT_EQ(kFittedModelBytes, 13254544u);
    EXPECT_EQ(model.nodeThreshold, embeddedLandmarkBlobs().thresholds);
    for (int i = 0; i < 15 * 500 * 15; ++i) ASSERT_LT(std::abs(model.nodeThreshold[i]), 64.0f);
    for (int i = 0; i < 3 * 500 * 15; ++i) {
        ASSERT_TRUE(model.nodeFeatureA[i] >= 0 && model.nodeFeatureA[i] < 500);
        ASSERT_TRUE(model.nodeFeatureB[i] >= 0 && model.nodeFeatureB[i] < 500);
    }
    // The mean shape is a face: eyes above the nose above the chin, left of
    // the face on the left.
    const int32_t* ms = model.meanShape;
    EXPECT_LT(ms[2 * 36 + 1], ms[2 * 30 + 1]);
    EXPECT_LT(ms[2 * 30 + 1], ms[2 * 8 + 1]);
    EXPECT_LT(ms[2 * 36], ms[2 * 45]);
    EXPECT_LT(ms[2 * 0], ms[2 * 16]);
}

TEST(LandmarkModelTest, DamagedOrOversizedBlobFailsWithoutABuffer) {
    std::vector<uint8_t> damaged = embeddedPacked();
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() / 2 + 1] ^= 0xA5;
    std::vector<uint8_t> oversized = embeddedPacked();
    std::vector<StreamInfo> streams;
    ASSERT_TRUE(listStreams(oversized.data(), oversized.size(), streams));
    oversized.insert(oversized.end(), oversized.begin(), oversized.begin() + streams[0].packedBytes);
    std::vector<uint8_t> truncated = embeddedPacked();
    truncated.resize(truncated.size() - streams.back().packedBytes);
    for (std::vector<uint8_t>* blob : {&damaged, &oversized, &truncated}) {
        LandmarkBlobs b{embeddedLandmarkBlobs().thresholds, blob->data(), blob->size()};
        CFaceBeautyEngine engine;
        LogCapture log;
        EXPECT_EQ(engine.InitLandMarkInfo(b), Status::kLoadFailed);
        EXPECT_EQ(engine.m_pLandmarkData, nullptr);
        EXPECT_EQ(engine.m_landmarkModel.meanShape, nullptr);
        EXPECT_EQ(log.count("InitLandMarkInfo-1631:Load shape data failed"), 1);
    }
    // Initialisation fails with 2 and says why.
    LandmarkBlobs b{embeddedLandmarkBlobs().thresholds, damaged.data(), damaged.size()};
    CFaceBeautyEngine engine;
    LogCapture log;
    EXPECT_EQ(engine.Init(1, defaultCascade().c_str(), b), Status::kLoadFailed);
    EXPECT_EQ(log.count("Init 1155 InitLandMarkInfo failed "), 1);
    EXPECT_FALSE(engine.threadStarted());
}

TEST(LandmarkModelTest, IndexOutsideItsTableIsRefused) {
    std::vector<uint8_t> unpacked = fullUnpackedModel();
    int32_t bad = 500;
    memcpy(unpacked.data() + kNodeFeatureBOffset + 4 * 1234, &bad, 4);
    std::vector<uint8_t> packed = packModel(unpacked);
    LandmarkBlobs b{embeddedLandmarkBlobs().thresholds, packed.data(), packed.size()};
    CFaceBeautyEngine engine;
    EXPECT_EQ(engine.InitLandMarkInfo(b), Status::kLoadFailed);
    EXPECT_EQ(engine.m_pLandmarkData, nullptr);
}

TEST(AlignToMeanTest, MeanShapeItselfIsTheIdentity) {
    ModelEngine m;
    const int32_t* mean = m.engine.m_landmarkModel.meanShape;
    float t[4], scale;
    alignToMean(mean, mean, t, &scale);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[1], 0.0f);
    EXPECT_FLOAT_EQ(t[2], 0.0f);
    EXPECT_FLOAT_EQ(t[3], 1.0f);
    EXPECT_FLOAT_EQ(scale, 1.0f);

    // A shape twice the size: a = 1/2, so the transform doubles offsets.
    int32_t big[kLandmarkCoords];
    for (int c = 0; c < kLandmarkCoords; ++c) big[c] = 2 * mean[c];
    alignToMean(big, mean, t, &scale);
    EXPECT_NEAR(t[0], 2.0f, 1e-3);
    EXPECT_NEAR(t[1], 0.0f, 1e-3);
    EXPECT_NEAR(scale, 0.5f, 1e-4);
}

TEST(AlignToMeanTest, DegenerateShapesDivideByOne) {
    ModelEngine m;
    const int32_t* mean = m.engine.m_landmarkModel.meanShape;
    float t[4], scale;
    int32_t flat[kLandmarkCoords] = {};  // q = 0: every point at the centroid
    alignToMean(flat, mean, t, &scale);
    EXPECT_EQ(scale, 1.0f);  // a = b = 0, n taken as 1
    for (float v : t) EXPECT_EQ(v, 0.0f);

    int32_t one[kLandmarkCoords] = {};  // q = 1: one point 1 to the right
    one[0] = 1;
    int32_t cMx = 0;
    for (int k = 0; k < 68; ++k) cMx += mean[2 * k];
    cMx /= 68;
    alignToMean(one, mean, t, &scale);
    const float a = (float)(mean[0] - cMx);  // dot / 1
    const float b = (float)(-(mean[1] - [&] {
        int32_t s = 0;
        for (int k = 0; k < 68; ++k) s += mean[2 * k + 1];
        return s / 68;
    }()));  // cross / 1 = sy*mx - sx*my with sy = 0, sx = 1
    const float n = a * a + b * b;
    EXPECT_FLOAT_EQ(scale, sqrtf(n));
    EXPECT_FLOAT_EQ(t[0], a / n);
    EXPECT_FLOAT_EQ(t[2], b / n);
}

// A model whose first tree alone moves point 0, to watch the tree walk.
class TreeWalkTest : public testing::Test {
protected:
    void SetUp() override {
        ModelEngine m;
        unpacked = fullUnpackedModel();
        memset(unpacked.data() + kLeafDeltaOffset, 0, 65280000);  // every leaf moves nothing
        thresholds.assign(15 * 500 * 15, 1.0f);
        model = m.engine.m_landmarkModel;
        model.meanShape = reinterpret_cast<const int32_t*>(unpacked.data() + kMeanShapeOffset);
        model.nodeFeatureA = reinterpret_cast<const int32_t*>(unpacked.data() + kNodeFeatureAOffset);
        model.nodeFeatureB = reinterpret_cast<const int32_t*>(unpacked.data() + kNodeFeatureBOffset);
        model.leafDelta = reinterpret_cast<const int32_t*>(unpacked.data() + kLeafDeltaOffset);
        model.anchorLandmark = reinterpret_cast<const int32_t*>(unpacked.data() + kAnchorLandmarkOffset);
        model.anchorOffset = reinterpret_cast<const int32_t*>(unpacked.data() + kAnchorOffsetOffset);
        model.nodeThreshold = thresholds.data();
    }
    // Leaf l of stage 0, tree 0 moves point 0 by (4096 * (l + 1), 0).
    void markLeaves() {
        int32_t* leaves = reinterpret_cast<int32_t*>(unpacked.data() + kLeafDeltaOffset);
        for (int l = 0; l < 16; ++l) leaves[l * 136] = 4096 * (l + 1);
    }
    int leafReached(float rootThreshold) {
        // On a constant image every difference is 0.
        std::vector<uint8_t> pixels(64 * 64, 77);
        FbImage img = bufferImage(pixels, 64, 64);
        const ConstPlaneView view = lumaViewOf(img);
        for (int n = 0; n < 15; ++n) thresholds[n] = rootThreshold;
        FaceInfo face = FaceInfo();
        face.rcWork = cv::Rect(0, 0, 4096, 3724);  // box 4096 x 4096: one unit per pixel
        EXPECT_EQ(fitFaceRecord(view, face, model), 0);
        return face.ptWork.pt[0] / 4096 - model.meanShape[0] / 4096 - 1;
    }
    std::vector<uint8_t> unpacked;
    std::vector<float> thresholds;
    LandmarkModel model;
};

TEST_F(TreeWalkTest, EqualThresholdGoesToTheSecondChild) {
    markLeaves();
    // threshold 0 = difference 0: child 2n+2 four times, node 30, leaf 15.
    EXPECT_EQ(leafReached(0.0f), 15);
    // threshold below the difference: child 2n+1 four times, node 15, leaf 0.
    EXPECT_EQ(leafReached(-0.5f), 0);
}

TEST_F(TreeWalkTest, FitWithoutAModelFails) {
    LandmarkModel empty = LandmarkModel();
    std::vector<uint8_t> pixels(64 * 64, 77);
    FbImage img = bufferImage(pixels, 64, 64);
    const ConstPlaneView view = lumaViewOf(img);
    FaceInfo face = FaceInfo();
    EXPECT_EQ(fitFaceRecord(view, face, empty), -1);
    EXPECT_EQ(face.bLandmarksValid, 0);
}

// A later fit moves the stored points by weight / 256 of the way (rounded to
// the nearest, halves away from zero); the weight grows from 51 to 256 with
// the eye-centre shift between 22 and 64 / 1024 of the box width.  The model
// of this fixture moves nothing, so with the box (0, 0, 4096, 3724) (4096
// tall once made 10 % taller) every fit is the mean shape.
TEST_F(TreeWalkTest, LaterFitsFollowTheEyeShift) {
    std::vector<uint8_t> pixels(64 * 64, 77);
    FbImage img = bufferImage(pixels, 64, 64);
    const ConstPlaneView view = lumaViewOf(img);
    struct Case {
        const char* what;
        int eyeDx, eyeDy, otherD;  // stored minus fit: eye points 36-47, all other points
        int32_t weight;
        int eyeX, eyeY, other;     // stored minus fit afterwards
    } cases[] = {
        // shift 12 * 2 * sqrt(2) -> isqrt 33, 33 * 1024 / (12 * 4096) = 0: still.
        // 51 * 2 = 102 rounds to 0 of 256; 51 * 5 = 255 rounds to 1.
        {"still, small offsets stay", -2, 2, 5, 51, -2, 2, 4},
        // 12 * 100 -> 1200 * 1024 / 49152 = 25: 51 + (205 * 3 + 21) / 42 = 66;
        // 66 * 100 = 6600 -> 26 of 256.
        {"slow", 100, 0, 0, 66, 74, 0, 0},
        {"slow, the other way", -100, 0, 0, 66, -74, 0, 0},
        // 12 * 250 -> 62: 51 + (205 * 40 + 21) / 42 = 246; 246 * 250 = 61500 -> 240.
        {"fast", 0, 250, 0, 246, 0, 10, 0},
        // 12 * 300 -> 75, beyond 64: the fit itself.
        {"moving", 300, -300, 7, 256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaceInfo face = FaceInfo();
        face.rcWork = cv::Rect(0, 0, 4096, 3724);
        ASSERT_EQ(fitFaceRecord(view, face, model), 0);  // the first fit, stored unblended
        EXPECT_EQ(face.bLandmarksValid, 1);
        EXPECT_EQ(memcmp(face.ptWork.pt, model.meanShape, sizeof face.ptWork.pt), 0);
        auto offset = [&](int k, bool y) { return k >= 36 && k < 48 ? (y ? c.eyeDy : c.eyeDx) : c.otherD; };
        for (int k = 0; k < kLandmarkPoints; ++k)
            for (int y = 0; y < 2; ++y) face.ptWork.pt[2 * k + y] += offset(k, y);
        EXPECT_EQ(landmarkFitWeight(face.ptWork.pt, model.meanShape, 4096), c.weight);
        ASSERT_EQ(fitFaceRecord(view, face, model), 0);
        for (int k = 0; k < kLandmarkPoints; ++k) {
            const bool eye = k >= 36 && k < 48;
            EXPECT_EQ(face.ptWork.pt[2 * k] - model.meanShape[2 * k], eye ? c.eyeX : c.other) << k;
            EXPECT_EQ(face.ptWork.pt[2 * k + 1] - model.meanShape[2 * k + 1], eye ? c.eyeY : c.other) << k;
        }
    }
}

// The weight at its ends: a box of no width counts as 1 pixel wide, points
// at the ends of the int32 range blend without overflow.
TEST(LandmarkBlendTest, WeightAndBlendAtTheEnds) {
    int32_t stored[kLandmarkCoords], fit[kLandmarkCoords];
    for (int c = 0; c < kLandmarkCoords; ++c) {
        stored[c] = 10;
        fit[c] = 10;
    }
    EXPECT_EQ(landmarkFitWeight(stored, fit, 100), kStillFitWeight);
    // One eye point a pixel right moves the eye centre 1/12 pixel: 85 / 1024
    // of a box 0 wide (taken as 1), 0 / 1024 of one 100 wide.
    fit[2 * 40] = 11;
    EXPECT_EQ(landmarkFitWeight(stored, fit, 0), kFullFitWeight);
    EXPECT_EQ(landmarkFitWeight(stored, fit, 100), kStillFitWeight);
    for (int c = 0; c < kLandmarkCoords; ++c) {
        stored[c] = c % 2 ? INT32_MIN : INT32_MAX;
        fit[c] = c % 2 ? INT32_MAX : INT32_MIN;
    }
    EXPECT_EQ(landmarkFitWeight(stored, fit, 1), kFullFitWeight);
    blendLandmarks(stored, fit, 1);
    EXPECT_EQ(memcmp(stored, fit, sizeof stored), 0);
}

// Faces cut by the frame edge: features are sampled inside the image and the
// fitted points may lie outside it.
TEST(LandmarkFitTest, FacesCutByTheFrameEdge) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(engine.handle, &l);
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    // Cut through the middle of the face from each side in turn.
    FaceCutCrops cut;
    ASSERT_TRUE(faceCutCrops(engine.handle, &cut));
    const SFaceRect f = cut.face;
    for (const FaceCut& c : cut.crops) {
        const cv::Mat& part = c.part;
        for (int rot : {0, 90}) {
            OwnedFrame frame = frameFromBgr(sidewaysFrame(part, rot), false, rot);
            // The caller's box, partly outside the frame, is clipped; the
            // fit and every stage after it stay inside the planes.
            SFaceList list = SFaceList();
            list.count = 1;
            list.faces[0] = SFaceRect{-f.width / 2, -f.height / 2, 2 * f.width, 2 * f.height};
            EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &frame.info, &list), 0);
            EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
            for (size_t i = 0; i < e->m_vecFaces.size(); ++i) {
                const cv::Rect& r = e->m_faceInfo[i].rcFrame;
                EXPECT_GE(r.x, 0);
                EXPECT_GE(r.y, 0);
                EXPECT_LE(r.x + r.width, (int)frame.info.u32Width);
                EXPECT_LE(r.y + r.height, (int)frame.info.u32Height);
            }
        }
    }
}

// Stills are fitted on their own: an engine that saw photo A first fits
// photo B exactly as a fresh engine does.
TEST(LandmarkFitTest, CaptureFitsAreNotBlendedWithThePreviousPhoto) {
    REQUIRE_TESTDATA();
    auto fitted = [](void* handle, const cv::Mat& photo) {
        OwnedFrame frame = frameFromBgr(photo, false, 0);
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32EnlargeEyeLevel = 100;
        QRNFaceBeautySetLevel(handle, &l);
        EXPECT_EQ(QRNFaceBeautyProcess(handle, &frame.info), 0);
        CFaceBeautyEngine* e = engineOfHandle(handle);
        EXPECT_FALSE(e->m_vecFaces.empty());
        return std::vector<int32_t>(e->m_faceInfo[0].ptFrame.pt, e->m_faceInfo[0].ptFrame.pt + kLandmarkCoords);
    };
    cv::Mat a = loadTestPhoto("faces/misc/astronaut.png");
    cv::Mat b = loadTestPhoto("faces/misc/obama-480p.jpg");
    EngineHandle shared(1), freshA(1), freshB(1);
    ASSERT_TRUE(shared.ok() && freshA.ok() && freshB.ok());
    EXPECT_EQ(fitted(shared.handle, a), fitted(freshA.handle, a));
    EXPECT_EQ(fitted(shared.handle, b), fitted(freshB.handle, b));
    // The face-mask path fits from its own frame as well.
    OwnedFrame frame = frameFromBgr(a, false, 0);
    std::vector<uint8_t> maskPixels(64 * 64);
    _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
    mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
    mask.u32Width = mask.u32Pitch[0] = 64;
    mask.u32Height = 64;
    mask.pu8Plane[0] = maskPixels.data();
    EXPECT_EQ(QRNFaceBeautyGetFaceMask(shared.handle, &frame.info, &mask), 1);
    CFaceBeautyEngine* e = engineOfHandle(shared.handle);
    EXPECT_EQ(std::vector<int32_t>(e->m_faceInfo[0].ptFrame.pt, e->m_faceInfo[0].ptFrame.pt + kLandmarkCoords),
              fitted(freshA.handle, a));
}

// A preview stream keeps the temporal blend.
TEST(LandmarkFitTest, PreviewFramesBlendWithThePreviousFit) {
    ModelEngine m;
    CFaceBeautyEngine& engine = m.engine;
    engine.m_nMode = FB_MODE_PREVIEW;
    engine.m_bWorkerStarted = 1;
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = 100;
    engine.SetParam(&l);
    OwnedFrame frame = patternFrame(640, 480, QRN_FORMAT_NV21, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    SFaceList list = SFaceList();
    list.count = 1;
    list.faces[0] = SFaceRect{200, 100, 200, 200};
    // The first frame takes the slot: its fit stands alone.  The second
    // frame goes on with the same track and is blended with what is stored:
    // points 2 pixels off the same fit (a still face, weight 51) stay where
    // they are (51 * 2 of 256 rounds to 0), unblended they would be the fit.
    const std::vector<uint8_t> original = frame.pixels;
    ASSERT_EQ(engine.Process(&img, &list), Status::kOk);
    int32_t fit[kLandmarkCoords];
    memcpy(fit, engine.m_faceInfo[0].ptWork.pt, sizeof fit);
    for (int c = 0; c < kLandmarkCoords; ++c) engine.m_faceInfo[0].ptWork.pt[c] += 2;
    std::copy(original.begin(), original.end(), frame.pixels.begin());  // again, without the first warp
    ASSERT_EQ(engine.Process(&img, &list), Status::kOk);
    for (int c = 0; c < kLandmarkCoords; ++c) EXPECT_EQ(engine.m_faceInfo[0].ptWork.pt[c], fit[c] + 2) << c;
    engine.m_bWorkerStarted = 0;
}

// The shipped model puts the points on real faces at every rotation.
TEST(LandmarkFitTest, CalibratedModelLandsOnRealFaces) {
    REQUIRE_TESTDATA();
    const std::string dir = testdataDir() + "/faces/dlib";
    std::vector<AnnotatedPhoto> photos;
    ASSERT_TRUE(readImglabXml(dir + "/training_with_face_landmarks.xml", photos));
    ASSERT_TRUE(readImglabXml(dir + "/testing_with_face_landmarks.xml", photos));
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    for (int rot : {0, 90, 180, 270}) {
        std::vector<double> errors;
        for (const AnnotatedPhoto& photo : photos) {
            cv::Mat bgr = loadTestPhoto("faces/dlib/" + photo.file);
            OwnedFrame frame = frameFromBgr(sidewaysFrame(bgr, rot), false, rot);
            FbImage img = imageFromDescriptor(&frame.info);
            int n = EngineProbe(*e).detectLandmarks(&img);
            EngineProbe(*e).freeWorkImage();
            for (int i = 0; i < n; ++i) {
                std::vector<cv::Point2f> pts;
                for (int k = 0; k < kLandmarkPoints; ++k)
                    pts.push_back(uprightPoint(cv::Point2f((float)e->m_faceInfo[i].ptFrame.pt[2 * k],
                                                           (float)e->m_faceInfo[i].ptFrame.pt[2 * k + 1]),
                                               rot, bgr.cols, bgr.rows));
                cv::Rect box = cv::boundingRect(pts);
                int match = matchFace(box, photo.faces);
                if (match >= 0) errors.push_back(landmarkError(pts, photo.faces[match].points));
            }
        }
        ASSERT_GE(errors.size(), 12u) << "rotation " << rot;
        double mean = 0;
        for (double v : errors) mean += v;
        mean /= errors.size();
        EXPECT_LT(mean, 0.08) << "rotation " << rot;
        std::sort(errors.begin(), errors.end());
        EXPECT_LT(errors[errors.size() * 9 / 10], 0.12) << "rotation " << rot;
    }
}
