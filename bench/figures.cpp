// The README's figures in one run, through the public interface only: what a
// frame costs (preview with a tracked face, capture with the engine's own
// search, a frame with the camera's faces) at 1280 x 720, 1920 x 1080 and
// 4000 x 3000, QRNFaceBeautyInit, the resident memory of one and of eight
// engines, and the size of the library.  Prints one Markdown table and the
// machine it ran on.  `make figures` writes it to docs/figures.md and copies
// it into README.md.
//
//   qrn_figures [--reps N] [--library FILE] [--strip TOOL]
//               [--library-arm64 FILE] [--strip-arm64 TOOL] [--command TEXT]
//               [--commit TEXT]
//
// The frames are obama-1080p.jpg of the test data scaled to each size, NV21,
// rotation 0, one face, all four levels 100.  Every frame figure is the
// median of --reps calls (default 21) of wall time; the frame is put back
// before each call (not timed).  Preview engines are fed as a camera feeds
// them, one frame every 33 ms; capture calls follow one another.
#include <android/log.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "frame_io.h"
#include "qrn_facebeauty.h"

namespace {

const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
const int kFramePeriodMs = 33;  // a 30 frames per second camera
const int kWarmUpFrames = 40;   // a tracked face reaches full strength within them
const int kMaxWarmUpFrames = 120;

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void sleepUntil(double ms) {
    const double left = ms - nowMs();
    if (left > 0) usleep((useconds_t)(left * 1000));
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void setAllLevels(void* handle) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = l.u32LightenLevel = l.u32SlendLevel = l.u32EnlargeEyeLevel = 100;
    QRNFaceBeautySetLevel(handle, &l);
}

// A frame of one size and the picture it holds before any effect.
struct Scene {
    OwnedFrame frame;
    std::vector<uint8_t> original;
    SFaceList faces = SFaceList();  // the faces a capture engine finds in it

    void restore() { std::copy(original.begin(), original.end(), frame.pixels.begin()); }
    bool changed() const { return frame.pixels != original; }
};

Scene makeScene(const cv::Mat& photo, cv::Size size) {
    cv::Mat scaled;
    cv::resize(photo, scaled, size, 0, 0, cv::INTER_LINEAR);
    Scene s;
    s.frame = frameFromBgr(scaled, false, 0);
    s.original = s.frame.pixels;
    void* h = nullptr;
    if (QRNFaceBeautyInit(&h, 1, kCascade) == 0) {
        QRNFaceBeautyGetFacelist(h, &s.frame.info, &s.faces);
        QRNFaceBeautyUninit(&h);
    }
    return s;
}

enum class Kind { kPreview, kCapture, kCameraFaces };

int call(void* h, Scene& s, Kind kind) {
    if (kind == Kind::kCameraFaces) return QRNFaceBeautyProcessWithFaces(h, &s.frame.info, &s.faces);
    return QRNFaceBeautyProcess(h, &s.frame.info);
}

// The median wall time of one kind of frame call; -1 when the engine did not
// start or the face was not processed.
double frameCost(Scene& s, Kind kind, int reps) {
    if (kind == Kind::kCameraFaces && s.faces.count < 1) return -1;
    void* h = nullptr;
    if (QRNFaceBeautyInit(&h, kind == Kind::kCapture ? 1 : 0, kCascade) != 0) return -1;
    setAllLevels(h);
    const bool paced = kind != Kind::kCapture;
    double next = nowMs();
    // Preview: the worker finds the face, the frames track it and the
    // effects fade in, until two outputs in a row are the same (at most
    // kMaxWarmUpFrames); capture: the first calls warm the caches.
    std::vector<uint8_t> last;
    for (int i = 0; i < (paced ? kMaxWarmUpFrames : 3); ++i) {
        if (paced) sleepUntil(next += kFramePeriodMs);
        s.restore();
        call(h, s, kind);
        if (paced && i + 1 >= kWarmUpFrames && s.changed() && s.frame.pixels == last) break;
        if (paced) last = s.frame.pixels;
    }
    bool processed = s.changed();
    std::vector<double> ms;
    for (int i = 0; i < reps && processed; ++i) {
        if (paced) sleepUntil(next += kFramePeriodMs);
        s.restore();
        const double t0 = nowMs();
        const int r = call(h, s, kind);
        ms.push_back(nowMs() - t0);
        processed = r == 0 && s.changed();
    }
    QRNFaceBeautyUninit(&h);
    return processed ? median(ms) : -1;
}

double initCost(int mode, int reps) {
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        void* h = nullptr;
        const double t0 = nowMs();
        if (QRNFaceBeautyInit(&h, mode, kCascade) != 0) return -1;
        ms.push_back(nowMs() - t0);
        QRNFaceBeautyUninit(&h);
    }
    return median(ms);
}

