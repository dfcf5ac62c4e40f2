// Helpers of the skin-mask tests: synthetic faces and frames of colour.
#ifndef QRN_TEST_MASK_SUPPORT_H
#define QRN_TEST_MASK_SUPPORT_H

#include <math.h>

#include <opencv2/core.hpp>

#include "engine/engine_probe.h"
#include "landmark/landmark_model.h"

// A copy of the engine's skin mask as the last mask build left it.
inline cv::Mat engineSkinMask(CFaceBeautyEngine& e) {
    const EngineProbe::SkinMask mask = EngineProbe(e).skinMask();
    return cv::Mat(mask.rows, mask.cols, CV_8UC1, const_cast<uint8_t*>(mask.data)).clone();
}

// 68 upright landmarks of a face whose box is (x, y, w, h): jaw along the
// lower half of an ellipse, brows a fifth from the top, eyes as hexagons.
inline LandmarkShape syntheticFace(int x, int y, int w, int h) {
    LandmarkShape s = LandmarkShape();
    auto set = [&s](int i, double px, double py) {
        s.pt[2 * i] = (int32_t)lround(px);
        s.pt[2 * i + 1] = (int32_t)lround(py);
    };
    const double cx = x + w / 2.0, cy = y + h * 0.35;
    for (int i = 0; i <= 16; ++i) {
        const double a = M_PI * i / 16.0;  // from the left end round the chin to the right end
        set(i, cx - cos(a) * w / 2.0, cy + sin(a) * h * 0.65);
    }
    for (int i = 17; i <= 26; ++i) set(i, x + w * (0.12 + 0.76 * (i - 17) / 9.0), y + h * 0.2);
    for (int i = 27; i <= 35; ++i) set(i, cx, y + h * (0.35 + 0.04 * (i - 27)));
    const double eyeX[2] = {x + w * 0.3, x + w * 0.7};
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 6; ++i) {
            const double a = M_PI * i / 3.0;
            set(36 + 6 * e + i, eyeX[e] - cos(a) * w * 0.1, y + h * 0.32 - sin(a) * h * 0.05);
        }
    for (int i = 48; i <= 67; ++i) {
        const double a = 2 * M_PI * (i - 48) / 20.0;
        set(i, cx - cos(a) * w * 0.15, y + h * 0.75 - sin(a) * h * 0.05);
    }
    return s;
}

// The same landmarks in a frame turned by rotation (the frame whose
// rotation turns it upright), for an upright picture of w x h.
inline LandmarkShape rotatedFace(const LandmarkShape& upright, int rotation, int w, int h) {
    LandmarkShape s = upright;
    for (int i = 0; i < kLandmarkPoints; ++i) {
        const int x = upright.pt[2 * i], y = upright.pt[2 * i + 1];
        int fx = x, fy = y;
        if (rotation == 90) {  // the frame is the picture turned counter-clockwise
            fx = y;
            fy = w - 1 - x;
        } else if (rotation == 180) {
            fx = w - 1 - x;
            fy = h - 1 - y;
        } else if (rotation == 270) {
            fx = h - 1 - y;
            fy = x;
        }
        s.pt[2 * i] = fx;
        s.pt[2 * i + 1] = fy;
    }
    return s;
}

#endif
