/*
 * Fits landmarks by refining the model's mean shape stage by stage, then steadies the result
 * against a face's stored points. Each stage aligns the current shape with the mean, samples grey
 * pixels around it and lets pixel differences steer trees whose leaves correct the shape. Until
 * the last step the shape is in box units; only then does it become working-image pixels, the unit
 * in which blending compares fit and stored points.
 */
#include "landmark/landmark_fit.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {
// Shape coordinates count 1/4096 of the box's width or height from its corner: x = 2048 in a box
// at 100, 200 wide, lands on pixel 200.
constexpr float kUnit = 1.0f / 4096.0f;  // 2^-12

inline int32_t wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
}

// The top edge stays, so the box grows downwards only; the division truncates, e.g. height 45
// gives 49.
LandmarkBox landmarkBoxOf(const cv::Rect& rc) { return LandmarkBox{rc.x, rc.y, rc.width, (rc.height * 110) / 100}; }

// Finds the least-squares rotation and scale (a, b) from the centred shape to the centred mean,
// and stores its inverse as transform, since offsets go from mean to shape. For a shape twice the
// mean's size a = 0.5, b = 0 and n = 0.25, so scale is 0.5 and transform[0] is 2.
void alignToMean(const int32_t* shape, const int32_t* meanShape, float transform[4], float* scale) {
    int32_t sumSx = 0, sumSy = 0, sumMx = 0, sumMy = 0;
    for (int k = 0; k < kLandmarkPoints; ++k) {
        sumSx += shape[2 * k];
        sumSy += shape[2 * k + 1];
        sumMx += meanShape[2 * k];
        sumMy += meanShape[2 * k + 1];
    }
    const int32_t cSx = sumSx / kLandmarkPoints, cSy = sumSy / kLandmarkPoints;
    const int32_t cMx = sumMx / kLandmarkPoints, cMy = sumMy / kLandmarkPoints;
    int32_t q = 0, dot = 0, cross = 0;
    for (int k = 0; k < kLandmarkPoints; ++k) {
        int32_t sx = shape[2 * k] - cSx, sy = shape[2 * k + 1] - cSy;
        int32_t mx = meanShape[2 * k] - cMx, my = meanShape[2 * k + 1] - cMy;
        // 32-bit sums; a shape far off the face wraps them rather than
        // overflowing into undefined behaviour.
        q = wrap32((int64_t)q + (int64_t)sx * sx + (int64_t)sy * sy);
        dot = wrap32((int64_t)dot + (int64_t)sx * mx + (int64_t)sy * my);
        cross = wrap32((int64_t)cross + (int64_t)sy * mx - (int64_t)sx * my);
    }
    // q is 0 when all points coincide and can wrap below 0; the divisor stays at least 1.
    const int32_t D = q > 1 ? q : 1;
    const float a = (float)dot / (float)D;
    const float b = (float)cross / (float)D;
    float n = a * a + b * b;
    // With a and b both 0 the transform becomes zero, and every feature is sampled at its anchor
    // landmark.
    if (n == 0.0f) n = 1.0f;
    *scale = sqrtf(n);
    transform[0] = a / n;
    transform[1] = -b / n;
    transform[2] = b / n;
    transform[3] = a / n;
}

namespace {

// The sampling with the plane's fields as plain values, which the feature
// stores (int32_t) cannot be taken to change.
void sampleFeaturesOf(const uint8_t* pixels, size_t stride, int width, int height, const LandmarkBox& box,
                      const int32_t* anchors, const int32_t* offsets, const float transform[4], float scale,
                      const int32_t* shape, int32_t* features) {
    const float k = scale == 0.0f ? 1.0f : scale;
    const float unitW = (float)box.w * kUnit;
    const float unitH = (float)box.h * kUnit;
    for (int i = 0; i < kFeaturesPerStage; ++i) {
        const float dx = (float)offsets[2 * i];
        const float dy = (float)offsets[2 * i + 1];
        const int32_t anchor = anchors[i];
        const float tx = (transform[0] * dx + transform[1] * dy) / k;
        const float ty = (transform[2] * dx + transform[3] * dy) / k;
        const float fx = (tx + (float)shape[2 * anchor]) * unitW + (float)box.x;
        const float fy = (ty + (float)shape[2 * anchor + 1]) * unitH + (float)box.y;
        // Far outside the image a position saturates before the clamp.
        double px = std::clamp((double)fx + 0.5, -1.0, (double)width);
        double py = std::clamp((double)fy + 0.5, -1.0, (double)height);
        // Casting a double outside int's range is undefined, hence the clamp before it. In a
        // 384-wide image fx = 500 becomes 384, then column 383; fx = -20 becomes -1, then column
        // 0.
        int ix = std::clamp((int)px, 0, width - 1);
        int iy = std::clamp((int)py, 0, height - 1);
        features[i] = pixels[(size_t)iy * stride + (size_t)ix];
    }
}

}  // namespace

// The image must not be empty and anchors must lie in 0 to 67: neither is checked here.
void sampleFeatures(const ConstPlaneView& grey, const LandmarkBox& box, const int32_t* anchors, const int32_t* offsets,
                    const float transform[4], float scale, const int32_t* shape, int32_t* features) {
    sampleFeaturesOf(grey.data, (size_t)grey.stride, grey.width, grey.height, box, anchors, offsets, transform, scale,
                     shape, features);
}

