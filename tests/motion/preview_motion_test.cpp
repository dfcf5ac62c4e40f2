// Preview mode on moving faces.  The eye centres the eye warp uses (the
// blended landmarks of every frame) are compared with those of dlib's
// 68-point shape predictor, fitted by the test on each frame inside the box
// of dlib's own face detector: on the real clip played through qrnbeauty at
// the clip's frame rate, on a photo panned across a canvas in every
// direction, and on a photo held still under sensor noise.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "landmark/landmark_fit.h"
#include "support/landmark_support.h"
#include "support/preview_support.h"
#include "support/test_support.h"

namespace {

const char* kPredictorFile = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
const char* kClip = "video/short_hamilton_clip.mp4";

struct Eyes {
    cv::Point2d left, right;  // centres of points 36-41 and 42-47
    double distance() const { return cv::norm(right - left); }
    cv::Point2d mid() const { return 0.5 * (left + right); }
};

template <typename PointAt>
Eyes eyesOf(PointAt at) {
    Eyes e;
    for (int k = 0; k < 6; ++k) {
        e.left += at(36 + k) / 6.0;
        e.right += at(42 + k) / 6.0;
    }
    return e;
}

// Eye-centre error of a fit against the reference, in eye distances of the
// reference: the mean of the two eyes' errors.
double eyeError(const Eyes& fit, const Eyes& ref) {
    return 0.5 * (cv::norm(fit.left - ref.left) + cv::norm(fit.right - ref.right)) / ref.distance();
}

struct ReferenceFace {
    cv::Rect box;
    Eyes eyes;
};

// dlib's detector and 68-point predictor, loaded once.
struct Reference {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;

    static Reference* load() {
        struct stat st;
        if (stat(kPredictorFile, &st) != 0) return nullptr;
        Reference* r = new Reference();
        dlib::deserialize(kPredictorFile) >> r->predictor;
        return r;
    }

    Eyes fit(const cv::Mat& grey, const dlib::rectangle& box) {
        dlib::cv_image<unsigned char> img(grey);
        const dlib::full_object_detection d = predictor(img, box);
        return eyesOf([&](int k) { return cv::Point2d((double)d.part(k).x(), (double)d.part(k).y()); });
    }

