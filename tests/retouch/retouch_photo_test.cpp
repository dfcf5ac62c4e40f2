// Skin smoothing and lightening on real photos at every rotation: texture
// on the face goes, strong edges stay, chroma and background are untouched.
#include <opencv2/imgproc.hpp>

#include "detect/face_list_mapping.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

struct RetouchedFrame {
    OwnedFrame before, after;
    cv::Rect face;              // frame pixels
    cv::Rect uprightFace;       // the same face in the upright photo
    std::vector<uint8_t> mask;  // the frame's skin mask
    int maskRows = 0, maskCols = 0;
};

// Runs one capture call with the given levels on the photo turned into a
// sensor frame of this rotation.
bool retouch(const std::string& photo, int rotation, int smooth, int lighten, RetouchedFrame& out) {
    EngineHandle engine(1);
    if (!engine.ok()) return false;
    const cv::Mat upright = loadTestPhoto(photo);
    out.before = frameFromBgr(sidewaysFrame(upright, rotation), false, rotation);
    out.after = out.before;
    out.after.info.pu8Plane[0] = out.after.pixels.data();
    out.after.info.pu8Plane[1] = out.after.pixels.data() + (out.before.info.pu8Plane[1] - out.before.pixels.data());
    SFaceList list = SFaceList();
    if (QRNFaceBeautyGetFacelist(engine.handle, &out.before.info, &list) != 0 || list.count < 1) return false;
    out.face = frameRectOfFaceListEntry(list.faces[0], rotation);
    const cv::Point2f p0 = uprightPoint(out.face.tl(), rotation, upright.cols, upright.rows);
    const cv::Point2f p1 = uprightPoint(out.face.br(), rotation, upright.cols, upright.rows);
    out.uprightFace = cv::Rect(cv::Point((int)std::min(p0.x, p1.x), (int)std::min(p0.y, p1.y)),
                               cv::Point((int)std::max(p0.x, p1.x), (int)std::max(p0.y, p1.y)));
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = (uint32_t)smooth;
    l.u32LightenLevel = (uint32_t)lighten;
    QRNFaceBeautySetLevel(engine.handle, &l);
    if (QRNFaceBeautyProcess(engine.handle, &out.after.info) != 0) return false;
    const EngineProbe::SkinMask mask = EngineProbe(engine.handle).skinMask();
    if (!mask.valid) return false;
    out.maskRows = mask.rows;
    out.maskCols = mask.cols;
    out.mask.assign(mask.data, mask.data + (size_t)out.maskRows * out.maskCols);
    return true;
}

cv::Mat lumaOf(const OwnedFrame& f) {
    return cv::Mat((int)f.info.u32Height, (int)f.info.u32Pitch[0], CV_8UC1, (void*)f.info.pu8Plane[0],
                   f.info.u32Pitch[0])
        .colRange(0, (int)f.info.u32Width);
}

std::vector<uint8_t> chromaOf(const OwnedFrame& f) {
    const size_t luma = (size_t)f.info.u32Pitch[0] * f.info.u32Height;
    const uint8_t* c = f.info.pu8Plane[1];
    return std::vector<uint8_t>(c, c + luma / 2);
}

// Mean squared difference from a Gaussian blur: the fine detail of a region.
double detailEnergy(const cv::Mat& luma, const cv::Rect& region) {
    cv::Mat f, blurred;
    luma(region).convertTo(f, CV_32F);
    cv::GaussianBlur(f, blurred, cv::Size(0, 0), 2.0);
    cv::Mat d = f - blurred;
    return cv::mean(d.mul(d))[0];
}

