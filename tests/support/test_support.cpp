/*
 * Gives the engine tests their log capture, photos, synthetic frames and engine handles. A logger
 * installed while static objects are constructed drops the log lines unless a LogCapture has put a
 * list in g_lines; the mutex guards that pointer and the list, since the engine's worker logs on
 * its own thread. Images from patternFrame and bufferImage point into pixel vectors, which must
 * outlive them and keep their size.
 */
#include "support/test_support.h"

#include <android/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"

namespace {

std::mutex g_logMutex;
std::vector<std::string>* g_lines = nullptr;

void captureLogger(const struct __android_logger_data*, const char* message) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_lines) g_lines->push_back(message);
}

// Keeps engine lines out of the test output unless a test captures them.
struct QuietLog {
    QuietLog() {
        __android_log_set_logger(captureLogger);
        // The worker's lines are at debug priority.
        __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    }
} g_quietLog;

}  // namespace

void installCaptureLogger() { __android_log_set_logger(captureLogger); }

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_lines = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    delete g_lines;
    g_lines = nullptr;
}

// Returns a copy, so a caller can walk it while other threads go on logging.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_lines ? *g_lines : std::vector<std::string>();
}

int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines()) n += l.find(text) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_lines) g_lines->clear();
}

std::string defaultCascade() { return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml"; }

std::string testdataDir() {
    const char* env = getenv("QRN_TESTDATA");
    return env ? env : QRN_TESTDATA_DIR;
}

bool haveTestdata() {
    struct stat st;
    return stat((testdataDir() + "/faces/misc").c_str(), &st) == 0;
}

std::string testPhoto(const std::string& relative) { return testdataDir() + "/" + relative; }

// A failed load is recorded without ending the test, so callers still get bgr back and must check
// it before use.
cv::Mat loadTestPhoto(const std::string& relative) {
    cv::Mat bgr;
    std::string error;
    EXPECT_TRUE(loadPhoto(testPhoto(relative), bgr, error)) << error;
    return bgr;
}

// Luma takes pitch * height bytes and the interleaved chroma half as many; the pattern also covers
// the bytes between width and pitch. Luma lies in 16 to 215, chroma in 100 to 149: luma pixel (10,
// 4) is 16 + 50 = 66.
OwnedFrame patternFrame(int width, int height, int format, int rotation, int pitch) {
    if (pitch == 0) pitch = width;
    OwnedFrame f;
    f.pixels.resize((size_t)pitch * height * 3 / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < pitch; ++x) f.pixels[(size_t)y * pitch + x] = (uint8_t)(16 + (x * 3 + y * 5) % 200);
    for (size_t i = (size_t)pitch * height; i < f.pixels.size(); ++i) f.pixels[i] = (uint8_t)(100 + i % 50);
    f.info = _tag_utils_IMAGEINFO();
    f.info.u32PixelFormat = format;
    f.info.u32Width = width;
    f.info.u32Height = height;
    f.info.pu8Plane[0] = f.pixels.data();
    f.info.pu8Plane[1] = f.pixels.data() + (size_t)pitch * height;
    f.info.u32Pitch[0] = pitch;
    f.info.u32Pitch[1] = pitch;
    f.info.u32Rotation = rotation;
    return f;
}

FbImage bufferImage(std::vector<uint8_t>& pixels, int w, int h) {
    FbImage img = FbImage();
    img.width = w;
    img.height = h;
    img.pitch[0] = w;
    img.plane[0] = pixels.data();
    return img;
}

// On false only the photo has been set; face and crops keep what they held.
bool faceCutCrops(void* handle, FaceCutCrops* out) {
    out->photo = loadTestPhoto("faces/misc/astronaut.png");
    SFaceList found = SFaceList();
    OwnedFrame whole = frameFromBgr(out->photo, false, 0);
    if (QRNFaceBeautyGetFacelist(handle, &whole.info, &found) != 0 || found.count != 1) return false;
    const SFaceRect f = found.faces[0];
    out->face = f;
    const cv::Mat& photo = out->photo;
    // Each cut runs through the face's middle: a face at x 200, 100 wide, in a photo 512 wide
    // gives a first crop from x 250, 262 wide, and a third one 250 wide.
    const cv::Rect cuts[] = {
        cv::Rect(f.x + f.width / 2, 0, photo.cols - f.x - f.width / 2, photo.rows),
        cv::Rect(0, f.y + f.height / 2, photo.cols, photo.rows - f.y - f.height / 2),
        cv::Rect(0, 0, f.x + f.width / 2, photo.rows),
        cv::Rect(0, 0, photo.cols, f.y + f.height / 2),
    };
    out->crops.clear();
    for (const cv::Rect& c : cuts) {
        // Rounding the size down keeps the crop inside the photo and suits 4:2:0 chroma, which has
        // one sample for 2 x 2 pixels.
        const cv::Rect even(c.x, c.y, c.width & ~1, c.height & ~1);
        out->crops.push_back(FaceCut{even, photo(even).clone()});
    }
    return true;
}

_tag_utils_IMAGEINFO greyMaskInfo(uint8_t* pixels, int w, int h) {
    _tag_utils_IMAGEINFO info = _tag_utils_IMAGEINFO();
    info.u32Width = w;
    info.u32Height = h;
    info.u32Pitch[0] = w;
    info.pu8Plane[0] = pixels;
    return info;
}

EngineHandle::EngineHandle(int mode, const std::string& cascade) {
    if (QRNFaceBeautyInit(&handle, mode, cascade.c_str()) != 0) {
        // A null handle makes ok() false and keeps the destructor from calling Uninit.
        handle = nullptr;
        return;
    }
    // The worker logs its start on its own thread: wait for it, so that no
    // test's log capture catches that line by chance.
    CFaceBeautyEngine* e = engineOfHandle(handle);
    // Gives up after 5000 sleeps of 1 ms, about 5 s, without a failure: ok() stays true even if
    // the worker has not started.
    for (int i = 0; i < 5000 && !EngineProbe(*e).workerStarted(); ++i) usleep(1000);
}

EngineHandle::~EngineHandle() {
    if (handle) QRNFaceBeautyUninit(&handle);
}
