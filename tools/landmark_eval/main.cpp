// qrn_landmark_eval: landmark error of the engine on annotated photos.
//
//   qrn_landmark_eval [--testdata DIR] [--cascade FILE] [--rotation R]
//
// Runs the capture search and the landmark fit on every photo of the imglab
// files under DIR/faces/dlib, matches each found face to an annotated one
// and prints one line per face, then the mean and median error (mean point
// distance / outer eye corner distance).
#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "annotations.h"
#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "frame_io.h"

// Returns 2 for bad arguments, 1 when the annotations or the cascade cannot be loaded or no face
// matched, and 0 once the summary is printed. A photo that fails to load is reported and skipped,
// and the run goes on.
int main(int argc, char** argv) {
    std::string testdata = "../shared/testdata";
    std::string cascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
    int rotation = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without its value, fails the i + 1 < argc test and falls through
        // to the usage text.
        if (a == "--testdata" && i + 1 < argc) testdata = argv[++i];
        else if (a == "--cascade" && i + 1 < argc) cascade = argv[++i];
        else if (a == "--rotation" && i + 1 < argc) rotation = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: qrn_landmark_eval [--testdata DIR] [--cascade FILE] [--rotation 0|90|180|270]\n");
            return 2;
        }
    }
    if (!isRightAngle(rotation)) {
        fprintf(stderr, "qrn_landmark_eval: bad rotation %d\n", rotation);
        return 2;
    }
    // Installs a logger that drops its messages, so log output does not mix with the result lines.
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    const std::string dir = testdata + "/faces/dlib";
    std::vector<AnnotatedPhoto> photos;
    // Both files append to the same list, so their photos are evaluated in one run with one
    // summary.
    if (!readImglabXml(dir + "/training_with_face_landmarks.xml", photos) ||
        !readImglabXml(dir + "/testing_with_face_landmarks.xml", photos)) {
        fprintf(stderr, "qrn_landmark_eval: cannot read the annotations under %s\n", dir.c_str());
        return 1;
    }
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, cascade.c_str()) != 0) {
        fprintf(stderr, "qrn_landmark_eval: cannot load cascade %s\n", cascade.c_str());
        return 1;
    }
    CFaceBeautyEngine* engine = engineOfHandle(handle);
    std::vector<double> errors;
    int annotated = 0;
    for (const AnnotatedPhoto& photo : photos) {
        cv::Mat bgr;
        std::string error;
        if (!loadPhoto(dir + "/" + photo.file, bgr, error)) {
            fprintf(stderr, "qrn_landmark_eval: %s\n", error.c_str());
            continue;
        }
        // Counted after loading, so the total in the summary leaves out the faces of photos that
        // could not be read.
        annotated += (int)photo.faces.size();
        OwnedFrame frame = frameFromBgr(sidewaysFrame(bgr, rotation), false, rotation);
        // The image is built from the address of the frame's descriptor, so frame has to stay in
        // scope while the engine works on img.
        FbImage img = imageFromDescriptor(&frame.info);
        int n = EngineProbe(*engine).detectLandmarks(&img);
        // Runs once per photo, also when no face was found. The loop below reads m_faceInfo after
        // this, not the work image.
        EngineProbe(*engine).freeWorkImage();
        for (int i = 0; i < n; ++i) {
            const FaceInfo& f = engine->m_faceInfo[i];
            std::vector<cv::Point2f> pts;
            cv::Point2f lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
            for (int k = 0; k < kLandmarkPoints; ++k) {
                // ptFrame holds x and y interleaved in the turned frame's pixels. The annotations
                // are in upright photo pixels, so each point is mapped back with the size of the
                // unturned photo.
                cv::Point2f p = uprightPoint(cv::Point2f((float)f.ptFrame.pt[2 * k], (float)f.ptFrame.pt[2 * k + 1]),
                                             rotation, bgr.cols, bgr.rows);
                pts.push_back(p);
            }
            cv::Point2f a = uprightPoint(cv::Point2f((float)f.rcFrame.x, (float)f.rcFrame.y), rotation, bgr.cols, bgr.rows);
            cv::Point2f b = uprightPoint(cv::Point2f((float)(f.rcFrame.x + f.rcFrame.width),
                                                     (float)(f.rcFrame.y + f.rcFrame.height)),
                                         rotation, bgr.cols, bgr.rows);
            // After a turn, the mapped corners need not be top left and bottom right any more.
            // Taking the minimum and maximum of each axis gives a rectangle with positive sides
            // again.
            cv::Rect box(cv::Point((int)std::min(a.x, b.x), (int)std::min(a.y, b.y)),
                         cv::Point((int)std::max(a.x, b.x), (int)std::max(a.y, b.y)));
            int m = matchFace(box, photo.faces);
            if (m < 0) {
                printf("%s face %d: no annotated face (a false detection)\n", photo.file.c_str(), i);
                // An unmatched detection is printed but adds no error, so it does not change the
                // mean or the median.
                continue;
            }
            double e = landmarkError(pts, photo.faces[m].points);
            errors.push_back(e);
            printf("%s face %d -> annotated %d: error %.4f\n", photo.file.c_str(), i, m, e);
        }
    }
    QRNFaceBeautyUninit(&handle);
    // The statistics below divide by the number of errors and index into the sorted list, so they
    // need at least one entry.
    if (errors.empty()) {
        printf("no face matched\n");
        return 1;
    }
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double e : errors) mean += e;
    mean /= errors.size();
    const size_t h = sorted.size() / 2;
    // An odd count takes the middle entry and an even one the average of the middle two: 5 errors
    // give sorted[2], 4 errors give the average of sorted[1] and sorted[2].
    double median = sorted.size() % 2 ? sorted[h] : (sorted[h - 1] + sorted[h]) / 2;
    printf("faces evaluated %zu of %d annotated (at most 2 per photo), rotation %d: mean %.4f median %.4f\n",
           errors.size(), annotated, rotation, mean, median);
    return 0;
}