// Mean gradient magnitude over the strongest tenth of a region's pixels
// (as ranked in the reference image): how sharp its edges are.
double edgeStrength(const cv::Mat& luma, const cv::Mat& reference, const cv::Rect& region) {
    auto magnitude = [&](const cv::Mat& m) {
        cv::Mat gx, gy, mag;
        cv::Sobel(m(region), gx, CV_32F, 1, 0);
        cv::Sobel(m(region), gy, CV_32F, 0, 1);
        cv::magnitude(gx, gy, mag);
        return mag;
    };
    const cv::Mat ref = magnitude(reference), mag = magnitude(luma);
    std::vector<float> sorted(ref.begin<float>(), ref.end<float>());
    std::sort(sorted.begin(), sorted.end());
    const float strong = sorted[sorted.size() * 9 / 10];
    double sum = 0;
    int n = 0;
    for (int y = 0; y < ref.rows; ++y)
        for (int x = 0; x < ref.cols; ++x)
            if (ref.at<float>(y, x) >= strong) {
                sum += mag.at<float>(y, x);
                ++n;
            }
    return sum / n;
}

// A part of the upright face box, in fractions of its size.
cv::Rect facePart(const cv::Rect& face, double x0, double y0, double x1, double y1) {
    return cv::Rect(face.x + (int)(x0 * face.width), face.y + (int)(y0 * face.height),
                    (int)((x1 - x0) * face.width), (int)((y1 - y0) * face.height));
}

// Whether mask cell (r, c) and its eight neighbours are all 0.
bool maskClearAround(const RetouchedFrame& f, int r, int c) {
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int rr = std::min(std::max(r + dr, 0), f.maskRows - 1), cc = std::min(std::max(c + dc, 0), f.maskCols - 1);
            if (f.mask[(size_t)rr * f.maskCols + cc] != 0) return false;
        }
    return true;
}

}  // namespace

TEST(RetouchPhotoTest, SmoothingEvensSkinAndKeepsEdgesAtEveryRotation) {
    REQUIRE_TESTDATA();
    for (int rotation : {0, 90, 180, 270}) {
        RetouchedFrame f;
        ASSERT_TRUE(retouch("faces/misc/obama-720p.jpg", rotation, 100, 0, f)) << rotation;
        EXPECT_EQ(chromaOf(f.after), chromaOf(f.before)) << rotation;
        const cv::Mat before = lumaOf(f.before), after = lumaOf(f.after);
        const cv::Mat ub = uprightFromFrame(before, rotation), ua = uprightFromFrame(after, rotation);
        const cv::Rect cheeks[] = {facePart(f.uprightFace, 0.12, 0.55, 0.32, 0.75), facePart(f.uprightFace, 0.68, 0.55, 0.88, 0.75)};
        const cv::Rect features[] = {facePart(f.uprightFace, 0.2, 0.3, 0.8, 0.45), facePart(f.uprightFace, 0.3, 0.72, 0.7, 0.88)};
        // Cheeks lose about half their fine detail; the strongest edges of
        // the eyes and the mouth keep most of their strength.
        for (const cv::Rect& r : cheeks) {
            const double kept = detailEnergy(ua, r) / detailEnergy(ub, r);
            EXPECT_LT(kept, 0.65) << rotation;
            for (const cv::Rect& e : features) {
                const double sharp = edgeStrength(ua, ub, e) / edgeStrength(ub, ub, e);
                EXPECT_GT(sharp, 0.65) << rotation;
                EXPECT_GT(sharp, kept + 0.15) << rotation;
            }
        }

        // Blocks whose mask cell (at the block centre) is 0 keep every pixel.
        const int pitch = (int)f.before.info.u32Pitch[0], h = (int)f.before.info.u32Height;
        int clear = 0, blocks = 0;
        for (int i = 0; i < h / 8; ++i)
            for (int j = 0; j < (int)f.before.info.u32Width / 8; ++j) {
                ++blocks;
                const int r = (8 * i + 4) * f.maskRows / h, c = (8 * j + 4) * f.maskCols / pitch;
                if (f.mask[(size_t)r * f.maskCols + c] != 0) continue;
                ++clear;
                const cv::Rect block(8 * j, 8 * i, 8, 8);
                ASSERT_EQ(cv::norm(before(block), after(block), cv::NORM_INF), 0) << rotation << " " << i << "," << j;
            }
        EXPECT_GT(clear, blocks / 5) << rotation;
    }
}