double residentMiB() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kib = 0;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atof(line + 6);
    }
    fclose(f);
    return kib / 1024.0;
}

// Resident memory after one engine and after eight (preview and capture in
// turn, the first a preview engine), each having processed the 1080p frame
// with every effect (a preview engine until its face is tracked).  Runs in a
// child process started before anything else, so that nothing of the other
// measurements counts.  -1: could not measure.
struct Memory {
    double one = -1, eight = -1;
};

Memory measureMemory(const cv::Mat& photo) {
    Scene s = makeScene(photo, cv::Size(1920, 1080));
    const double before = residentMiB();
    Memory m;
    std::vector<void*> engines;
    for (int i = 0; i < 8; ++i) {
        void* h = nullptr;
        if (QRNFaceBeautyInit(&h, i % 2 == 0 ? 0 : 1, kCascade) != 0) break;
        setAllLevels(h);
        engines.push_back(h);
        double next = nowMs();
        const int frames = i % 2 == 0 ? kWarmUpFrames : 1;
        for (int f = 0; f < frames; ++f) {
            if (frames > 1) sleepUntil(next += kFramePeriodMs);
            s.restore();
            QRNFaceBeautyProcess(h, &s.frame.info);
        }
        if (!s.changed()) break;
        if (i == 0) m.one = residentMiB() - before;
        if (i == 7) m.eight = residentMiB() - before;
    }
    for (void*& h : engines) QRNFaceBeautyUninit(&h);
    return m;
}

Memory memoryInChild(const std::string& photoPath) {
    int fds[2];
    Memory m;
    if (pipe(fds) != 0) return m;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        cv::Mat photo;
        std::string error;
        Memory c;
        if (loadPhoto(photoPath, photo, error)) c = measureMemory(photo);
        const ssize_t n = write(fds[1], &c, sizeof c);
        _exit(n == (ssize_t)sizeof c ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &m, sizeof m) != (ssize_t)sizeof m) m = Memory();
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return m;
}

// The size of a stripped copy of a library, or -1.
long strippedBytes(const std::string& library, const std::string& strip) {
    struct stat st;
    if (library.empty() || stat(library.c_str(), &st) != 0) return -1;
    char tmp[] = "/tmp/qrn_figures_XXXXXX";
    const int fd = mkstemp(tmp);
    if (fd < 0) return -1;
    close(fd);
    const std::string cmd = strip + " --strip-all -o '" + tmp + "' '" + library + "' 2>/dev/null";
    long bytes = -1;
    if (system(cmd.c_str()) == 0 && stat(tmp, &st) == 0) bytes = (long)st.st_size;
    unlink(tmp);
    return bytes;
}

long fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

std::string ms(double v) {
    if (v < 0) return "n/a";
    char b[32];
    snprintf(b, sizeof b, v < 100 ? "%.1f" : "%.0f", v);
    return b;
}

std::string mib(double v) {
    if (v < 0) return "n/a";
    char b[32];
    snprintf(b, sizeof b, "%.1f MiB", v);
    return b;
}

std::string bytes(long v) {
    if (v < 0) return "n/a";
    std::string s = std::to_string(v);
    for (int i = (int)s.size() - 3; i > 0; i -= 3) s.insert((size_t)i, ",");
    return s;
}

std::string cpuModel() {
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (f == nullptr) return "unknown processor";
    char line[512];
    std::string model = "unknown processor";
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "model name", 10) == 0) {
            const char* colon = strchr(line, ':');
            if (colon != nullptr) {
                model = colon + 2;
                model.erase(model.find_last_not_of("\n ") + 1);
            }
            break;
        }
    }
    fclose(f);
    return model;
}

std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "unknown";
    char b[64];
    snprintf(b, sizeof b, "%.1f %.1f %.1f", l[0], l[1], l[2]);
    return b;
}

int allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 21;
    std::string library = QRN_LIBRARY_FILE, strip = "strip", libraryArm64, stripArm64 = "aarch64-linux-gnu-strip";
    std::string command = "make figures", commit;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--reps" && value) {
            reps = std::max(1, atoi(argv[++i]));
        } else if (a == "--library" && value) {
            library = argv[++i];
        } else if (a == "--strip" && value) {
            strip = argv[++i];
        } else if (a == "--library-arm64" && value) {
            libraryArm64 = argv[++i];
        } else if (a == "--strip-arm64" && value) {
            stripArm64 = argv[++i];
        } else if (a == "--command" && value) {
            command = argv[++i];
        } else if (a == "--commit" && value) {
            commit = argv[++i];
        } else {
            fprintf(stderr,
                    "usage: %s [--reps N] [--library FILE] [--strip TOOL] [--library-arm64 FILE] "
                    "[--strip-arm64 TOOL] [--command TEXT] [--commit TEXT]\n",
                    argv[0]);
            return 2;
        }
    }
    const std::string loadBefore = loadAverage();
    const char* env = getenv("QRN_TESTDATA");
    const std::string photoPath = std::string(env ? env : QRN_TESTDATA_DIR) + "/faces/misc/obama-1080p.jpg";
    // Before this process starts any thread or touches OpenCV.
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    const Memory memory = memoryInChild(photoPath);

    cv::Mat photo;
    std::string error;
    if (!loadPhoto(photoPath, photo, error)) {
        fprintf(stderr, "qrn_figures: test data missing (%s); set QRN_TESTDATA\n", error.c_str());
        return 1;
    }
    const double initPreview = initCost(0, 5), initCapture = initCost(1, 5);
    const cv::Size sizes[3] = {cv::Size(1280, 720), cv::Size(1920, 1080), cv::Size(4000, 3000)};
    double cost[3][3];
    for (int k = 0; k < 3; ++k) {
        Scene s = makeScene(photo, sizes[k]);
        cost[0][k] = frameCost(s, Kind::kPreview, reps);
        cost[1][k] = frameCost(s, Kind::kCapture, reps);
        cost[2][k] = frameCost(s, Kind::kCameraFaces, reps);
    }
    const long x86 = strippedBytes(library, strip);
    const long arm64 = strippedBytes(libraryArm64, stripArm64);
    const long model = fileBytes(std::string(QRN_LANDMARK_DATA_DIR) + "/landmark_model.zbin") +
                       fileBytes(std::string(QRN_LANDMARK_DATA_DIR) + "/landmark_thresholds.bin");

    time_t now = time(nullptr);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d", gmtime(&now));
    const char* kinds[3] = {"preview frame, face tracked (`QRNFaceBeautyProcess`)",
                            "capture frame, the engine's own search (`QRNFaceBeautyProcess`)",
                            "frame with the camera's faces, no search (`QRNFaceBeautyProcessWithFaces`, preview)"};
    printf("| figure | 1280 x 720 | 1920 x 1080 | 4000 x 3000 |\n|---|---|---|---|\n");
    for (int r = 0; r < 3; ++r)
        printf("| %s | %s ms | %s ms | %s ms |\n", kinds[r], ms(cost[r][0]).c_str(), ms(cost[r][1]).c_str(),
               ms(cost[r][2]).c_str());
    printf("| `QRNFaceBeautyInit`, preview / capture | %s / %s ms | | |\n", ms(initPreview).c_str(),
           ms(initCapture).c_str());
    printf("| resident memory, 1 engine / 8 engines | %s / %s | | |\n", mib(memory.one).c_str(),
           mib(memory.eight).c_str());
    printf("| `libqrnfacebeauty.so` stripped, x86-64 / arm64 (bytes) | %s / %s | | |\n", bytes(x86).c_str(),
           arm64 < 0 ? "not built" : bytes(arm64).c_str());
    printf("\n");
    printf("Medians of %d calls (wall time), one face (`obama-1080p.jpg` of the test data scaled to each size),\n"
           "NV21, rotation 0, all four levels 100; preview engines fed one frame every %d ms after at least %d\n"
           "frames that let the face be found and the effects fade in; `QRNFaceBeautyInit` the median of 5 with no\n"
           "other engine alive. Memory: resident growth of a fresh process, each engine having processed 1080p\n"
           "frames (the eight alternate preview and capture). The library holds the landmark model\n"
           "(%s bytes).\n\n",
           reps, kFramePeriodMs, kWarmUpFrames, bytes(model).c_str());
    printf("Run %s%s%s: `%s`\non %s, %ld cores online, %d of them allowed to the run, load average %s at the start.\n",
           date, commit.empty() ? "" : " at commit ", commit.c_str(), command.c_str(), cpuModel().c_str(),
           sysconf(_SC_NPROCESSORS_ONLN), allowedCpus(), loadBefore.c_str());
    return 0;
}
