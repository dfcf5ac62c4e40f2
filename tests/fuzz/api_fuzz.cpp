// Fuzz target: the input becomes a sequence of calls on one or two engines
// through the exported functions.  Frames are noise or a real photo mixed
// with noise (so faces are found and every stage runs); every plane lies in
// a buffer of exactly the size its descriptor claims.  Built for libFuzzer
// with clang, or as a replay binary of a corpus (api_fuzz_main.cpp).
#include <android/log.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/image_descriptor.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "frame_io.h"
#include "fuzz_input.h"
#include "landmark/landmark_model.h"
#include "qrn_facebeauty.h"

namespace {

const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
constexpr int kMaxCalls = 10;
constexpr size_t kMaxFrameBytes = (size_t)24 << 20;  // one frame's planes at most

using Reader = FuzzReader;

// An engine log line that reports a caught exception, at the interface or in
// a preview worker's search, is a finding: the fault is to be mended where it
// is thrown, not where it is caught.  QRN_FUZZ_LOG=1 prints the engine's lines.
void fuzzLogger(const struct __android_logger_data*, const char* message) {
    static const bool print = getenv("QRN_FUZZ_LOG") != nullptr;
    if (print) fprintf(stderr, "%s\n", message);
    if (strstr(message, " exception: ") != nullptr || strstr(message, " search failed, no face: ") != nullptr) {
        fprintf(stderr, "engine caught an exception: %s\n", message);
        abort();
    }
}

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz check failed: %s\n", what);
        abort();
    }
}

// Photos of the test data, upright, BGR with even sides; none when absent.
struct Photos {
    std::vector<cv::Mat> upright;
    Photos() {
        const char* env = getenv("QRN_TESTDATA");
        const std::string dir = env ? env : QRN_TESTDATA_DIR;
        for (const char* name : {"faces/misc/obama-480p.jpg", "faces/misc/two_people.jpg", "faces/misc/astronaut.png"}) {
            cv::Mat bgr;
            std::string error;
            if (loadPhoto(dir + "/" + name, bgr, error)) upright.push_back(bgr);
        }
    }
};

struct Frame {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    _tag_utils_IMAGEINFO info;
    // A frame the engine would accept but whose planes are too large for a
    // fuzz input: not handed to the engine (its planes could not have the
    // size the descriptor claims).
    bool skip = false;
};

const int kRotations[4] = {0, 90, 180, 270};

// Frame sizes at and beyond the limits.
const int kEdgeSizes[][2] = {{16, 16}, {32766, 16}, {16, 32766}, {16, 128}, {16, 130}, {18, 16}, {32766, 64},
                             {64, 32766}, {14, 16}, {16, 0}, {0, 0}, {32768, 16}, {17, 17}, {2, 2}};

void fillNoise(std::vector<uint8_t>& v, uint32_t& seed, int lo, int span) {
    for (uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = (uint8_t)(lo + (int)((seed >> 16) % (uint32_t)span));
    }
}

