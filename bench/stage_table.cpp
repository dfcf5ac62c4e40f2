// The effect stages of one frame call, stage by stage, at 720p, 1080p and
// 4000 x 3000, upright (rotation 0) and sideways (rotation 90) of the same
// one-face photo, and upright of a two-face photo scaled to the same height,
// wall and CPU time, beside anchors on the same frame: a warm copy of the
// NV21 frame, one pass reading and writing every byte of a frame that is in
// no cache (the frame at DRAM speed), OpenCV's bilateral filter (d = 9) and
// guided filter (r = 8) on its luma, one thread each.  Then the effect
// stages on one core against the same on seven cores, and the preview frame
// call with its face tracked (region search, landmarks, mask and effects)
// on one core.  Faces are handed over as a face list (found once per frame
// with QRNFaceBeautyGetFacelist), so no detection is timed except in the
// preview section; every level is 80.
//
// Prints a Markdown table per section; every figure is the median of the
// repetitions (--reps N, default 15).  CPU time is the process's
// (CLOCK_PROCESS_CPUTIME_ID): every thread the engine or OpenCV wakes counts.
// "faces" is the number of faces of the face list (two at most are
// processed).  "idle" is the CPU the process burns during the 20 ms after a frame while
// the caller sleeps; "page faults" the minor faults of the effect stages of
// one frame (memory the stages take fresh from the system, 4 KiB each).
#include <android/log.h>
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>
#ifdef QRN_HAVE_XIMGPROC
#include <opencv2/ximgproc/edge_filter.hpp>
#endif

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "frame_io.h"

namespace {

const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
const int kLevel = 80;

// Milliseconds as a double, so a span under a millisecond keeps its fraction: 2 s and 500000 ns
// come back as 2000.5. The value has no meaning alone; subtract two readings of the same clock.
double nowMs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One reading of both clocks. CPU time adds up over all threads, so a span's cpu can exceed its
// wall: four threads busy for 2 ms show 2 ms wall and up to 8 ms CPU.
struct Clock {
    double wall = 0, cpu = 0;
    static Clock now() {
        Clock c;
        c.wall = nowMs(CLOCK_MONOTONIC);
        c.cpu = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        return c;
    }
};
struct Span {
    double wall = 0, cpu = 0;
};
Span since(const Clock& a) {
    const Clock b = Clock::now();
    return Span{b.wall - a.wall, b.cpu - a.cpu};
}

// Taken by value because the sort reorders it and callers keep their samples in frame order. An
// even count averages the two middle values, so 1, 2, 4, 9 gives 3; an empty vector gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---- affinity of the whole process (every thread, those that exist now;
// later ones inherit it from the thread that starts them)

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Affinity on Linux belongs to a thread, not to the process, so each entry of /proc/self/task is
// set separately. Setting the caller alone would leave pool threads that already exist on their
// old cores.
void pinProcess(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        // Without the task list only the calling thread can be moved; threads it starts afterwards
        // still inherit the set.
        sched_setaffinity(0, sizeof(set), &set);
        return;
    }
    while (dirent* e = readdir(dir)) {
        // The entries "." and ".." turn into 0, which sched_setaffinity would take as the calling
        // thread, so only positive ids pass.
        const int tid = atoi(e->d_name);
        if (tid > 0) sched_setaffinity(tid, sizeof(set), &set);
    }
    closedir(dir);
}

// ---- one frame through the stages, as the frame call runs them with a
// caller's face list in capture mode

// Lightening and smoothing run as one pass over the frame, as in the frame call.
enum { kMask, kEyes, kSlim, kRetouch, kStages };
// Indexed by the stage enum above, so both must keep the same order; the table headings come from
// here.
const char* kStageNames[kStages] = {"mask", "eyes", "slim", "lighten + smooth"};

// Everything starts at zero, and a frame without a tracked face leaves the stage spans and the
// faults that way.
struct FrameTimes {
    Span stage[kStages];
    Span prep;           // working image, face list, landmarks
    double faults = 0;   // minor page faults of the effect stages
};

