// qrn_cascade_survey: the capture search with each frontal-face cascade of
// opencv-data, on the working image of every test photo.
//
//   qrn_cascade_survey [--testdata DIR] [--threads N] [--repeat R] [--list]
//
// For every photo the working image is made by the engine itself
// (setSmallImg: luma at 384 columns, upright), then each cascade runs the
// search of faceDetectV2 on it (scale 1.2, 3 neighbours, smallest face a
// fifteenth of the shorter side).  Faces: the imglab annotations under
// DIR/faces/dlib; for the other photos, as many of the best detections of
// dlib's HOG frontal detector as the photo shows faces.  A face is found
// when a box contains its centre and the box side is 0.5 to 2 times the
// face's; a box that finds no face is a false box.  Prints a Markdown
// table on stdout; --list adds the faces and every box on stderr.
#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "annotations.h"
#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "frame_io.h"

namespace {

constexpr int kKeptFaces = 2;  // the capture search keeps the first two boxes

struct SurveyPhoto {
    std::string name;            // relative to the test data folder
    std::vector<cv::Rect> faces;  // photo pixels
    cv::Mat work;                // the engine's working image
    double toPhoto = 1.0;        // working pixels -> photo pixels
};

struct CascadeResult {
    std::string name;
    bool loaded = false;
    int found = 0;
    int falseBoxes = 0;
    int foundKept = 0;
    double msPerSearch = 0;
};

// The working image of setSmallImg for an upright NV21 frame of the photo.
cv::Mat workingImage(const cv::Mat& bgr) {
    OwnedFrame frame = frameFromBgr(bgr, false, 0);
    FbImage img = imageFromDescriptor(&frame.info);
    CFaceBeautyEngine engine;
    engine.setSmallImg(&img);
    cv::Mat work;
    if (engine.m_workImg.plane[0] != nullptr)
        work = cv::Mat(engine.m_workImg.height, engine.m_workImg.width, CV_8UC1, engine.m_workImg.plane[0],
                       (size_t)engine.m_workImg.pitch[0])
                   .clone();
    EngineProbe(engine).freeWorkImage();
    return work;
}

// The faces of a photo without annotations: the `count` best detections of
// dlib's HOG frontal detector (count is what the photo shows; the detector
// also scores some round badges as faces).  The photo is doubled until it
// is at least 800 pixels wide: the detector's window is 80 pixels, too big
// for the faces of the small photos otherwise.
std::vector<cv::Rect> hogFaces(dlib::frontal_face_detector& detector, const cv::Mat& bgr, int count,
                               int& detections) {
    dlib::array2d<dlib::rgb_pixel> img(bgr.rows, bgr.cols);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x) img[y][x] = dlib::rgb_pixel(row[x][2], row[x][1], row[x][0]);
    }
    int scale = 1;
    while (img.nc() < 800) {
        dlib::pyramid_up(img);
        scale *= 2;
    }
    std::vector<dlib::rect_detection> found;
    detector(img, found);
    std::sort(found.begin(), found.end(), [](const dlib::rect_detection& a, const dlib::rect_detection& b) {
        return a.detection_confidence > b.detection_confidence;
    });
    detections = (int)found.size();
    std::vector<cv::Rect> faces;
    for (size_t i = 0; i < found.size() && (int)i < count; ++i) {
        const dlib::rectangle& r = found[i].rect;
        faces.emplace_back((int)(r.left() / scale), (int)(r.top() / scale), (int)(r.width() / scale),
                           (int)(r.height() / scale));
    }
    return faces;
}

bool findsFace(const cv::Rect& box, const cv::Rect& face) {
    cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
    double side = std::max(face.width, face.height);
    return box.contains(centre) && box.width >= 0.5 * side && box.width <= 2.0 * side;
}