// The photo, turned so that the frame's rotation makes it upright, scaled
// to w x h and laid into the planes with their pitch.
void fillPhoto(Frame& f, const cv::Mat& upright, int w, int h, int pitch, int chromaPitch, int rotation, bool nv12) {
    cv::Mat sideways = sidewaysFrame(upright, rotation), scaled;
    cv::resize(sideways, scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    OwnedFrame of = frameFromBgr(scaled, nv12, rotation);
    for (int y = 0; y < h; ++y) memcpy(&f.luma[(size_t)y * pitch], of.info.pu8Plane[0] + (size_t)y * w, (size_t)w);
    for (int y = 0; y < h / 2; ++y)
        memcpy(&f.chroma[(size_t)y * chromaPitch], of.info.pu8Plane[1] + (size_t)y * w, (size_t)w);
}

// Chroma pitch: 0 (the same as pitch 0), pitch 0 itself, or another value,
// smaller or larger; the chroma buffer is sized from it.
int readChromaPitch(Reader& in, int pitch0, int w) {
    const uint8_t mode = in.u8();
    switch (mode % 8) {
        case 0:
        case 1: return 0;
        case 2:
        case 3: return pitch0;
        case 4: return (int)((uint32_t)pitch0 + 2u * (1 + (mode >> 3) % 16));
        case 5: return std::max(w, 0);  // packed chroma under padded luma
        case 6: return (int)((uint32_t)std::max(w, 2) - 2u * (1 + (mode >> 3) % 4));  // rows shorter than the frame
        default: return mode < 248 ? (int)((uint32_t)pitch0 + 1u) : in.i32();
    }
}

Frame readFrame(Reader& in, const Photos& photos) {
    Frame f;
    f.info = _tag_utils_IMAGEINFO();
    const uint8_t fmt = in.u8();
    f.info.u32PixelFormat = fmt < 240 ? fmt % 3 : (int8_t)in.u8();
    const uint8_t sizeMode = in.u8();
    int w, h;
    if (sizeMode < 176) {
        // Most frames are small (up to 160 x 120), so an input costs little.
        w = 16 + 2 * (in.u16() % 73);
        h = 16 + 2 * (in.u16() % 53);
    } else if (sizeMode < 200) {
        w = 16 + 2 * (in.u16() % 480);
        h = 16 + 2 * (in.u16() % 360);
    } else if (sizeMode < 240) {
        const int* e = kEdgeSizes[(sizeMode - 200) % (sizeof(kEdgeSizes) / sizeof(kEdgeSizes[0]))];
        w = e[0];
        h = e[1];
    } else {
        w = in.i32();
        h = in.i32();
    }
    const uint8_t pitchMode = in.u8();
    // Pitches past the width wrap as the descriptor's uint32 fields would
    // (a width near INT_MAX plus padding must not overflow an int).
    int pitch;
    if (pitchMode < 200) {
        pitch = (int)((uint32_t)w + 2u * (pitchMode % 8));
    } else if (pitchMode < 230) {
        pitch = (int)((uint32_t)w + 1u);
    } else if (pitchMode < 245) {
        pitch = (int)((uint32_t)w + 2048u);
    } else {
        pitch = in.i32();
    }
    const int pitch1 = readChromaPitch(in, pitch, w);
    const uint8_t rotMode = in.u8();
    const int rotation = rotMode < 240 ? kRotations[rotMode % 4] : in.i32();
    const uint8_t content = in.u8();
    const int noise = in.u8();
    uint32_t seed = in.u32();

    f.info.u32Width = w;
    f.info.u32Height = h;
    f.info.u32Pitch[0] = pitch;
    f.info.u32Pitch[1] = pitch1;
    f.info.u32Rotation = rotation;
    // Each plane in a buffer of exactly its own pitch times its rows (luma
    // pitch x height, chroma pitch 1 x height / 2, pitch 1 = 0 meaning pitch
    // 0); sizes nobody can allocate get a token buffer (the engine must
    // refuse them).
    const int chromaPitch = pitch1 == 0 ? pitch : pitch1;
    const bool plausible = h > 0 && pitch > 0 && chromaPitch > 0 && h <= 32767 && pitch <= 32767 &&
                           chromaPitch <= 32767 &&
                           (size_t)pitch * (size_t)h + (size_t)chromaPitch * (size_t)(h / 2) <= kMaxFrameBytes;
    if (!plausible) {
        f.info.pu8Plane[0] = f.info.pu8Plane[1] = reinterpret_cast<uint8_t*>(&f);  // for the check only
        f.skip = frameRejection(&f.info) == nullptr;
    }
    f.luma.resize(plausible ? (size_t)pitch * h : 64);
    f.chroma.resize(plausible ? (size_t)chromaPitch * (h / 2) : 32);
    f.luma.shrink_to_fit();
    f.chroma.shrink_to_fit();
    fillNoise(f.luma, seed, 0, 256);
    fillNoise(f.chroma, seed, 96, 64);
    const bool photoFits = plausible && w >= 16 && h >= 16 && w <= pitch && w <= chromaPitch && !(w & 1) &&
                           !(h & 1) && (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
    if ((content & 1) && photoFits && !photos.upright.empty()) {
        fillPhoto(f, photos.upright[(content >> 1) % photos.upright.size()], w, h, pitch, chromaPitch, rotation,
                  f.info.u32PixelFormat == QRN_FORMAT_NV12);
        // Mixed with noise of a chosen amplitude.
        const int amp = noise % 48;
        if (amp > 0) {
            for (uint8_t& b : f.luma) {
                seed = seed * 1664525u + 1013904223u;
                int v = b + (int)((seed >> 16) % (uint32_t)(2 * amp + 1)) - amp;
                b = (uint8_t)std::clamp(v, 0, 255);
            }
        }
    }
    f.info.pu8Plane[0] = (content & 0xF0) == 0xF0 ? nullptr : f.luma.data();
    f.info.pu8Plane[1] = (content & 0xF0) == 0xE0 ? nullptr : f.chroma.data();
    if (getenv("QRN_FUZZ_LOG") != nullptr) {
        fprintf(stderr, "fuzz frame: format %d %d x %d pitch %d / %d rotation %d, planes %zu + %zu bytes\n",
                f.info.u32PixelFormat, w, h, pitch, pitch1, rotation, f.luma.size(), f.chroma.size());
    }
    return f;
}

const int32_t kCounts[] = {0, 1, 2, 10, 11, 32, 0x7fffffff, -1, (int32_t)0x80000000};

// A caller face list: plausible faces on the frame, or anything.
bool readFaceList(Reader& in, const Frame& f, SFaceList& list, const SFaceList& found) {
    const uint8_t mode = in.u8();
    if (mode == 255) return false;  // a null list
    if (mode == 254) {
        list = found;  // what the face-list call returned
        return true;
    }
    list = SFaceList();
    list.count = (mode & 0x80) ? in.i32() : kCounts[mode % (sizeof(kCounts) / sizeof(kCounts[0]))];
    const int fill = std::clamp(list.count, 0, QRN_FACELIST_CAPACITY);
    const int w = std::max(f.info.u32Width, 1), h = std::max(f.info.u32Height, 1);
    for (int i = 0; i < fill && !in.empty(); ++i) {
        SFaceRect& r = list.faces[i];
        if (in.u8() < 192) {
            r.x = (int)(in.u8() * (int64_t)w / 256);
            r.y = (int)(in.u8() * (int64_t)h / 256);
            r.width = 1 + (int)(in.u8() * (int64_t)w / 256);
            r.height = 1 + (int)(in.u8() * (int64_t)h / 256);
        } else {
            r = SFaceRect{in.i32(), in.i32(), in.i32(), in.i32()};
        }
    }
    return true;
}

struct Mask {
    std::vector<uint8_t> pixels;
    _tag_utils_IMAGEINFO info;
};

constexpr int64_t kMaxMaskBytes = 16 << 20;

Mask readMask(Reader& in) {
    Mask m;
    m.info = _tag_utils_IMAGEINFO();
    m.info.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
    const uint8_t mode = in.u8();
    int w = 1 + in.u8(), h = 1 + in.u8(), pitch = w + (mode & 3);
    if (mode >= 240) {
        w = in.i32();
        h = in.i32();
        pitch = in.i32();
    }
    // The engine writes pitch x height bytes into any mask it accepts (both
    // in 1..32767), so such a mask gets a buffer of that size: its height is
    // cut to keep the buffer within kMaxMaskBytes.  Others get 16 bytes.
    const bool accepted = h >= 1 && h <= 32767 && pitch >= 1 && pitch <= 32767;
    if (accepted && (int64_t)pitch * h > kMaxMaskBytes) h = (int)(kMaxMaskBytes / pitch);
    m.info.u32Width = w;
    m.info.u32Height = h;
    m.info.u32Pitch[0] = pitch;
    m.pixels.assign(accepted ? (size_t)pitch * h : 16, 0x5A);
    m.info.pu8Plane[0] = (mode >= 224 && mode < 232) ? nullptr : m.pixels.data();
    return m;
}

tagFbFeaturesLevel readLevels(Reader& in) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    uint32_t* fields[5] = {&l.u32SmoothLevel, &l.u32LightenLevel, &l.u32ReservedLevel, &l.u32SlendLevel,
                           &l.u32EnlargeEyeLevel};
    for (uint32_t* f : fields) {
        const uint8_t b = in.u8();
        *f = b < 200 ? b % 101 : in.u32();
    }
    for (uint32_t& r : l.u32Reserved) r = in.u32();
    return l;
}

// Starting an engine (loading the cascade) costs more than most inputs, so
// engines live across inputs in a pool, two per mode, and each input starts
// them at levels 0 as new ones.  Tear-down and start inside an input are real.
void* g_pool[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};

// Interface calls and inputs of this process, printed at exit.
unsigned long long g_calls = 0;
unsigned long long g_inputs = 0;

struct Context {
    void* engines[2] = {nullptr, nullptr};
    int modes[2] = {0, 0};
    bool pooled[2] = {false, false};
    int count = 1;
    SFaceList found[2] = {SFaceList(), SFaceList()};
};

void startEngine(void** handle, int mode) {
    ++g_calls;
    int rc = QRNFaceBeautyInit(handle, mode, kCascade);
    if (mode == 0 || mode == 1) {
        check(rc == 0 && *handle != nullptr, "init of a valid mode");
    } else {
        check(rc == 1 && *handle == nullptr, "init of an unknown mode creates nothing");
    }
}

void takeFromPool(Context& c, int i, int mode) {
    void*& slot = g_pool[mode][i];
    if (slot == nullptr) startEngine(&slot, mode);
    tagFbFeaturesLevel zero = tagFbFeaturesLevel();
    ++g_calls;
    check(QRNFaceBeautySetLevel(slot, &zero) == 0, "levels reset");
    c.engines[i] = slot;
    c.modes[i] = mode;
    c.pooled[i] = true;
}

// Uninit of engine i of the input; a pooled one leaves its slot empty.
void stopEngine(Context& c, int i) {
    if (c.pooled[i]) g_pool[c.modes[i]][i] = nullptr;
    c.pooled[i] = false;
    ++g_calls;
    QRNFaceBeautyUninit(&c.engines[i]);
    check(c.engines[i] == nullptr, "uninit clears the handle");
    ++g_calls;
    check(QRNFaceBeautyUninit(&c.engines[i]) == 0, "second uninit is harmless");
}

// A frame call on a frame the interface refuses must leave it alone.
void checkRefusal(int rc, const Frame& f, const std::vector<uint8_t>& luma, const std::vector<uint8_t>& chroma) {
    if (frameRejection(&f.info) != nullptr) {
        check(rc == 1, "refused frame answers 1");
        check(f.luma == luma && f.chroma == chroma, "refused frame unchanged");
    }
}

void runCall(Context& c, Reader& in, const Photos& photos) {
    const uint8_t op = in.u8();
    const int e = (c.count == 2) ? (op >> 7) : 0;
    void* engine = c.engines[e];
    switch (op % 8) {
        case 0: {
            tagFbFeaturesLevel l = readLevels(in);
            const bool null = (in.u8() & 0x1F) == 0x1F;
            ++g_calls;
            const int rc = QRNFaceBeautySetLevel(engine, null ? nullptr : &l);
            check(rc == (engine == nullptr || null ? 1 : 0), "set level result");
            break;
        }
        case 1: {
            tagFbFeaturesLevel l;
            ++g_calls;
            const int rc = QRNFaceBeautyGetLevel(engine, &l);
            if (rc == 0) {
                check(l.u32SmoothLevel <= 100 && l.u32LightenLevel <= 100 && l.u32ReservedLevel <= 100 &&
                          l.u32SlendLevel <= 100 && l.u32EnlargeEyeLevel <= 100,
                      "levels read back within 0..100");
            }
            break;
        }
        case 2:
        case 7: {
            Frame f = readFrame(in, photos);
            if (f.skip) break;
            const std::vector<uint8_t> luma = f.luma, chroma = f.chroma;
            const int repeat = (op % 8) == 7 ? 3 : 1;  // a short stream of the same frame
            for (int i = 0; i < repeat; ++i) {
                ++g_calls;
                const int rc = QRNFaceBeautyProcess(engine, &f.info);
                check(rc == 0 || rc == 1, "process result");
                if (i == 0) checkRefusal(rc, f, luma, chroma);
            }
            break;
        }
        case 3: {
            Frame f = readFrame(in, photos);
            SFaceList list;
            const bool haveList = readFaceList(in, f, list, c.found[e]);
            if (f.skip) break;
            const std::vector<uint8_t> luma = f.luma, chroma = f.chroma;
            ++g_calls;
            const int rc = QRNFaceBeautyProcessWithFaces(engine, &f.info, haveList ? &list : nullptr);
            check(rc == 0 || rc == 1, "process-with-faces result");
            checkRefusal(rc, f, luma, chroma);
            break;
        }
        case 4: {
            Frame f = readFrame(in, photos);
            if (f.skip) break;
            const std::vector<uint8_t> luma = f.luma, chroma = f.chroma;
            SFaceList out = SFaceList();
            out.count = -7;
            ++g_calls;
            const int rc = QRNFaceBeautyGetFacelist(engine, &f.info, &out);
            check(f.luma == luma && f.chroma == chroma, "face-list call leaves the frame");
            if (rc == 0) {
                check(out.count >= 0 && out.count <= 2, "face-list count");
                c.found[e] = out;
            } else {
                check(out.count == -7, "refused face-list call writes nothing");
            }
            break;
        }
        case 5: {
            Frame f = readFrame(in, photos);
            Mask m = readMask(in);
            if (f.skip) break;
            const std::vector<uint8_t> luma = f.luma, chroma = f.chroma;
            ++g_calls;
            const int rc = QRNFaceBeautyGetFaceMask(engine, &f.info, &m.info);
            check(rc >= 0 && rc <= 2, "face-mask result");
            check(f.luma == luma && f.chroma == chroma, "face-mask call leaves the frame");
            break;
        }
        case 6: {
            // Tear down and start again, in a mode that may not exist.
            stopEngine(c, e);
            const uint8_t m = in.u8();
            startEngine(&c.engines[e], m < 240 ? m % 2 : in.i32());
            break;
        }
    }
}

// Waits until the background worker of every preview engine of the pool has
// finished its search.  libFuzzer looks for leaks right after an input; a
// search still running then holds memory only its thread can reach, which
// the checker may count as lost.  A worker that never finishes is a finding.
void quiescePool() {
    for (void* h : g_pool[0]) {
        if (h == nullptr) continue;
        CFaceBeautyEngine* e = engineOfHandle(h);
        int waited = 0;
        while (e->getWorkingStatus() != 0 || EngineProbe(*e).pendingWorkerWakeups() != 0) {
            check(++waited < 120000, "preview worker idle within two minutes");
            usleep(1000);
        }
    }
}

void drainPool() {
    for (auto& mode : g_pool)
        for (void*& h : mode) QRNFaceBeautyUninit(&h);
    fprintf(stderr, "qrn fuzz: %llu interface calls in %llu inputs\n", g_calls, g_inputs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(fuzzLogger);
    atexit(drainPool);
    // One hold on the landmark model for the whole run, as a camera app
    // holding an engine would: engines of each input then share it instead
    // of unpacking it anew.
    static uint8_t* data = nullptr;
    static LandmarkModel model;
    acquireSharedLandmarkModel(embeddedLandmarkBlobs(), &data, &model);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Photos photos;
    ++g_inputs;
    Reader in(data, size);
    Context c;
    const uint8_t head = in.u8();
    c.count = (head & 1) ? 2 : 1;
    for (int i = 0; i < c.count; ++i) takeFromPool(c, i, (head >> (1 + i)) & 1);
    for (int call = 0; call < kMaxCalls && !in.empty(); ++call) runCall(c, in, photos);
    for (int i = 0; i < c.count; ++i) {
        if (!c.pooled[i]) stopEngine(c, i);  // started inside this input
    }
    quiescePool();
    return 0;
}