// A running total for the whole process since it started; only the difference of two calls says
// anything.
double minorFaults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_minflt;
}

struct Scene {
    int w = 0, h = 0, rotation = 0, faceCount = 0;
    OwnedFrame frame;
    std::vector<uint8_t> original;
    SFaceList faces = SFaceList();
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;

    bool open(const cv::Mat& upright, int rot) {
        w = upright.cols;
        h = upright.rows;
        rotation = rot;
        frame = frameFromBgr(sidewaysFrame(upright, rot), false, rot);
        original = frame.pixels;
        if (QRNFaceBeautyInit(&handle, 1, kCascade) != 0) return false;
        engine = engineOfHandle(handle);
        if (QRNFaceBeautyGetFacelist(handle, &frame.info, &faces) != 0 || faces.count < 1) return false;
        faceCount = faces.count;
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = kLevel;
        QRNFaceBeautySetLevel(handle, &l);
        return true;
    }
    void restore() { memcpy(frame.pixels.data(), original.data(), original.size()); }

    // Rebuilds the frame call from its separate steps so that a clock can sit between them. The
    // order matters: tracking needs the detections, landmarks need the tracked faces, and the
    // effects work on the bound frame. A change here must keep the output equal to whole's, or
    // measure rejects it.
    FrameTimes staged() {
        FrameTimes t;
        FbImage img = imageFromDescriptor(&frame.info);
        CFaceBeautyEngine& e = *engine;
        Clock c = Clock::now();
        EngineProbe(e).beginFrame(&img);
        std::vector<cv::Rect> detections;
        e.faceDetectV2FromFaceList(&img, detections, &faces);
        e.updateTrackedFaces(detections);
        e.m_vecPrevFaces = e.m_vecFaces;
        // The fit gets at most kMaxTrackedFaces faces, however many the tracker holds.
        const int n = (int)std::min(e.m_vecFaces.size(), (size_t)kMaxTrackedFaces);
        if (n >= 1) EngineProbe(e).fitFaceLandmarks(&img, n, false);
        t.prep = since(c);
        if (n >= 1) {
            // Read before the stage clock starts, so the cost of getrusage is not charged to the
            // mask.
            const double faults = minorFaults();
            c = Clock::now();
            e.skinDetect(&img);
            t.stage[kMask] = since(c);
            // Falls between two timed spans: its time is in no stage, though faults it causes are
            // counted in the frame's total.
            EngineProbe(e).bindFrame(&img);
            // Listed in enum order from kEyes on, because entry k is stored under kEyes + k: entry
            // 0 goes to slot 1 (eyes), entry 2 to slot 3 (lighten + smooth). The mask is timed
            // separately above, hence kStages - 1 rounds.
            const std::function<void()> stages[] = {[&] { e.eyesLarger(); }, [&] { e.facesSlender(); },
                                                    [&] { EngineProbe(e).retouchSkin(true, true); }};
            for (int k = 0; k < kStages - 1; ++k) {
                c = Clock::now();
                stages[k]();
                t.stage[kEyes + k] = since(c);
            }
            t.faults = minorFaults() - faults;
        }
        // Runs after the last clock reading, with or without a face, and so appears in no figure.
        EngineProbe(e).freeWorkImage();
        return t;
    }
    // Times the public call from outside, so unlike the sum of the stages it also includes the
    // preparation.
    Span whole() {
        const Clock c = Clock::now();
        QRNFaceBeautyProcessWithFaces(handle, &frame.info, &faces);
        return since(c);
    }
    ~Scene() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

// A preview engine whose face is tracked: the frame call as a camera
// stream makes it, with the region search around the tracked face.
struct PreviewScene {
    OwnedFrame frame;
    std::vector<uint8_t> original;
    void* handle = nullptr;
    CFaceBeautyEngine* engine = nullptr;

