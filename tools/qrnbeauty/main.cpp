// qrnbeauty: beautify a photo or a video with the engine.
#include <android/log.h>
#include <stdio.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "cascade_path.h"
#include "cli_options.h"
#include "face_list_json.h"
#include "file_checks.h"
#include "frame_io.h"
#include "quiet_decode.h"
#include "runs.h"

namespace {

// Takes the place of the Android logger and drops each message; main installs it unless --log was
// given.
void silentLogger(const struct __android_logger_data*, const char*) {}

// Exit status 2 marks a command line that cannot be used, while failRun gives 1 for a run that
// failed.
int usageError(const std::string& message) {
    fprintf(stderr, "qrnbeauty: %s; try 'qrnbeauty --help'\n", message.c_str());
    return 2;
}

// Selects the format check in outputCheck: a fixed pair of extensions for video, OpenCV's encoders
// for images, and nothing beyond a writable path for text.
enum class OutputKind { kImage, kVideo, kText };

// One possible output of the run. An empty path means it was not asked for, and main skips it.
struct OutputFile {
    const char* option;  // how the command line named it
    std::string path;
    OutputKind kind;
};

// Why an output cannot be written, asked before any work.
std::string outputCheck(const OutputFile& out) {
    // The path itself is checked first, so a missing folder is reported ahead of an unsuitable
    // extension.
    std::string problem = outputProblem(out.path);
    if (!problem.empty()) return problem;
    const std::string ext = fileExtension(out.path);
    // fileExtension returns lower case, so a name ending in ".MP4" passes too.
    if (out.kind == OutputKind::kVideo && ext != ".avi" && ext != ".mp4")
        return "a video is written as .avi (MJPG) or .mp4 (mp4v), not '" + (ext.empty() ? "no extension" : ext) + "'";
    if (out.kind == OutputKind::kImage) {
        bool writable = false;
        try {
            // Without an extension OpenCV is not asked at all, and an exception from it counts as
            // no encoder.
            writable = !ext.empty() && cv::haveImageWriter(out.path);
        } catch (const cv::Exception&) {
            writable = false;
        }
        if (!writable)
            return ext.empty() ? "no extension to name the image format (.png, .jpg, ...)"
                               : "OpenCV writes no image format with the extension '" + ext + "'";
    }
    return "";
}

// OpenCV judges by the file's content, not its extension. An exception counts as "not a photo",
// which makes main try the file as a video.
bool isPhoto(const std::string& path) {
    bool photo = false;
    try {
        photo = cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        photo = false;
    }
    return photo;
}

// A photo: the face list asked for, the decoded picture, then the run.
int photoRun(const RunSetup& run) {
    // The face list is read before the picture is decoded, so a bad list ends the run early.
    // runPhoto gets a null pointer when no list was given; otherwise it points at the local
    // facesIn, which lives until the run returns.
    const CliOptions& opts = run.opts;
    std::string error;
    FaceListFile facesIn;
    if (!opts.facesIn.empty()) {
        const std::string problem = inputProblem(opts.facesIn);
        if (!problem.empty()) return failRun("cannot read face list '" + opts.facesIn + "': " + problem);
        if (!readFaceListJson(opts.facesIn, facesIn, error)) return failRun(error);
    }
    cv::Mat decoded, upright;
    if (!decodePhoto(opts.input, decoded, error)) return failRun(error);
    if (!evenSizedPhoto(decoded, opts.input, upright, error)) return failRun(error);
    return runPhoto(run, upright, opts.facesIn.empty() ? nullptr : &facesIn);
}

// With every level 0 the pictures come out as they went in: worth a note,
// unless the run asked only for reports (faces, landmarks, masks, stats).
bool noEffectNote(const CliOptions& opts) {
    if (opts.smooth != 0 || opts.lighten != 0 || opts.slim != 0 || opts.eyes != 0) return false;
    const bool picture = !opts.output.empty() || !opts.compare.empty();
    const bool report = opts.faces || opts.landmarks || !opts.drawFaces.empty() || !opts.drawLandmarks.empty() ||
                        !opts.mask.empty() || !opts.drawMask.empty() || !opts.stats.empty();
    // With all levels 0, an OUTPUT together with --stats still gets the note because a picture was
    // asked for; --faces alone does not.
    return picture || !report;
}

}  // namespace

// Returns the exit status so that callers can write "return failRun(...)". It stands outside the
// unnamed namespace because the photo run in its own source file calls it too.
int failRun(const std::string& message) {
    fprintf(stderr, "qrnbeauty: %s\n", message.c_str());
    return 1;
}