    std::vector<ReferenceFace> faces(const cv::Mat& bgr) {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        dlib::cv_image<unsigned char> img(grey);
        std::vector<ReferenceFace> out;
        for (const dlib::rectangle& r : detector(img)) {
            const cv::Rect box((int)r.left(), (int)r.top(), (int)r.width(), (int)r.height());
            out.push_back(ReferenceFace{box, fit(grey, r)});
        }
        return out;
    }
};

// One face of a --landmarks line: rectangle and points, upright pixels.
struct UsedFace {
    cv::Rect rect;
    std::vector<cv::Point2d> points;
    Eyes eyes() const { return eyesOf([&](int k) { return points[(size_t)k]; }); }
};

// {"frame":i,"faces":[{"rect":[x,y,w,h],"points":[[x,y],...]}...]} lines;
// a line that does not parse leaves its frame empty and sets bad.
std::vector<std::vector<UsedFace>> readLandmarkLines(const std::string& path, int* bad) {
    std::vector<std::vector<UsedFace>> frames;
    std::ifstream in(path);
    std::string line;
    *bad = 0;
    while (std::getline(in, line)) {
        int frame = -1;
        if (sscanf(line.c_str(), "{\"frame\":%d,", &frame) != 1 || frame != (int)frames.size()) {
            ++*bad;
            frames.emplace_back();
            continue;
        }
        std::vector<UsedFace> faces;
        for (size_t p = line.find("{\"rect\":["); p != std::string::npos; p = line.find("{\"rect\":[", p + 1)) {
            const char* s = line.c_str() + p + 9;
            std::vector<int> v;
            while (v.size() < 4 + 2 * (size_t)kLandmarkPoints && *s != '\0') {
                if (*s == '-' || (*s >= '0' && *s <= '9')) {
                    char* end = nullptr;
                    v.push_back((int)strtol(s, &end, 10));
                    s = end;
                } else {
                    ++s;
                }
            }
            if (v.size() != 4 + 2 * (size_t)kLandmarkPoints) {
                ++*bad;
                break;
            }
            UsedFace f;
            f.rect = cv::Rect(v[0], v[1], v[2], v[3]);
            for (int k = 0; k < kLandmarkPoints; ++k) f.points.emplace_back(v[4 + 2 * k], v[5 + 2 * k]);
            faces.push_back(f);
        }
        frames.push_back(faces);
    }
    return frames;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}

// How the faces a stream used stand against the reference faces of its
// frames.  A used face is on a reference face when its rectangle holds the
// reference's eye midpoint.
struct StreamScore {
    std::vector<double> errors;  // of every used face on a reference face
    int referenceFrames = 0;     // frames with a reference face
    int staleFrames = 0;         // of those: a used face on no reference face
    int missedFrames = 0;        // of those: no used face on a reference face
    // Frame-to-frame moves of the used eye centres (in eye distances) where
    // the reference eyes moved less than a pixel: the quiet stretches.
    std::vector<double> quietSteps;
    std::string summary() const {
        char s[300];
        snprintf(s, sizeof s, "error median %.3f p90 %.3f (%zu faces); of %d frames with a face: %d on a stale box, "
                 "%d missed; quiet frames (%zu): eye step mean %.4f", quantile(errors, 0.5), quantile(errors, 0.9),
                 errors.size(), referenceFrames, staleFrames, missedFrames, quietSteps.size(), mean(quietSteps));
        return s;
    }
    static double mean(const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? NAN : sum / (double)v.size();
    }
};

StreamScore scoreStream(const std::vector<std::vector<ReferenceFace>>& reference,
                        const std::vector<std::vector<UsedFace>>& used) {
    StreamScore score;
    for (size_t i = 1; i < reference.size() && i < used.size(); ++i) {
        // One face in both frames, on one reference face that stayed put.
        if (reference[i].size() != 1 || reference[i - 1].size() != 1 || used[i].size() != 1 || used[i - 1].size() != 1)
            continue;
        const Eyes& r0 = reference[i - 1][0].eyes;
        const Eyes& r1 = reference[i][0].eyes;
        if (cv::norm(r1.mid() - r0.mid()) >= 1.0 || !used[i][0].rect.contains(cv::Point(r1.mid())) ||
            !used[i - 1][0].rect.contains(cv::Point(r0.mid())))
            continue;
        const Eyes e0 = used[i - 1][0].eyes(), e1 = used[i][0].eyes();
        score.quietSteps.push_back(0.5 * (cv::norm(e1.left - e0.left) + cv::norm(e1.right - e0.right)) /
                                   r1.distance());
    }
    for (size_t i = 0; i < reference.size() && i < used.size(); ++i) {
        if (reference[i].empty()) continue;
        ++score.referenceFrames;
        bool stale = false, found = false;
        for (const UsedFace& f : used[i]) {
            const ReferenceFace* on = nullptr;
            for (const ReferenceFace& r : reference[i])
                if (f.rect.contains(cv::Point((int)r.eyes.mid().x, (int)r.eyes.mid().y))) on = &r;
            if (on == nullptr) {
                stale = true;
                continue;
            }
            found = true;
            score.errors.push_back(eyeError(f.eyes(), on->eyes));
        }
        score.staleFrames += stale;
        score.missedFrames += !found;
    }
    return score;
}

class PreviewMotionTest : public testing::Test {
protected:
    static void SetUpTestSuite() { reference = Reference::load(); }
    static void TearDownTestSuite() {
        delete reference;
        reference = nullptr;
    }
    void SetUp() override {
        REQUIRE_TESTDATA();
        if (reference == nullptr) GTEST_SKIP() << "dlib's model " << kPredictorFile << " not found (libdlib-data)";
    }
    static Reference* reference;
};

Reference* PreviewMotionTest::reference = nullptr;

std::string scratchDir() {
    const std::string dir = testing::TempDir() + "qrn_motion_" + std::to_string(getpid()) + "/";
    EXPECT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    return dir;
}

}  // namespace