    void restore() { memcpy(frame.pixels.data(), original.data(), original.size()); }
    bool waitIdle() {
        for (int i = 0; i < 200000; ++i) {
            if (engine->getWorkingStatus() == 0 && EngineProbe(*engine).pendingWorkerWakeups() == 0) return true;
            usleep(20);
        }
        return false;
    }
    bool tracked() const { return engine->m_vecFaces.size() == 1 && engine->m_trackedFaces[0].strength == 10; }
    // Frames until the face is tracked at full strength (the worker's search
    // finds it, the region searches keep it).
    bool open(const cv::Mat& upright) {
        frame = frameFromBgr(upright, false, 0);
        original = frame.pixels;
        if (QRNFaceBeautyInit(&handle, 0, kCascade) != 0) return false;
        engine = engineOfHandle(handle);
        tagFbFeaturesLevel l = tagFbFeaturesLevel();
        l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = kLevel;
        QRNFaceBeautySetLevel(handle, &l);
        for (int i = 0; i < 5000 && !EngineProbe(*engine).workerStarted(); ++i) usleep(1000);
        for (int i = 0; i < 40; ++i) {
            restore();
            QRNFaceBeautyProcess(handle, &frame.info);
            waitIdle();
        }
        return tracked();
    }
    // Medians of reps frame calls (wall, CPU); false when the face was lost.
    bool measure(int reps, Span& m) {
        std::vector<double> wall, cpu;
        for (int r = 0; r < reps; ++r) {
            restore();
            const Clock c = Clock::now();
            QRNFaceBeautyProcess(handle, &frame.info);
            const Span t = since(c);
            wall.push_back(t.wall);
            cpu.push_back(t.cpu);
        }
        m = Span{median(wall), median(cpu)};
        return tracked();
    }
    ~PreviewScene() {
        if (handle) QRNFaceBeautyUninit(&handle);
    }
};

struct Medians {
    double wall[kStages] = {}, cpu[kStages] = {};
    double sumWall = 0, sumCpu = 0, retouchWall = 0, retouchCpu = 0;
    double wholeWall = 0, wholeCpu = 0, idleCpu = 0, faults = 0;
};

// reps frames through the stages and reps through the frame call; the
// staged output is checked against the frame call's.
bool measure(Scene& s, int reps, Medians& m, std::string& error) {
    // Both paths start from the same pixels, and the frame call's result is copied out before
    // restore overwrites it. These two runs are not sampled, so they also warm up the engine.
    s.restore();
    s.whole();
    const std::vector<uint8_t> reference = s.frame.pixels;
    s.restore();
    s.staged();
    // Compares every byte; a single differing pixel means the stage times describe other work than
    // the frame call does.
    if (s.frame.pixels != reference) {
        error = "the staged frame differs from the frame call's";
        return false;
    }
    std::vector<double> wall[kStages], cpu[kStages], sumW, sumC, retW, retC, wholeW, wholeC, idle, faults;
    // Staged and whole frames alternate, so a change in machine load during the run touches both
    // sets of samples alike.
    for (int r = 0; r < reps; ++r) {
        s.restore();
        const FrameTimes t = s.staged();
        double sw = 0, sc = 0;
        for (int k = 0; k < kStages; ++k) {
            wall[k].push_back(t.stage[k].wall);
            cpu[k].push_back(t.stage[k].cpu);
            sw += t.stage[k].wall;
            sc += t.stage[k].cpu;
        }
        faults.push_back(t.faults);
        sumW.push_back(sw);
        sumC.push_back(sc);
        // The skin work as a whole: the mask is counted with the retouching that uses it, leaving
        // out eyes and slimming.
        retW.push_back(t.stage[kMask].wall + t.stage[kRetouch].wall);
        retC.push_back(t.stage[kMask].cpu + t.stage[kRetouch].cpu);
        // The caller sleeps and burns next to nothing itself, so CPU time gained here comes from
        // threads still awake after the staged frame.
        const double idleStart = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        usleep(20000);
        idle.push_back(nowMs(CLOCK_PROCESS_CPUTIME_ID) - idleStart);
        s.restore();
        const Span whole = s.whole();
        wholeW.push_back(whole.wall);
        wholeC.push_back(whole.cpu);
    }
    for (int k = 0; k < kStages; ++k) {
        m.wall[k] = median(wall[k]);
        m.cpu[k] = median(cpu[k]);
    }
    // The median of the per-frame sums, not the sum of the stage medians. For two stages with
    // frames (1, 5), (2, 1), (3, 2) the sums 6, 3, 5 give 5, while the medians add up to 2 + 2 =
    // 4.
    m.sumWall = median(sumW);
    m.sumCpu = median(sumC);
    m.retouchWall = median(retW);
    m.retouchCpu = median(retC);
    m.wholeWall = median(wholeW);
    m.wholeCpu = median(wholeC);
    m.idleCpu = median(idle);
    m.faults = median(faults);
    return true;
}

struct Anchors {
    double memcpyMs = 0, dramMs = 0, bilateralMs = 0, guidedMs = -1;
};

// Bytes that push a frame out of every cache when written: four times the
// last level's size as the system reports it, 64 MiB when it reports none.
size_t evictionBytes() {
    long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (l3 <= 0) l3 = 16L << 20;
    return (size_t)l3 * 4;
}

// One pass over the frame's bytes that reads and writes each (adding a
// value the compiler cannot see, 0), with the frame in no cache before it:
// the frame at DRAM speed, the floor of any stage that must touch it.
double dramPassMs(std::vector<uint8_t>& frame, std::vector<uint8_t>& evict, int reps) {
    volatile uint8_t addend = 0;
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        for (size_t i = 0; i < evict.size(); i += 64) evict[i] = (uint8_t)(evict[i] + 1);
        const uint8_t a = addend;
        uint8_t* p = frame.data();
        const size_t n = frame.size();
        const double t0 = nowMs(CLOCK_MONOTONIC);
        for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)(p[i] + a);
        times.push_back(nowMs(CLOCK_MONOTONIC) - t0);
    }
    return median(times);
}

