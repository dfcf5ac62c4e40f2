// Fuzz target: the face-list mapping.  Working-image faces become face-list
// entries of the frame and go back: on a frame at least as large as its
// working image along both axes the round trip gives the faces back exactly,
// on a smaller one within a frame pixel's worth of working pixels; an entry
// covers a rectangle inside the frame.  Any entry at all (int32 extremes,
// other rotations) gives a working face inside the working image, or none.
// Geometries are the engine's (the working image it builds for the frame)
// or any pair of sizes.
#include <android/log.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "api/image_descriptor.h"
#include "detect/face_list_mapping.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "fuzz_input.h"

// The round trip of turned frames (90, 180, 270 degrees) is checked too.
// Set to 0 to check rotation 0 only (while the mapping took the list's (x, y)
// and (x + w, y + h) as opposite corners whatever the rotation).
#ifndef QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED
#define QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED 1
#endif

namespace {

void quietLogger(const struct __android_logger_data*, const char*) {}

CFaceBeautyEngine* g_engine = nullptr;

// The working image the engine builds for a frame of pitch x height.
void engineWorkingSize(int pitch, int height, int rotation, int* ww, int* wh) {
    FuzzBuffer luma((size_t)pitch * height);
    memset(luma.data(), 128, luma.size());
    FbImage frame = FbImage();
    frame.format = FB_FORMAT_NV21;
    frame.width = pitch;
    frame.height = height;
    frame.plane[0] = frame.plane[1] = luma.data();
    frame.pitch[0] = frame.pitch[1] = pitch;
    frame.rotation = rotation;
    g_engine->setSmallImg(&frame);
    EngineProbe(*g_engine).freeWorkImage();
    *ww = g_engine->m_workImg.width;
    *wh = g_engine->m_workImg.height;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(quietLogger);
    g_engine = new CFaceBeautyEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t mode = in.u8();
    FaceListGeometry g;
    g.rotation = 90 * (in.u8() % 4);
    if (mode < 160) {
        g.frameWidth = 2 * in.range(8, 960);
        g.frameHeight = 2 * in.range(8, 960);
        engineWorkingSize(g.frameWidth, g.frameHeight, g.rotation, &g.workWidth, &g.workHeight);
    } else {
        g.frameWidth = in.range(1, 32767);
        g.frameHeight = in.range(1, 32767);
        g.workWidth = in.range(1, 4096);
        g.workHeight = in.range(1, 4096);
    }
    const int ww = g.workWidth, wh = g.workHeight;
    if (ww < 1 || wh < 1) return 0;

    // Any entry: a working face inside the working image, or none.
    SFaceRect any;
    any.x = in.coord(-g.frameWidth, 2 * g.frameWidth);
    any.y = in.coord(-g.frameHeight, 2 * g.frameHeight);
    any.width = in.coord(-2, 2 * g.frameWidth);
    any.height = in.coord(-2, 2 * g.frameHeight);
    FaceListGeometry odd = g;
    if (mode & 1) odd.rotation = in.u8() < 128 ? (int)in.u8() : in.i32();
    cv::Rect got(-7, -7, -7, -7);
    if (workRectOfFaceListEntry(odd, any, &got)) {
        fuzzCheck(isRightAngle(odd.rotation), "an entry at another rotation describes no face");
        fuzzCheck(got.x >= 0 && got.y >= 0 && got.width >= 1 && got.height >= 1 && got.x + got.width <= ww &&
                      got.y + got.height <= wh,
                  "an entry's working face lies inside the working image");
    } else {
        fuzzCheck(got == cv::Rect(-7, -7, -7, -7), "an entry that describes no face writes nothing");
    }

    // A face the search could find: inside the working image, at least 20
    // working pixels and two frame pixels on a side.
    const bool sideways = g.rotation == 90 || g.rotation == 270;
    const double perX = (double)ww / (sideways ? g.frameHeight : g.frameWidth);
    const double perY = (double)wh / (sideways ? g.frameWidth : g.frameHeight);
    const int least = std::max(20, 2 * (int)ceil(std::max(perX, perY)));
    if (ww < least || wh < least) return 0;
    const int x = in.range(0, ww - least), y = in.range(0, wh - least);
    const cv::Rect face(x, y, in.range(least, ww - x), in.range(least, wh - y));

    const SFaceRect entry = faceListEntryOfWorkRect(g, face);
    const cv::Rect covered = frameRectOfFaceListEntry(entry, g.rotation);
    fuzzCheck(covered.x >= 0 && covered.y >= 0 && covered.x + covered.width <= g.frameWidth &&
                  covered.y + covered.height <= g.frameHeight,
              "an entry covers a rectangle inside the frame");
    cv::Rect back;
    fuzzCheck(workRectOfFaceListEntry(g, entry, &back), "a listed face is taken back");
    if (getenv("QRN_FUZZ_LOG") != nullptr)
        fprintf(stderr,
                "face list: frame %d x %d rotation %d, work %d x %d: (%d,%d %dx%d) -> (%d,%d %dx%d) -> (%d,%d %dx%d)\n",
                g.frameWidth, g.frameHeight, g.rotation, ww, wh, face.x, face.y, face.width, face.height, entry.x,
                entry.y, entry.width, entry.height, back.x, back.y, back.width, back.height);
    if (!QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED && g.rotation != 0) return 0;
    if (perX <= 1.0 && perY <= 1.0) {
        fuzzCheck(back == face, "face-list round trip exact");
    } else {
        const int tx = (int)ceil(perX) + 1, ty = (int)ceil(perY) + 1;
        fuzzCheck(abs(face.x - back.x) <= tx && abs(face.y - back.y) <= ty && abs(face.br().x - back.br().x) <= tx &&
                      abs(face.br().y - back.br().y) <= ty,
                  "face-list round trip within a frame pixel");
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    // The engine's geometry for a frame, an entry anywhere, a face.
    auto seed = [](int pitch, int height, int rot, int x, int y, int w, int h) {
        FuzzSeedBytes b;
        b.u8(0).u8(rot).range(8, pitch / 2).range(8, height / 2);
        b.coord(-pitch, pitch / 3).coord(-height, height / 3).coord(-2, pitch / 4).coord(-2, height / 4);
        b.range(0, x).range(0, y).range(20, w).range(20, h);
        return b.b;
    };
    for (int rot = 0; rot < 4; ++rot) {
        s.push_back({"photo_1280x720_rot" + std::to_string(90 * rot), seed(1280, 720, rot, 100, 60, 120, 130)});
        s.push_back({"preview_160x120_rot" + std::to_string(90 * rot), seed(160, 120, rot, 50, 40, 80, 90)});
    }
    s.push_back({"face_at_far_corner", seed(1920, 1080, 2, 300, 3, 84, 174)});
    // Any two sizes, an entry at the int32 extremes, another rotation.
    FuzzSeedBytes b;
    b.u8(161).u8(1).range(1, 4000).range(1, 3000).range(1, 500).range(1, 400);
    b.u8(224).u8(231).u8(230).u8(224).u8(0).u8(45).range(0, 10).range(0, 10).range(20, 100).range(20, 100);
    s.push_back({"any_sizes_extreme_entry", b.b});
    return s;
}
