// Every frame of a video through the engine, in stream order.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio/registry.hpp>

#include "compare_image.h"
#include "engine_faces.h"
#include "engine_session.h"
#include "file_checks.h"
#include "frame_io.h"
#include "progress.h"
#include "quiet_decode.h"
#include "runs.h"

namespace {

constexpr double kFallbackFps = 25.0;

// FFmpeg reads and writes every common container; the other backends are
// tried only where OpenCV was built without it (probing them all costs
// start-up time and, with GStreamer, memory that is never released).
int videoBackend() {
    return cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? (int)cv::CAP_FFMPEG : (int)cv::CAP_ANY;
}

int fourccOf(const std::string& path) {
    return fileExtension(path) == ".avi" ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                                         : cv::VideoWriter::fourcc('m', 'p', '4', 'v');
}

bool openWriter(cv::VideoWriter& writer, const std::string& path, double fps, cv::Size size, std::string& error) {
    bool ok = false;
    captureStderr([&] {
        try {
            ok = writer.open(path, videoBackend(), fourccOf(path), fps, size, true) && writer.isOpened();
        } catch (const cv::Exception&) {
            ok = false;
        }
    });
    if (!ok) error = "cannot write video '" + path + "': OpenCV's videoio opened no writer for it";
    return ok;
}

// The upright picture as it comes out of the frame, on a copy of the
// decoded picture (a video of odd size keeps its last column or row as it
// was).
cv::Mat pictureOf(const OwnedFrame& frame, int rotation, const cv::Mat& decoded) {
    cv::Mat out = decoded.clone();
    const cv::Mat even = uprightFromFrame(bgrFromFrame(frame), rotation);
    even.copyTo(out(cv::Rect(0, 0, even.cols, even.rows)));
    return out;
}

bool readFrame(cv::VideoCapture& video, cv::Mat& picture) {
    bool ok = false;
    captureStderr([&] {
        try {
            ok = video.read(picture) && !picture.empty();
        } catch (const cv::Exception&) {
            ok = false;
        }
    });
    return ok;
}

}  // namespace

bool openVideoInput(const std::string& path, cv::VideoCapture& video, cv::Mat& first) {
    bool opened = false;
    captureStderr([&] {
        try {
            opened = video.open(path, videoBackend()) && video.isOpened();
        } catch (const cv::Exception&) {
            opened = false;
        }
    });
    // FFmpeg opens many files that hold no picture (a text file named
    // x.jpg is taken for an image sequence): only a decoded frame tells.
    return opened && readFrame(video, first);
}

int runVideo(const RunSetup& run, cv::VideoCapture& video, const cv::Mat& first) {
    const CliOptions& opts = run.opts;
    std::string error;
    cv::Mat picture = first;
    if (picture.type() != CV_8UC3) return failRun("cannot read '" + opts.input + "': frames are not 8-bit colour");
    const int evenW = picture.cols & ~1, evenH = picture.rows & ~1;
    if (evenW < 16 || evenH < 16) return failRun("'" + opts.input + "' has frames smaller than 16 x 16");

    double fps = video.get(cv::CAP_PROP_FPS);
    if (!(fps > 0) || !isfinite(fps)) {
        fprintf(stderr, "qrnbeauty: '%s' gives no frame rate, writing %.0f fps\n", opts.input.c_str(), kFallbackFps);
        fps = kFallbackFps;
    }
    int announced = (int)video.get(cv::CAP_PROP_FRAME_COUNT);  // 0: unknown
    if (announced < 0) announced = 0;
    int total = announced;
    if (opts.frames > 0 && (total == 0 || opts.frames < total)) total = opts.frames;

    cv::VideoWriter writer, compareWriter;
    if (!opts.output.empty() && !openWriter(writer, opts.output, fps, picture.size(), error)) return failRun(error);
    if (!opts.compare.empty() &&
        !openWriter(compareWriter, opts.compare, fps, cv::Size(2 * picture.cols, picture.rows), error))
        return failRun(error);

    EngineSession session;
    if (!session.open(opts, run.cascadePath, run.preview, error)) return failRun(error);
    FILE* landmarks = nullptr;
    if (!opts.landmarksFile.empty() && (landmarks = fopen(opts.landmarksFile.c_str(), "w")) == nullptr)
        return failRun("cannot write '" + opts.landmarksFile + "'");
    std::unique_ptr<FILE, int (*)(FILE*)> landmarksCloser(landmarks, fclose);

    Progress progress(total, isatty(2) == 1);
    // --pace: frame i is handed over at i / fps after the first, as a camera
    // delivers it; a frame that is late goes at once, none is skipped.
    const auto paceStart = std::chrono::steady_clock::now();
    int done = 0;
    do {
        const cv::Mat even = picture(cv::Rect(0, 0, evenW, evenH));
        OwnedFrame frame = frameFromBgr(sidewaysFrame(even, opts.rotation), opts.format == "nv12", opts.rotation);
        std::unique_ptr<OwnedFrame> before;
        if (compareWriter.isOpened() || landmarks) before.reset(new OwnedFrame(cloneFrame(frame)));
        if (opts.pace)
            std::this_thread::sleep_until(paceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(done / fps)));
        const int rc = session.process(frame, nullptr);
        if (rc != 0) return failRun("the engine refused frame " + std::to_string(done) + " (" + std::to_string(rc) + ")");
        if (landmarks) {
            std::vector<FaceInfo> faces = landmarksOfFacesUsed(session.handle, *before);
            turnLandmarksUpright(faces, (int)frame.info.u32Width, (int)frame.info.u32Height, opts.rotation);
            fprintf(landmarks, "{\"frame\":%d,\"faces\":%s}\n", done, faceObjectsJson(faces).c_str());
        }
        const cv::Mat after = pictureOf(frame, opts.rotation, picture);
        if (writer.isOpened()) writer.write(after);
        if (compareWriter.isOpened()) compareWriter.write(sideBySide(pictureOf(*before, opts.rotation, picture), after));
        progress.update(++done);
    } while ((opts.frames == 0 || done < opts.frames) && readFrame(video, picture));

    if (!session.closeStats(opts.stats, error)) return failRun(error);
    landmarksCloser.release();
    if (landmarks && (ferror(landmarks) || fclose(landmarks) != 0))
        return failRun("cannot write '" + opts.landmarksFile + "'");
    writer.release();
    compareWriter.release();
    std::string what;
    if (!opts.output.empty()) what += " -> " + opts.output;
    if (!opts.compare.empty()) what += (what.empty() ? " -> " : ", ") + opts.compare;
    progress.finish(done, what);
    // The count a container announces can be an estimate one frame off; far
    // fewer frames mean the stream broke off.
    if (done < total - 1)
        return failRun("'" + opts.input + "' ended after " + std::to_string(done) + " of its " +
                       std::to_string(announced) + " frames: the file is damaged or cut short");
    return 0;
}