Anchors measureAnchors(const Scene& s, int reps) {
    Anchors a;
    const int before = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<uint8_t> dst(s.original.size());
    std::vector<double> copy, bil, gui;
    for (int r = 0; r < 3; ++r) memcpy(dst.data(), s.original.data(), dst.size());
    for (int r = 0; r < reps; ++r) {
        const double t0 = nowMs(CLOCK_MONOTONIC);
        memcpy(dst.data(), s.original.data(), dst.size());
        copy.push_back(nowMs(CLOCK_MONOTONIC) - t0);
    }
    {
        std::vector<uint8_t> evict(evictionBytes(), 1);
        a.dramMs = dramPassMs(dst, evict, reps);
    }
    const cv::Mat luma(s.h, s.w, CV_8UC1, (void*)s.original.data());
    cv::Mat out;
    const int slowReps = std::max(3, reps / 3);
    for (int r = 0; r < slowReps; ++r) {
        const double t0 = nowMs(CLOCK_MONOTONIC);
        cv::bilateralFilter(luma, out, 9, 30.0, 9.0);
        bil.push_back(nowMs(CLOCK_MONOTONIC) - t0);
    }
#ifdef QRN_HAVE_XIMGPROC
    for (int r = 0; r < slowReps; ++r) {
        const double t0 = nowMs(CLOCK_MONOTONIC);
        cv::ximgproc::guidedFilter(luma, luma, out, 8, 400.0);
        gui.push_back(nowMs(CLOCK_MONOTONIC) - t0);
    }
#endif
    cv::setNumThreads(before);
    a.memcpyMs = median(copy);
    a.bilateralMs = median(bil);
    if (!gui.empty()) a.guidedMs = median(gui);
    return a;
}

std::string cpuList(const std::vector<int>& cpus) {
    std::string s;
    for (size_t i = 0; i < cpus.size(); ++i) s += (i ? "," : "") + std::to_string(cpus[i]);
    return s;
}