// The engine's capture search on a working image (faceDetectV2 without the
// cut to two boxes).
void search(cv::CascadeClassifier& cascade, const cv::Mat& work, std::vector<cv::Rect>& found) {
    const int s = (int)(std::min(work.cols, work.rows) / 15.0);
    cascade.detectMultiScale(work, found, 1.2, 3, 0, cv::Size(s, s), cv::Size(0, 0));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

CascadeResult survey(const std::string& path, std::vector<SurveyPhoto>& photos, int repeat, bool list) {
    CascadeResult result;
    result.name = path.substr(path.find_last_of('/') + 1);
    cv::CascadeClassifier cascade;
    if (!cascade.load(path)) return result;
    result.loaded = true;
    double msSum = 0;
    for (const SurveyPhoto& photo : photos) {
        std::vector<cv::Rect> work;
        search(cascade, photo.work, work);  // untimed: the first search allocates
        std::vector<double> ms;
        for (int r = 0; r < repeat; ++r) {
            std::vector<cv::Rect> again;
            auto t0 = std::chrono::steady_clock::now();
            search(cascade, photo.work, again);
            auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        msSum += median(ms);

        std::vector<cv::Rect> boxes;
        for (const cv::Rect& w : work)
            boxes.emplace_back((int)(w.x * photo.toPhoto), (int)(w.y * photo.toPhoto), (int)(w.width * photo.toPhoto),
                               (int)(w.height * photo.toPhoto));
        for (const cv::Rect& face : photo.faces) {
            bool any = false, kept = false;
            for (size_t b = 0; b < boxes.size(); ++b) {
                if (!findsFace(boxes[b], face)) continue;
                any = true;
                kept |= b < (size_t)kKeptFaces;
            }
            result.found += any;
            result.foundKept += kept;
        }
        for (size_t b = 0; b < boxes.size(); ++b) {
            bool onFace = false;
            for (const cv::Rect& face : photo.faces) onFace |= findsFace(boxes[b], face);
            result.falseBoxes += !onFace;
            if (list)
                fprintf(stderr, "%s %s box %zu: %d %d %dx%d%s\n", result.name.c_str(), photo.name.c_str(), b,
                        boxes[b].x, boxes[b].y, boxes[b].width, boxes[b].height, onFace ? "" : " false");
        }
    }
    result.msPerSearch = photos.empty() ? 0 : msSum / photos.size();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string testdata = "../shared/testdata";
    int threads = 1;
    int repeat = 7;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--testdata" && i + 1 < argc) testdata = argv[++i];
        else if (a == "--threads" && i + 1 < argc) threads = atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, atoi(argv[++i]));
        else if (a == "--list") list = true;
        else {
            fprintf(stderr, "usage: qrn_cascade_survey [--testdata DIR] [--threads N] [--repeat R] [--list]\n"
                            "  --threads N  cv::setNumThreads(N); 0 runs on the calling thread only,\n"
                            "               a negative N keeps OpenCV's default (default 1)\n");
            return 2;
        }
    }
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    if (threads >= 0) cv::setNumThreads(threads);

    std::vector<SurveyPhoto> photos;
    const std::string dlibDir = testdata + "/faces/dlib";
    std::vector<AnnotatedPhoto> annotated;
    if (!readImglabXml(dlibDir + "/training_with_face_landmarks.xml", annotated) ||
        !readImglabXml(dlibDir + "/testing_with_face_landmarks.xml", annotated)) {
        fprintf(stderr, "qrn_cascade_survey: cannot read the annotations under %s\n", dlibDir.c_str());
        return 1;
    }
    std::string error;
    for (const AnnotatedPhoto& a : annotated) {
        cv::Mat bgr;
        if (!loadPhoto(dlibDir + "/" + a.file, bgr, error)) {
            fprintf(stderr, "qrn_cascade_survey: %s\n", error.c_str());
            return 1;
        }
        SurveyPhoto p;
        p.name = "faces/dlib/" + a.file;
        for (const AnnotatedFace& f : a.faces) p.faces.push_back(f.box);
        p.work = workingImage(bgr);
        p.toPhoto = bgr.cols / 384.0;
        photos.push_back(p);
    }
    // The photos without annotations and the faces each shows.
    const struct {
        const char* name;
        int faces;
    } others[] = {{"faces/misc/astronaut.png", 1},   {"faces/misc/obama-240p.jpg", 1},
                  {"faces/misc/obama-480p.jpg", 1},  {"faces/misc/obama-720p.jpg", 1},
                  {"faces/misc/obama-1080p.jpg", 1}, {"faces/misc/two_people.jpg", 2},
                  {"faces/dlib/Tom_Cruise_avp_2014_4.jpg", 1}};
    dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
    for (const auto& o : others) {
        cv::Mat bgr;
        if (!loadPhoto(testdata + "/" + o.name, bgr, error)) {
            fprintf(stderr, "qrn_cascade_survey: %s\n", error.c_str());
            return 1;
        }
        SurveyPhoto p;
        p.name = o.name;
        int detections = 0;
        p.faces = hogFaces(hog, bgr, o.faces, detections);
        if (detections != o.faces)
            fprintf(stderr, "qrn_cascade_survey: %s: the HOG detector finds %d faces, the photo shows %d\n", o.name,
                    detections, o.faces);
        p.work = workingImage(bgr);
        p.toPhoto = bgr.cols / 384.0;
        photos.push_back(p);
    }
    int faces = 0, keepable = 0;
    for (const SurveyPhoto& p : photos) {
        if (p.work.empty()) {
            fprintf(stderr, "qrn_cascade_survey: no working image for %s\n", p.name.c_str());
            return 1;
        }
        faces += (int)p.faces.size();
        keepable += std::min((int)p.faces.size(), kKeptFaces);
        if (list)
            for (const cv::Rect& f : p.faces)
                fprintf(stderr, "truth %s: %d %d %dx%d\n", p.name.c_str(), f.x, f.y, f.width, f.height);
    }

    const char* cascades[] = {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml",
                              "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml",
                              "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                              "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface_improved.xml"};
    std::vector<CascadeResult> results;
    for (const char* c : cascades) results.push_back(survey(c, photos, repeat, list));

    std::string threading = "OpenCV's default threads (" + std::to_string(cv::getNumThreads()) + ")";
    if (threads == 0) threading = "cv::setNumThreads(0): the calling thread only";
    else if (threads > 0) threading = "cv::setNumThreads(" + std::to_string(threads) + ")";
    printf("%zu photos, %d faces; %s; time: median of %d searches per photo, mean over the photos\n\n",
           photos.size(), faces, threading.c_str(), repeat);
    printf("| cascade | faces found (of %d) | false boxes | found in the first %d boxes (of %d) | ms per search |\n",
           faces, kKeptFaces, keepable);
    printf("|---|---|---|---|---|\n");
    int failed = 0;
    for (const CascadeResult& r : results) {
        if (!r.loaded) {
            printf("| %s | not loaded | | | |\n", r.name.c_str());
            ++failed;
            continue;
        }
        printf("| %s | %d | %d | %d | %.2f |\n", r.name.c_str(), r.found, r.falseBoxes, r.foundKept, r.msPerSearch);
    }
    return failed ? 1 : 0;
}