TEST(RetouchPhotoTest, LighteningRaisesSkinAndLeavesTheRestAtEveryRotation) {
    REQUIRE_TESTDATA();
    for (int rotation : {0, 90, 180, 270}) {
        RetouchedFrame f;
        ASSERT_TRUE(retouch("faces/misc/obama-720p.jpg", rotation, 0, 100, f)) << rotation;
        EXPECT_EQ(chromaOf(f.after), chromaOf(f.before)) << rotation;
        const cv::Mat before = lumaOf(f.before), after = lumaOf(f.after);
        const cv::Rect inner(f.face.x + f.face.width / 4, f.face.y + f.face.height / 4, f.face.width / 2,
                             f.face.height / 2);
        EXPECT_GT(cv::mean(after(inner))[0], cv::mean(before(inner))[0] + 8) << rotation;

        // Away from every skin cell the mask stretches to 0: those bytes stay
        // exactly as they were.
        const int pitch = (int)f.before.info.u32Pitch[0], h = (int)f.before.info.u32Height;
        int far = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < before.cols; ++x) {
                const int r = y * f.maskRows / h, c = x * f.maskCols / pitch;
                if (!maskClearAround(f, r, c)) continue;
                ++far;
                const int v = before.at<uint8_t>(y, x);
                ASSERT_EQ(after.at<uint8_t>(y, x), v) << rotation << " " << x << "," << y;
            }
        EXPECT_GT(far, before.rows * before.cols / 5) << rotation;
    }
}

// The lift of the face grows with every step of the derived level (caller
// levels 4, 7, 10, ... give 1, 2, 3, ...), from the first one; the rest of
// the frame keeps every byte at every level.
TEST(RetouchPhotoTest, LighteningLiftGrowsWithTheLevel) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    const cv::Mat upright = loadTestPhoto("faces/misc/obama-1080p.jpg");
    ASSERT_FALSE(upright.empty());
    const OwnedFrame before = frameFromBgr(upright, false, 0);
    SFaceList list = SFaceList();
    OwnedFrame probe = cloneFrame(before);
    ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &probe.info, &list), 0);
    ASSERT_GE(list.count, 1);
    const cv::Rect face = frameRectOfFaceListEntry(list.faces[0], 0);
    const cv::Rect inner(face.x + face.width / 4, face.y + face.height / 4, face.width / 2, face.height / 2);
    const cv::Mat lumaBefore = lumaOf(before);
    const double meanBefore = cv::mean(lumaBefore(inner))[0];

    const int callerLevels[] = {4, 7, 10, 14, 17, 20, 24, 34, 50, 67, 84, 100};  // derived 1..5, 6, 7, 10, ..., 30
    double previousLift = 0;
    for (int level : callerLevels) {
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32LightenLevel = (uint32_t)level;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &l), 0);
        OwnedFrame after = cloneFrame(before);
        ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &after.info), 0);
        const double lift = cv::mean(lumaOf(after)(inner))[0] - meanBefore;
        EXPECT_GT(lift, previousLift) << "level " << level;
        previousLift = lift;

        RetouchedFrame f;
        const EngineProbe::SkinMask mask = EngineProbe(engine.handle).skinMask();
        ASSERT_TRUE(mask.valid);
        f.maskRows = mask.rows;
        f.maskCols = mask.cols;
        f.mask.assign(mask.data, mask.data + (size_t)f.maskRows * f.maskCols);
        const cv::Mat lumaAfter = lumaOf(after);
        const int pitch = (int)before.info.u32Pitch[0], h = (int)before.info.u32Height;
        int far = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < lumaBefore.cols; ++x) {
                if (!maskClearAround(f, y * f.maskRows / h, x * f.maskCols / pitch)) continue;
                ++far;
                ASSERT_EQ(lumaAfter.at<uint8_t>(y, x), lumaBefore.at<uint8_t>(y, x)) << level << " " << x << "," << y;
            }
        EXPECT_GT(far, h * lumaBefore.cols / 5) << level;
        EXPECT_EQ(chromaOf(after), chromaOf(before)) << level;
    }
    EXPECT_GT(previousLift, 8);
}
