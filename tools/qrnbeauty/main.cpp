// qrnbeauty: beautify a photo with the engine in capture mode.
#include <android/log.h>
#include <stdio.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "api/image_descriptor.h"
#include "cli_options.h"
#include "engine/face_beauty_engine.h"
#include "frame_io.h"
#include "qrn_facebeauty.h"

namespace {

void silentLogger(const struct __android_logger_data*, const char*) {}

int fail(const std::string& message) {
    fprintf(stderr, "qrnbeauty: %s\n", message.c_str());
    return 1;
}

bool writeImage(const std::string& path, const cv::Mat& img, std::string& error) {
    bool ok = false;
    try {
        ok = cv::imwrite(path, img);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok) error = "cannot write image '" + path + "'";
    return ok;
}

// Faces found by the capture search with their landmarks, frame pixels.
std::string landmarksJson(CFaceBeautyEngine* engine, OwnedFrame& frame, std::vector<FaceInfo>& faces) {
    FbImage img = imageFromDescriptor(&frame.info);
    int n = engine->detectLandmarks(&img);
    engine->freeWorkImage();
    std::ostringstream os;
    os << "{\"width\":" << img.width << ",\"height\":" << img.height << ",\"rotation\":" << img.rotation
       << ",\"faces\":[";
    for (int i = 0; i < n; ++i) {
        const FaceInfo& f = engine->m_faceInfo[i];
        faces.push_back(f);
        os << (i ? "," : "") << "{\"rect\":[" << f.rcFrame.x << "," << f.rcFrame.y << "," << f.rcFrame.width << ","
           << f.rcFrame.height << "],\"points\":[";
        for (int k = 0; k < kLandmarkPoints; ++k)
            os << (k ? "," : "") << "[" << f.ptFrame.pt[2 * k] << "," << f.ptFrame.pt[2 * k + 1] << "]";
        os << "]}";
    }
    os << "]}";
    return os.str();
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions opts;
    std::string error;
    if (!parseCli(argc, argv, opts, error)) {
        fprintf(stderr, "qrnbeauty: %s\n%s", error.c_str(), cliUsage());
        return 2;
    }
    if (opts.help) {
        fputs(cliUsage(), stdout);
        return 0;
    }
    if (!opts.log) __android_log_set_logger(silentLogger);

    cv::Mat upright;
    if (!loadPhoto(opts.input, upright, error)) return fail(error);
    SFaceList inFaces = SFaceList();
    if (!opts.facesIn.empty() && !readFaceListJson(opts.facesIn, inFaces, error)) return fail(error);

    const cv::Mat before = sidewaysFrame(upright, opts.rotation);
    OwnedFrame frame = frameFromBgr(before, opts.format == "nv12", opts.rotation);

    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, opts.cascade.c_str()) != 0)
        return fail("cannot load cascade '" + opts.cascade + "'");
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = (uint32_t)opts.smooth;
    level.u32LightenLevel = (uint32_t)opts.lighten;
    level.u32SlendLevel = (uint32_t)opts.slim;
    level.u32EnlargeEyeLevel = (uint32_t)opts.eyes;
    QRNFaceBeautySetLevel(handle, &level);

    int rc = 0;
    SFaceList found = SFaceList();
    if (opts.faces || !opts.drawFaces.empty()) {
        rc = QRNFaceBeautyGetFacelist(handle, &frame.info, &found);
        if (rc == 0 && opts.faces) printf("%s\n", faceListJson(frame.info, found).c_str());
    }
    std::vector<FaceInfo> landmarkFaces;
    if (rc == 0 && (opts.landmarks || !opts.drawLandmarks.empty())) {
        std::string json = landmarksJson(static_cast<CFaceBeautyEngine*>(handle), frame, landmarkFaces);
        if (opts.landmarks) printf("%s\n", json.c_str());
    }
    if (rc == 0)
        rc = opts.facesIn.empty() ? QRNFaceBeautyProcess(handle, &frame.info)
                                  : QRNFaceBeautyProcessWithFaces(handle, &frame.info, &inFaces);
    QRNFaceBeautyUninit(&handle);
    if (rc != 0) return fail("the engine refused the frame (" + std::to_string(rc) + ")");

    const cv::Mat after = uprightFromFrame(bgrFromFrame(frame), opts.rotation);
    if (!opts.output.empty() && !writeImage(opts.output, after, error)) return fail(error);
    if (!opts.compare.empty()) {
        cv::Mat both;
        cv::hconcat(upright, after, both);
        if (!writeImage(opts.compare, both, error)) return fail(error);
    }
    if (!opts.drawFaces.empty()) {
        cv::Mat drawn = before.clone();
        for (int i = 0; i < found.count; ++i)
            cv::rectangle(drawn, frameRectOfListEntry(found.faces[i], opts.rotation), cv::Scalar(0, 255, 0), 2);
        if (!writeImage(opts.drawFaces, uprightFromFrame(drawn, opts.rotation), error)) return fail(error);
    }
    if (!opts.drawLandmarks.empty()) {
        cv::Mat drawn = before.clone();
        for (const FaceInfo& f : landmarkFaces) {
            cv::rectangle(drawn, f.rcFrame, cv::Scalar(0, 255, 0), 1);
            for (int k = 0; k < kLandmarkPoints; ++k)
                cv::circle(drawn, cv::Point(f.ptFrame.pt[2 * k], f.ptFrame.pt[2 * k + 1]), 2, cv::Scalar(0, 0, 255),
                           cv::FILLED);
        }
        if (!writeImage(opts.drawLandmarks, uprightFromFrame(drawn, opts.rotation), error)) return fail(error);
    }
    return 0;
}
