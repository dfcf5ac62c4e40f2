// One photo through the engine, and the outputs asked for.
#include <stdio.h>

#include <chrono>
#include <thread>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "compare_image.h"
#include "detect/face_list_mapping.h"
#include "engine_faces.h"
#include "engine_session.h"
#include "face_mask.h"
#include "frame_io.h"
#include "quiet_decode.h"
#include "runs.h"

namespace {

// A photo in preview mode is fed again and again, at a camera's pace, as a
// camera held still would feed it, until its faces are tracked at full
// strength: the background search needs time between frames.
constexpr int kStillStreamFrames = 100;
// About 30 frames a second. The last of the 100 frames is due 99 * 33 = 3267 ms after the first,
// which bounds the planned waiting at a little over three seconds.
constexpr auto kStillStreamPeriod = std::chrono::milliseconds(33);

bool writeImage(const std::string& path, const cv::Mat& img, std::string& error) {
    bool ok = false;
    // The exception is caught inside the lambda, so it does not pass through captureStderr. A
    // false result and an exception both end as the same one-line error.
    captureStderr([&] {
        try {
            ok = cv::imwrite(path, img);
        } catch (const cv::Exception&) {
            ok = false;
        }
    });
    if (!ok) error = "cannot write '" + path + "': the image encoder failed";
    return ok;
}

}  // namespace

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
    FILE* f = fopen(path.c_str(), "w");
    bool ok = f != nullptr;
    if (f != nullptr) {
        ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose can be the call that really writes the buffered text, so its result counts as
        // well. It stands first in the condition so that the file is closed even after a short
        // write.
        ok = fclose(f) == 0 && ok;
    }
    if (!ok) error = "cannot write '" + path + "'";
    return ok;
}

namespace {

// The frame's face list as printed and handed in: it must be for a frame of
// this size and rotation.
bool faceListFits(const FaceListFile& file, const std::string& path, const _tag_utils_IMAGEINFO& frame,
                  std::string& error) {
    // A negative value means the file did not give that field, and it is not compared. A list with
    // only a width of 640 is checked for width alone.
    const bool sizeDiffers = (file.width >= 0 && file.width != frame.u32Width) ||
                             (file.height >= 0 && file.height != frame.u32Height);
    const bool rotationDiffers = file.rotation >= 0 && file.rotation != frame.u32Rotation;
    if (!sizeDiffers && !rotationDiffers) return true;
    error = "face list '" + path + "' is for a " + std::to_string(file.width) + "x" + std::to_string(file.height) +
            " frame at rotation " + std::to_string(file.rotation) + ", this frame is " +
            std::to_string(frame.u32Width) + "x" + std::to_string(frame.u32Height) + " at rotation " +
            std::to_string(frame.u32Rotation);
    return false;
}

}  // namespace