std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "unknown";
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f %.1f %.1f", l[0], l[1], l[2]);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 15;
    int onlyWidth = 0;  // --width W: only the frame size of that width
    bool compareOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            reps = std::max(1, atoi(argv[++i]));
        } else if (strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
            onlyWidth = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--cores-only") == 0) {
            compareOnly = true;
        } else {
            fprintf(stderr, "usage: %s [--reps N] [--width 1280|1920|4000] [--cores-only]\n", argv[0]);
            return 2;
        }
    }
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    const char* env = getenv("QRN_TESTDATA");
    const std::string dataDir = env ? env : QRN_TESTDATA_DIR;
    cv::Mat photo, twoFaces;
    std::string error;
    if (!loadPhoto(dataDir + "/faces/misc/obama-1080p.jpg", photo, error) ||
        !loadPhoto(dataDir + "/faces/misc/two_people.jpg", twoFaces, error)) {
        printf("stage table skipped: test data missing (%s)\n", error.c_str());
        return 0;
    }

    const std::vector<int> all = allowedCpus();
    std::vector<int> seven(all.end() - std::min<size_t>(7, all.size()), all.end());
    const std::vector<int> one(seven.begin(), seven.begin() + 1);
    printf("# Effect stages, faces given, levels %d, medians of %d repetitions\n\n", kLevel, reps);
    printf("photos obama-1080p.jpg (1 face) and two_people.jpg (2 faces, scaled to the same height, its aspect"
           " kept) scaled; cpus %s (of %zu allowed); load average before: %s; %ld cores online\n\n",
           cpuList(seven).c_str(), all.size(), loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));

    std::vector<cv::Size> sizes;
    for (const cv::Size& size : {cv::Size(1280, 720), cv::Size(1920, 1080), cv::Size(4000, 3000)})
        if (onlyWidth == 0 || size.width == onlyWidth) sizes.push_back(size);
    struct Row {
        cv::Size size;
        int rotation;
        int faces;
        bool twoFacePhoto;
        Medians m;
        Anchors a;
    };
    std::vector<Row> rows;
    pinProcess(seven);
    for (const cv::Size& size : sizes) {
        if (compareOnly) break;
        cv::Mat upright;
        cv::resize(photo, upright, size, 0, 0, cv::INTER_LINEAR);
        // The two-face photo at the same height, its width even.
        const int twoWidth = (int)lround(size.height * (double)twoFaces.cols / twoFaces.rows / 2) * 2;
        cv::Mat two;
        cv::resize(twoFaces, two, cv::Size(twoWidth, size.height), 0, 0, cv::INTER_LINEAR);
        for (int k = 0; k < 3; ++k) {
            const bool second = k == 2;
            const int rot = k == 1 ? 90 : 0;
            const cv::Mat& picture = second ? two : upright;
            Scene s;
            if (!s.open(picture, rot)) {
                printf("%dx%d rotation %d: no face found, skipped\n", picture.cols, picture.rows, rot);
                continue;
            }
            Row r{picture.size(), rot, s.faceCount, second, Medians(), Anchors()};
            if (!measure(s, reps, r.m, error)) {
                printf("%dx%d rotation %d: %s\n", picture.cols, picture.rows, rot, error.c_str());
                return 1;
            }
            if (rot == 0 && !second) r.a = measureAnchors(s, reps);
            rows.push_back(r);
        }
    }

    printf("## Stages on %zu cores (ms, wall / CPU)\n\n", seven.size());
    printf("| frame | rot | faces |");
    for (const char* n : kStageNames) printf(" %s |", n);
    printf(" effects sum | mask+smooth+lighten | frame call | idle CPU after | page faults |\n|---|---|---|");
    for (int k = 0; k < kStages + 5; ++k) printf("---|");
    printf("\n");
    for (const Row& r : rows) {
        printf("| %dx%d | %d | %d |", r.size.width, r.size.height, r.rotation, r.faces);
        for (int k = 0; k < kStages; ++k) printf(" %.2f / %.2f |", r.m.wall[k], r.m.cpu[k]);
        printf(" %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.2f | %.0f |\n", r.m.sumWall, r.m.sumCpu, r.m.retouchWall,
               r.m.retouchCpu, r.m.wholeWall, r.m.wholeCpu, r.m.idleCpu, r.m.faults);
    }

    printf("\n## Anchors (one thread, ms) and ratios\n\n");
    printf("| frame | NV21 memcpy (warm) | NV21 read + write (DRAM) | bilateralFilter d=9 | guidedFilter r=8 |"
           " effects / memcpy | effects / DRAM pass | bilateral / effects | slim rot90 / rot0 |"
           " frame call rot90 / rot0 |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.rotation != 0 || r.twoFacePhoto) continue;
        const Row* side = (i + 1 < rows.size() && rows[i + 1].rotation == 90) ? &rows[i + 1] : nullptr;
        char guided[32] = "n/a";
        if (r.a.guidedMs >= 0) snprintf(guided, sizeof guided, "%.2f", r.a.guidedMs);
        printf("| %dx%d | %.3f | %.3f | %.2f | %s | %.1fx | %.1fx | %.1fx |", r.size.width, r.size.height,
               r.a.memcpyMs, r.a.dramMs, r.a.bilateralMs, guided, r.m.sumWall / r.a.memcpyMs,
               r.m.sumWall / r.a.dramMs, r.a.bilateralMs / r.m.sumWall);
        if (side)
            printf(" %.2f | %.2f |\n", side->m.wall[kSlim] / r.m.wall[kSlim], side->m.wholeWall / r.m.wholeWall);
        else
            printf(" n/a | n/a |\n");
    }

    printf("\n## Effect stages on 1 core against %zu cores (rotation 0, ms)\n\n", seven.size());
    printf("| frame | wall, 1 core | CPU, 1 core | wall, %zu cores | CPU, %zu cores | CPU %zu / 1 |"
           " CPU per stage, 1 core -> %zu cores (mask, eyes, slim, lighten + smooth) |\n|---|---|---|---|---|---|---|\n",
           seven.size(), seven.size(), seven.size(), seven.size());
    for (const cv::Size& size : sizes) {
        cv::Mat upright;
        cv::resize(photo, upright, size, 0, 0, cv::INTER_LINEAR);
        Medians m1, m7;
        {
            pinProcess(one);
            Scene s;
            if (!s.open(upright, 0) || !measure(s, reps, m1, error)) continue;
        }
        {
            pinProcess(seven);
            Scene s;
            if (!s.open(upright, 0) || !measure(s, reps, m7, error)) continue;
        }
        printf("| %dx%d | %.2f | %.2f | %.2f | %.2f | %.2fx |", size.width, size.height, m1.sumWall, m1.sumCpu,
               m7.sumWall, m7.sumCpu, m7.sumCpu / m1.sumCpu);
        for (int k = 0; k < kStages; ++k) printf("%s %.2f -> %.2f", k ? "," : "", m1.cpu[k], m7.cpu[k]);
        printf(" |\n");
    }

    printf("\n## Preview frame call, face tracked, 1 core (ms, wall / CPU)\n\n");
    printf("The frame call of a preview engine whose face its worker found and its region searches keep: region"
           " search, landmarks (blended with the previous frame's), mask and every effect.\n\n");
    printf("| frame | frame call |\n|---|---|\n");
    pinProcess(one);
    for (const cv::Size& size : sizes) {
        cv::Mat upright;
        cv::resize(photo, upright, size, 0, 0, cv::INTER_LINEAR);
        PreviewScene p;
        Span m;
        if (!p.open(upright)) {
            printf("| %dx%d | the face was not tracked |\n", size.width, size.height);
            continue;
        }
        if (!p.measure(reps, m)) {
            printf("| %dx%d | the face was lost |\n", size.width, size.height);
            continue;
        }
        printf("| %dx%d | %.2f / %.2f |\n", size.width, size.height, m.wall, m.cpu);
    }
    printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
