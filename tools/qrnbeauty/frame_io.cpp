/*
 * Moves pictures between OpenCV's BGR matrices and the engine's semi-planar frames. A photo is cut
 * to even size, turned into the orientation of a sensor frame and converted to NV12 or NV21 by way
 * of I420; after the engine has run, bgrFromFrame and uprightFromFrame undo the last two steps.
 * The rotation helpers and uprightPoint must agree on direction, or points would land in the wrong
 * place on the upright photo.
 */
#include "frame_io.h"

#include <libyuv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool loadPhoto(const std::string& path, cv::Mat& bgr, std::string& error) {
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
    if (img.empty()) {
        error = "cannot read image '" + path + "'";
        return false;
    }
    return evenSizedPhoto(img, path, bgr, error);
}

bool evenSizedPhoto(const cv::Mat& img, const std::string& path, cv::Mat& bgr, std::string& error) {
    // Clearing the lowest bit rounds down to even, 641 to 640, because chroma is stored at half
    // size in both directions.
    int w = img.cols & ~1, h = img.rows & ~1;
    if (w < 16 || h < 16) {
        error = "image '" + path + "' is smaller than 16 x 16";
        return false;
    }
    // The clone gives the result its own pixels instead of a view into img.
    bgr = img(cv::Rect(0, 0, w, h)).clone();
    return true;
}

cv::Mat sidewaysFrame(const cv::Mat& upright, int rotation) {
    cv::Mat out;
    // For 90 and 270 width and height swap; any value not listed leaves the picture unturned.
    switch (rotation) {
        case 90: cv::rotate(upright, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case 180: cv::rotate(upright, out, cv::ROTATE_180); break;
        case 270: cv::rotate(upright, out, cv::ROTATE_90_CLOCKWISE); break;
        default: out = upright.clone(); break;
    }
    return out;
}

cv::Mat uprightFromFrame(const cv::Mat& frame, int rotation) {
    cv::Mat out;
    switch (rotation) {
        case 90: cv::rotate(frame, out, cv::ROTATE_90_CLOCKWISE); break;
        case 180: cv::rotate(frame, out, cv::ROTATE_180); break;
        case 270: cv::rotate(frame, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: out = frame.clone(); break;
    }
    return out;
}

OwnedFrame frameFromBgr(const cv::Mat& bgr, bool nv12, int rotation) {
    const int w = bgr.cols, h = bgr.rows;
    cv::Mat src = bgr.isContinuous() ? bgr : bgr.clone();
    // One full plane and two quarter planes: 640 x 480 takes 307200 + 76800 + 76800 = 460800
    // bytes.
    std::vector<uint8_t> i420((size_t)w * h * 3 / 2);
    uint8_t* y = i420.data();
    uint8_t* u = y + (size_t)w * h;
    uint8_t* v = u + (size_t)(w / 2) * (h / 2);
    // OpenCV's BGR is libyuv's RGB24.
    libyuv::RGB24ToI420(src.data, (int)src.step, y, w, u, w / 2, v, w / 2, w, h);
    OwnedFrame f;
    f.pixels.resize((size_t)w * h * 3 / 2);
    uint8_t* fy = f.pixels.data();
    uint8_t* fc = fy + (size_t)w * h;
    // Both layouts hold the same samples; NV12 stores each chroma pair as U, V and NV21 as V, U.
    if (nv12) {
        libyuv::I420ToNV12(y, w, u, w / 2, v, w / 2, fy, w, fc, w, w, h);
    } else {
        libyuv::I420ToNV21(y, w, u, w / 2, v, w / 2, fy, w, fc, w, w, h);
    }
    f.info = _tag_utils_IMAGEINFO();
    f.info.u32PixelFormat = nv12 ? QRN_FORMAT_NV12 : QRN_FORMAT_NV21;
    f.info.u32Width = w;
    f.info.u32Height = h;
    // These pointers lead into f.pixels. They survive the return because a moved vector keeps its
    // buffer.
    f.info.pu8Plane[0] = fy;
    f.info.pu8Plane[1] = fc;
    f.info.u32Pitch[0] = w;
    f.info.u32Pitch[1] = w;
    f.info.u32Rotation = rotation;
    return f;
}

cv::Mat bgrFromFrame(const OwnedFrame& frame) {
    const _tag_utils_IMAGEINFO& in = frame.info;
    cv::Mat out(in.u32Height, in.u32Width, CV_8UC3);
    if (in.u32PixelFormat == QRN_FORMAT_NV12) {
        libyuv::NV12ToRGB24(in.pu8Plane[0], in.u32Pitch[0], in.pu8Plane[1], in.u32Pitch[1], out.data,
                            (int)out.step, in.u32Width, in.u32Height);
    } else {
        libyuv::NV21ToRGB24(in.pu8Plane[0], in.u32Pitch[0], in.pu8Plane[1], in.u32Pitch[1], out.data,
                            (int)out.step, in.u32Width, in.u32Height);
    }
    return out;
}

OwnedFrame cloneFrame(const OwnedFrame& frame) {
    OwnedFrame copy;
    copy.pixels = frame.pixels;
    copy.info = frame.info;
    for (int i = 0; i < 4; ++i) {
        // Carries each plane over by its offset in the pixel buffer; for a 640 x 480 frame the
        // chroma plane lies at 307200. Unused planes stay null.
        if (frame.info.pu8Plane[i] != nullptr)
            copy.info.pu8Plane[i] = copy.pixels.data() + (frame.info.pu8Plane[i] - frame.pixels.data());
    }
    return copy;
}

// w and h are the upright sizes, not the frame's. With rotation 90 and an upright photo of 480 x
// 640, the frame's corner (0, 0) goes to (480, 0), the top right.
cv::Point2f uprightPoint(cv::Point2f p, int rotation, int w, int h) {
    switch (rotation) {
        case 90: return cv::Point2f(w - p.y, p.x);
        case 180: return cv::Point2f(w - p.x, h - p.y);
        case 270: return cv::Point2f(p.y, h - p.x);
        default: return p;
    }
}