int main(int argc, char** argv) {
    CliOptions opts;
    std::string error;
    if (!parseCli(argc, argv, opts, error)) {
        // The command forms are printed ahead of the error line, and only when the command line
        // asked for no result at all.
        if (opts.writesNothing) fputs(cliSynopsis().c_str(), stderr);
        return usageError(error);
    }
    // Help and version are answered before the cascade is looked up or the input is touched, so
    // neither needs to exist.
    if (opts.help) {
        fputs(cliUsage(defaultCascadePath()).c_str(), stdout);
        return 0;
    }
    if (opts.version) {
        printf("qrnbeauty, QRN face-beauty library %s\n", QRN_LIBRARY_VERSION);
        return 0;
    }
    // Both logs are silenced before the input is probed, since probing already calls into OpenCV.
    if (!opts.log) __android_log_set_logger(silentLogger);
    silenceOpenCvLog();

    RunSetup run;
    // The path found here is also needed further down, where outputs are compared with the files
    // the run reads.
    if (!resolveCascade(opts.cascade, run.cascadePath, error)) return failRun(error);
    std::string problem = inputProblem(opts.input);
    if (!problem.empty()) return failRun("cannot read '" + opts.input + "': " + problem);

    const bool photo = isPhoto(opts.input);
    cv::VideoCapture video;
    cv::Mat firstFrame;
    if (!photo) {
        // The opened capture and its first frame are kept and passed on to runVideo, so the input
        // is not opened a second time there.
        if (!openVideoInput(opts.input, video, firstFrame)) return failRun("cannot read '" + opts.input + "': not an image or a video OpenCV can read");
        // Options that have no meaning for a video. The first one set, in this order, is the one
        // named in the message.
        const std::pair<bool, const char*> photoOnly[] = {
            {opts.faces, "--faces"},
            {!opts.facesIn.empty(), "--faces-in"},
            {!opts.drawFaces.empty(), "--draw-faces"},
            {!opts.drawLandmarks.empty(), "--draw-landmarks"},
            {!opts.mask.empty(), "--mask"},
            {!opts.drawMask.empty(), "--draw-mask"},
        };
        for (const auto& p : photoOnly)
            if (p.first) return usageError(std::string(p.second) + " is for photos; '" + opts.input + "' is a video");
        if (opts.landmarks && opts.landmarksFile.empty())
            return usageError("--landmarks needs a FILE for a video (one line per frame)");
    } else if (opts.frames != 0) {
        return usageError("--frames is for videos; '" + opts.input + "' is a photo");
    } else if (opts.pace) {
        return usageError("--pace is for videos; '" + opts.input + "' is a photo");
    }
    // An explicit mode wins for both kinds of input. Without one, a photo runs in capture mode and
    // a video in preview mode.
    run.preview = opts.mode.empty() ? !photo : opts.mode == "preview";

    // Every output is checked before any work: none may be an input or
    // another output, and each must be writable.
    const OutputKind pictureKind = photo ? OutputKind::kImage : OutputKind::kVideo;
    // Order matters for the messages: when two outputs clash, the one listed earlier is named
    // first.
    const std::vector<OutputFile> outputs = {
        {"OUTPUT", opts.output, pictureKind},
        {"--compare", opts.compare, pictureKind},
        {"--draw-faces", opts.drawFaces, OutputKind::kImage},
        {"--draw-landmarks", opts.drawLandmarks, OutputKind::kImage},
        {"--mask", opts.mask, OutputKind::kImage},
        {"--draw-mask", opts.drawMask, OutputKind::kImage},
        {"--stats", opts.stats, OutputKind::kText},
        {"--landmarks", opts.landmarksFile, OutputKind::kText},
    };
    // The face list is optional, so its path can be empty; the loop skips it then.
    const std::pair<const char*, std::string> inputs[] = {
        {"INPUT", opts.input}, {"--faces-in", opts.facesIn}, {"--cascade", run.cascadePath}};
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputFile& out = outputs[i];
        if (out.path.empty()) continue;
        for (const auto& in : inputs) {
            if (!in.second.empty() && sameFile(out.path, in.second))
                return failRun(std::string("refusing to write ") + out.option + " '" + out.path + "': it is the " +
                               in.first + " file");
        }
        // Looking only at earlier entries compares each pair once. If --compare and --mask both
        // name a.png, the clash is found at i = 4, j = 1 and reads "--compare and --mask name the
        // same file".
        for (size_t j = 0; j < i; ++j) {
            if (!outputs[j].path.empty() && sameFile(out.path, outputs[j].path))
                return failRun(std::string(outputs[j].option) + " and " + out.option + " name the same file '" +
                               out.path + "'");
        }
        problem = outputCheck(out);
        if (!problem.empty()) return failRun("cannot write '" + out.path + "': " + problem);
    }
    // Both runs read their options from run, so the copy must be in place before either starts.
    run.opts = opts;

    const int status = photo ? photoRun(run) : runVideo(run, video, firstFrame);
    // The note appears only after a run that succeeded and does not change the exit status.
    if (status == 0 && noEffectNote(opts)) fprintf(stderr, "qrnbeauty: no effect level set\n");
    return status;
}