int fitLandmarks(const ConstPlaneView& grey, const cv::Rect& rc, LandmarkShape* out, const LandmarkModel& model) {
    if (model.meanShape == nullptr) return -1;
    if (grey.empty()) return -1;
    const LandmarkBox box = landmarkBoxOf(rc);

    int32_t shape[kLandmarkCoords];
    memcpy(shape, model.meanShape, sizeof(shape));
    int32_t features[kFeaturesPerStage];
    for (int s = 0; s < kFittedStages; ++s) {
        float transform[4];
        float scale;
        // In stage 0 the shape is the mean itself, so with q positive the transform is the
        // identity and scale is 1.
        alignToMean(shape, model.meanShape, transform, &scale);
        sampleFeatures(grey, box, model.anchorLandmark + s * kFeaturesPerStage,
                       model.anchorOffset + s * kFeaturesPerStage * 2, transform, scale, shape, features);
        // The features stay fixed for the stage: walk every tree first, then
        // add the leaves (one pass each keeps both loops tight).
        int32_t leafOf[kTreesPerStage];
        for (int t = 0; t < kTreesPerStage; ++t) {
            const size_t tree = (size_t)s * kTreesPerStage + t;
            const int32_t* fa = model.nodeFeatureA + tree * kNodesPerTree;
            const int32_t* fb = model.nodeFeatureB + tree * kNodesPerTree;
            const float* th = model.nodeThreshold + tree * kNodesPerTree;
            int node = 0;
            for (int depth = 0; depth < 4; ++depth) {
                const int32_t d = features[fa[node]] - features[fb[node]];
                // A difference above the threshold goes to 2 * node + 1, an equal or smaller one
                // to 2 * node + 2.
                node = th[node] < (float)d ? 2 * node + 1 : 2 * node + 2;
            }
            // Four steps from node 0 end at node 15 to 30; taking off kNodesPerTree leaves the
            // leaf's number, so depth and node count must change together.
            leafOf[t] = node - kNodesPerTree;
        }
        for (int t = 0; t < kTreesPerStage; ++t) {
            const size_t tree = (size_t)s * kTreesPerStage + t;
            const int32_t* leaf = model.leafDelta + (tree * kLeavesPerTree + (size_t)leafOf[t]) * kLandmarkCoords;
            for (int c = 0; c < kLandmarkCoords; ++c) shape[c] += leaf[c];
        }
    }

    const float unitW = (float)box.w * kUnit;
    const float unitH = (float)box.h * kUnit;
    for (int k = 0; k < kLandmarkPoints; ++k) {
        const float X = (float)box.x + unitW * (float)shape[2 * k];
        const float Y = (float)box.y + unitH * (float)shape[2 * k + 1];
        // Adding 0.5 before the truncating cast makes 12.6 into 13. Nothing clamps the point to
        // the image.
        out->pt[2 * k] = (int32_t)((double)X + 0.5);
        out->pt[2 * k + 1] = (int32_t)((double)Y + 0.5);
    }
    return 0;
}

namespace {

// floor(sqrt(n)).
uint64_t isqrt64(uint64_t n) {
    // n can reach 2^61, beyond the 2^53 up to which a double holds every integer, so the loops
    // below correct the estimate.
    uint64_t r = (uint64_t)sqrt((double)n);
    while (r > 0 && r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

}  // namespace

int32_t landmarkFitWeight(const int32_t* stored, const int32_t* fit, int32_t boxWidth) {
    // Shift of the eye centre (the mean of points 36-47), times 12.
    int64_t dx = 0, dy = 0;
    for (int k = kFirstEyePoint; k < kFirstEyePoint + kEyePoints; ++k) {
        dx += (int64_t)fit[2 * k] - stored[2 * k];
        dy += (int64_t)fit[2 * k + 1] - stored[2 * k + 1];
    }
    // Beyond 2^30 the weight is full anyway; the squares stay below 2^61.
    const int64_t kFar = (int64_t)1 << 30;
    dx = std::clamp(dx, -kFar, kFar);
    dy = std::clamp(dy, -kFar, kFar);
    const uint64_t shift12 = isqrt64((uint64_t)(dx * dx) + (uint64_t)(dy * dy));
    // The shift in 1/1024 of the box width.
    const int64_t width = std::max<int32_t>(boxWidth, 1);
    const int64_t shift = (int64_t)(shift12 * 1024u / (uint64_t)(kEyePoints * width));
    if (shift <= kStillShift) return kStillFitWeight;
    if (shift >= kMovingShift) return kFullFitWeight;
    const int64_t span = kMovingShift - kStillShift;
    // Eyes 4 pixels aside in a box 100 wide give shift12 = 48 and shift = 49152 / 1200 = 40; the
    // weight is 51 + (205 * 18 + 21) / 42 = 139.
    return kStillFitWeight +
           (int32_t)(((int64_t)(kFullFitWeight - kStillFitWeight) * (shift - kStillShift) + span / 2) / span);
}

void blendLandmarks(int32_t* stored, const int32_t* fit, int32_t boxWidth) {
    // Taken once before the loop, because the loop overwrites the stored eye points it is measured
    // from.
    const int64_t weight = landmarkFitWeight(stored, fit, boxWidth);
    for (int c = 0; c < kLandmarkCoords; ++c) {
        // weight * (fit - stored) / 256, rounded to the nearest, halves away
        // from zero: a point moves alike up and down, and lands between the
        // two values.
        const int64_t t = weight * ((int64_t)fit[c] - stored[c]);
        // At weight 51 a difference of 2 gives (102 + 128) / 256 = 0 and the coordinate stays; 3
        // gives 281 / 256 = 1. At full weight d is the whole difference.
        const int64_t d = t >= 0 ? (t + kFullFitWeight / 2) / kFullFitWeight : -((-t + kFullFitWeight / 2) / kFullFitWeight);
        stored[c] = (int32_t)(stored[c] + d);
    }
}