// The picture is turned to the sensor's orientation, converted, run through the engine and turned
// back for writing. Returns 0, or failRun's status at the first step that fails; outputs written
// before that step stay on disk.
int runPhoto(const RunSetup& run, const cv::Mat& upright, const FaceListFile* facesIn) {
    const CliOptions& opts = run.opts;
    std::string error;
    const cv::Mat sideways = sidewaysFrame(upright, opts.rotation);
    // Kept unprocessed for the whole run: the landmark fit, the mask call and the "before"
    // pictures start from it, while the engine's frame calls get clones.
    OwnedFrame pristine = frameFromBgr(sideways, opts.format == "nv12", opts.rotation);
    SFaceList inFaces = SFaceList();
    if (facesIn != nullptr) {
        // Size and rotation are checked before the engine is created, because the rectangles only
        // make sense for the frame they were made for.
        if (!faceListFits(*facesIn, opts.facesIn, pristine.info, error)) return failRun(error);
        inFaces = faceListForRotation(*facesIn, opts.rotation);
    }

    EngineSession session;
    if (!session.open(opts, run.cascadePath, run.preview, error)) return failRun(error);

    OwnedFrame frame;
    int rc = 0;
    if (run.preview) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kStillStreamFrames; ++i) {
            // Times are counted from a fixed start, so time spent processing does not add up:
            // frame 3 is due at 99 ms, and a frame that is already late goes in at once.
            std::this_thread::sleep_until(start + i * kStillStreamPeriod);
            // A new clone each time, or the effects would be applied on top of the previous
            // result. After the loop, frame holds the result of the last call.
            frame = cloneFrame(pristine);
            rc = session.process(frame, facesIn ? &inFaces : nullptr);
            // With no face the strength test stays false, so a photo without faces goes through
            // all 100 frames unless a call fails.
            if (rc != 0 || trackedFacesAtFullStrength(session.handle)) break;
        }
    } else {
        frame = cloneFrame(pristine);
        rc = session.process(frame, facesIn ? &inFaces : nullptr);
    }
    if (rc != 0) return failRun("the engine refused the frame (" + std::to_string(rc) + ")");

    // Read before the landmark and mask steps, which put the engine to work again on pristine.
    const SFaceList used = facesUsed(session.handle, frame.info);
    if (opts.faces) printf("%s\n", faceListJson(frame.info, used).c_str());
    std::vector<FaceInfo> landmarkFaces;
    if (opts.landmarks || !opts.drawLandmarks.empty()) {
        // Fetched once for both the report and the drawing further down. The records are copies,
        // so the mask call in between cannot change them.
        landmarkFaces = landmarksOfFacesUsed(session.handle, pristine);
        if (opts.landmarks && opts.landmarksFile.empty())
            printf("%s\n", landmarksJson(frame.info, landmarkFaces).c_str());
        if (!opts.landmarksFile.empty() &&
            !writeTextFile(opts.landmarksFile, landmarksJson(frame.info, landmarkFaces) + "\n", error))
            return failRun(error);
    }
    cv::Mat mask;
    if (!opts.mask.empty() || !opts.drawMask.empty()) {
        // Each side falls back to the upright photo's on its own when it is 0. One mask serves
        // both --mask and --draw-mask.
        const int w = opts.maskWidth ? opts.maskWidth : upright.cols;
        const int h = opts.maskHeight ? opts.maskHeight : upright.rows;
        // Finding no face is not a failure: the run goes on and still writes the empty mask.
        if (uprightFaceMask(session.handle, pristine, w, h, mask) == 0)
            fprintf(stderr, "qrnbeauty: the mask call found no face: the mask is empty\n");
    }
    // Closed before the first picture is written, so a stats file that could not be written ends
    // the run with no picture output.
    if (!session.closeStats(opts.stats, error)) return failRun(error);

    const cv::Mat after = uprightFromFrame(bgrFromFrame(frame), opts.rotation);
    if (!opts.output.empty() && !writeImage(opts.output, after, error)) return failRun(error);
    if (!opts.compare.empty()) {
        // The same frame conversion as the after half, without the engine.
        const cv::Mat before = uprightFromFrame(bgrFromFrame(pristine), opts.rotation);
        if (!writeImage(opts.compare, sideBySide(before, after), error)) return failRun(error);
    }
    if (!opts.drawFaces.empty()) {
        // Boxes are in the sideways frame's coordinates, so they are drawn there and the picture
        // is turned afterwards. The clone keeps sideways unmarked for the landmark drawing.
        cv::Mat drawn = sideways.clone();
        for (int i = 0; i < used.count; ++i)
            cv::rectangle(drawn, frameRectOfFaceListEntry(used.faces[i], opts.rotation), cv::Scalar(0, 255, 0), 2);
        if (!writeImage(opts.drawFaces, uprightFromFrame(drawn, opts.rotation), error)) return failRun(error);
    }
    if (!opts.drawLandmarks.empty()) {
        cv::Mat drawn = sideways.clone();
        // Rectangles and points are in frame pixels as well, hence the same order of drawing first
        // and turning last.
        for (const FaceInfo& f : landmarkFaces) {
            cv::rectangle(drawn, f.rcFrame, cv::Scalar(0, 255, 0), 1);
            for (int k = 0; k < kLandmarkPoints; ++k)
                cv::circle(drawn, cv::Point(f.ptFrame.pt[2 * k], f.ptFrame.pt[2 * k + 1]), 2, cv::Scalar(0, 0, 255),
                           cv::FILLED);
        }
        if (!writeImage(opts.drawLandmarks, uprightFromFrame(drawn, opts.rotation), error)) return failRun(error);
    }
    if (!opts.mask.empty() && !writeImage(opts.mask, mask, error)) return failRun(error);
    if (!opts.drawMask.empty()) {
        // The overlay lies on the unprocessed photo, taken through the same frame conversion as
        // the "before" half of --compare.
        const cv::Mat before = uprightFromFrame(bgrFromFrame(pristine), opts.rotation);
        if (!writeImage(opts.drawMask, maskOverlay(before, mask), error)) return failRun(error);
    }
    return 0;
}