// The clip at its own frame rate through the tool, upright and handed over
// sideways: the eye warp sits on the eyes (eye-centre error in eye
// distances), and held faces are found again where they went.
TEST_F(PreviewMotionTest, ClipAtPaceWarpsOnTheEyes) {
    cv::VideoCapture video(testPhoto(kClip));
    ASSERT_TRUE(video.isOpened());
    std::vector<std::vector<ReferenceFace>> ref;
    cv::Mat bgr;
    while (video.read(bgr)) ref.push_back(reference->faces(bgr(cv::Rect(0, 0, bgr.cols & ~1, bgr.rows & ~1))));
    ASSERT_GE(ref.size(), 270u);

    const std::string dir = scratchDir();
    const int rotations[] = {0, 90};
    std::vector<FILE*> runs;
    for (int r : rotations)
        runs.push_back(popen((std::string(QRN_CLI) + " --pace --eyes 100 --rotation " + std::to_string(r) +
                              " --landmarks " + dir + "clip" + std::to_string(r) + ".jsonl " + testPhoto(kClip) +
                              " 2>&1").c_str(), "r"));
    for (size_t k = 0; k < runs.size(); ++k) {
        ASSERT_NE(runs[k], nullptr);
        char buf[512];
        std::string out;
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, runs[k])) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(runs[k]), 0) << out;
    }
    for (int r : rotations) {
        SCOPED_TRACE("rotation " + std::to_string(r));
        int bad = 0;
        const auto used = readLandmarkLines(dir + "clip" + std::to_string(r) + ".jsonl", &bad);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(used.size(), ref.size());
        const StreamScore s = scoreStream(ref, used);
        printf("clip at pace, rotation %d: %s\n", r, s.summary().c_str());
        RecordProperty("rotation" + std::to_string(r), s.summary());
        EXPECT_LE(quantile(s.errors, 0.5), 0.10) << s.summary();
        EXPECT_LE(quantile(s.errors, 0.9), 0.20) << s.summary();
        // Holding a lost face only where it was searched left the effects on
        // a stale box on 55 (rotation 0) and 56 (rotation 90) of these
        // frames; the full searches of held faces cut that to a third or less.
        EXPECT_LE(s.staleFrames, 18) << s.summary();
        EXPECT_LE(s.missedFrames, 20) << s.summary();
    }
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

namespace {

void setEyeLevel(PreviewEngine& engine, int level) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32EnlargeEyeLevel = (uint32_t)level;
    QRNFaceBeautySetLevel(engine.handle.handle, &l);
}

// Eyes of face record 0 of the last frame call (rotation 0: frame pixels
// are upright pixels).
Eyes usedEyes(const CFaceBeautyEngine& e) {
    const int32_t* pt = e.m_faceInfo[0].ptFrame.pt;
    return eyesOf([&](int k) { return cv::Point2d(pt[2 * k], pt[2 * k + 1]); });
}

// The obama head at 0.8 on a 640 x 480 canvas, top-left corner at.
cv::Mat headAt(const cv::Mat& photo, cv::Point at) {
    return composeCanvas(640, 480, photo, {Placement{obamaHead(), 0.8, at}});
}

}  // namespace

// A photo panned across the canvas by a known number of pixels per frame,
// in each of eight directions: the reference eyes are dlib's on the first
// frame, moved by the pan.  The worker is paced as if its search took one
// frame.
TEST_F(PreviewMotionTest, PanInEveryDirectionKeepsTheWarpOnTheEyes) {
    const cv::Mat photo = obamaPhoto();
    const int kStill = 12, kPan = 20;
    const cv::Point directions[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const int speeds[] = {1, 2, 4, 8};
    const cv::Point centre(640 / 2 - 97, 480 / 2 - 92);  // the 194 x 184 piece centred
    for (int speed : speeds) {
        std::vector<double> all;
        for (const cv::Point& d : directions) {
            SCOPED_TRACE("speed " + std::to_string(speed) + " px/frame, direction (" + std::to_string(d.x) + "," +
                         std::to_string(d.y) + ")");
            const cv::Point step = speed * d;
            const cv::Point start = centre - step * (kPan / 2);
            const std::vector<ReferenceFace> ref0 = reference->faces(headAt(photo, start));
            ASSERT_EQ(ref0.size(), 1u);
            PreviewEngine engine;
            ASSERT_TRUE(engine.ok());
            setEyeLevel(engine, 100);
            for (int i = 0; i < kStill; ++i) {
                OwnedFrame f = previewFrame(headAt(photo, start));
                engine.processPaced(f);
            }
            ASSERT_EQ(engine.e->m_vecFaces.size(), 1u);
            std::vector<double> errors;
            for (int t = 1; t <= kPan; ++t) {
                OwnedFrame f = previewFrame(headAt(photo, start + t * step));
                engine.processPaced(f);
                ASSERT_EQ(engine.e->m_vecFaces.size(), 1u) << "frame " << t;
                Eyes truth = ref0[0].eyes;
                truth.left += cv::Point2d(t * step);
                truth.right += cv::Point2d(t * step);
                errors.push_back(eyeError(usedEyes(*engine.e), truth));
            }
            all.insert(all.end(), errors.begin(), errors.end());
            EXPECT_LE(quantile(errors, 0.5), 0.10);
            EXPECT_LE(quantile(errors, 1.0), 0.20);
        }
        printf("pan at %d px/frame: error median %.3f p90 %.3f max %.3f\n", speed, quantile(all, 0.5),
               quantile(all, 0.9), quantile(all, 1.0));
    }
}

// A photo held still in a hand: sensor noise and a shake of up to a pixel
// each way (new every frame).  The blended landmarks move from frame to
// frame no more than the 4:1 blend of the same fits would move them, and
// they stay centred on the fits where the 4:1 blend creeps up and left.
TEST_F(PreviewMotionTest, StillStreamStepsNoMoreThanTheFourToOneBlend) {
    const cv::Mat photo = obamaPhoto();

    PreviewEngine engine;
    ASSERT_TRUE(engine.ok());
    setEyeLevel(engine, 100);
    cv::RNG rng(26);
    const int kFrames = 200, kSettle = 10;
    int32_t replay[kLandmarkCoords] = {};  // the 4:1 blend of the fits
    int32_t prevBlended[kLandmarkCoords] = {}, prevReplay[kLandmarkCoords] = {};
    int32_t track = 0;
    double stepBlended = 0, stepReplay = 0, biasBlended = 0, biasReplay = 0, eyeStepBlended = 0, eyeStepReplay = 0;
    int steps = 0, compared = 0;
    for (int i = 0; i < kFrames; ++i) {
        const cv::Mat still = headAt(photo, cv::Point(223 + rng.uniform(-1, 2), 148 + rng.uniform(-1, 2)));
        cv::Mat noisy(still.size(), CV_16SC3);
        still.convertTo(noisy, CV_16SC3);
        cv::Mat n(still.size(), CV_16SC3);
        rng.fill(n, cv::RNG::NORMAL, 0.0, 6.0);
        noisy += n;
        cv::Mat bgr;
        noisy.convertTo(bgr, CV_8UC3);
        OwnedFrame f = previewFrame(bgr);
        OwnedFrame pristine = cloneFrame(f);
        engine.processPaced(f);
        if (engine.e->m_vecFaces.empty()) continue;
        // The fit of this frame alone, in the rectangle the frame call used.
        int w = 0, h = 0;
        std::vector<uint8_t> work = workingImageOf(pristine, &w, &h);
        FaceInfo alone = FaceInfo();
        alone.rcWork = engine.e->m_faceInfo[0].rcWork;
        ASSERT_EQ(fitFaceRecord(packedView((const uint8_t*)work.data(), w, h), alone, engine.e->m_landmarkModel), 0);
        const int32_t* fit = alone.ptWork.pt;
        const int32_t* blended = engine.e->m_faceInfo[0].ptWork.pt;
        const int32_t nowTrack = EngineProbe(*engine.e).faceInfoTrack(0);
        const bool restarted = nowTrack != track;
        track = nowTrack;
        for (int c = 0; c < kLandmarkCoords; ++c) replay[c] = restarted ? fit[c] : (4 * replay[c] + fit[c]) / 5;
        if (restarted) {
            EXPECT_EQ(memcmp(blended, fit, sizeof alone.ptWork.pt), 0) << "a first fit is stored unblended";
        } else if (i >= kSettle) {
            auto eyesAt = [](const int32_t* pt) {
                return eyesOf([&](int k) { return cv::Point2d(pt[2 * k], pt[2 * k + 1]); });
            };
            auto eyeStep = [&](const int32_t* a, const int32_t* b) {
                const Eyes ea = eyesAt(a), eb = eyesAt(b);
                return cv::norm(ea.left - eb.left) + cv::norm(ea.right - eb.right);
            };
            eyeStepBlended += eyeStep(blended, prevBlended);
            eyeStepReplay += eyeStep(replay, prevReplay);
            for (int c = 0; c < kLandmarkCoords; ++c) {
                stepBlended += abs(blended[c] - prevBlended[c]);
                stepReplay += abs(replay[c] - prevReplay[c]);
                biasBlended += blended[c] - fit[c];
                biasReplay += replay[c] - fit[c];
            }
            ++steps;
        }
        ++compared;
        memcpy(prevBlended, blended, sizeof prevBlended);
        memcpy(prevReplay, replay, sizeof prevReplay);
    }
    ASSERT_GE(steps, kFrames - kSettle - 5) << "the face kept its track";
    const double per = (double)steps * kLandmarkCoords;
    printf("still stream, %d frames: step per coordinate %.3f px (4:1 blend %.3f), offset from the fits %.3f px "
           "(4:1 blend %.3f), eye centres %.4f px (4:1 blend %.4f)\n", steps, stepBlended / per, stepReplay / per,
           biasBlended / per, biasReplay / per, eyeStepBlended / steps / 2, eyeStepReplay / steps / 2);
    EXPECT_LE(stepBlended, stepReplay);
    EXPECT_LE(fabs(biasBlended / per), 0.5);
    EXPECT_GT(compared, 0);
}
