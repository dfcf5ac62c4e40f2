// Fuzz target: the face-list mapping.  Working-image rectangles (as a search
// finds them) are mapped to a frame's face list the way the face-list call
// maps them, and the list is mapped back the way a caller's list is taken
// in.  Where the frame has at least the working image's resolution the
// round trip gives the rectangles back exactly; on smaller frames it is off
// by no more than one frame pixel's worth of working pixels.
#include <android/log.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/image_descriptor.h"
#include "engine/face_beauty_engine.h"
#include "fuzz_input.h"
#include "qrnbeauty/engine_faces.h"

// The round trip of turned frames (90, 180, 270 degrees) is checked too.
// Set to 0 to check rotation 0 only while the mapping takes the list's
// (x, y) and (x + w, y + h) as opposite corners whatever the rotation.
#ifndef QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED
#define QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED 1
#endif

namespace {

void quietLogger(const struct __android_logger_data*, const char*) {}

CFaceBeautyEngine* g_engine = nullptr;

// The mapping in its current form: the working image of the frame from the
// engine, the forward map of the faces it holds (the CLI's list of the faces
// used, the face-list call's corner mapping), the inverse of a caller list.
void roundTrip(FbImage& frame, const _tag_utils_IMAGEINFO& info, const std::vector<cv::Rect>& work,
               SFaceList& list, std::vector<cv::Rect>& back) {
    g_engine->m_vecFaces = work;
    list = facesUsed(g_engine, info);
    back.clear();
    g_engine->faceDetectV2FromFaceList(&frame, back, &list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(quietLogger);
    g_engine = new CFaceBeautyEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t sizeMode = in.u8();
    int pitch, height;
    if (sizeMode < 200) {
        pitch = 2 * in.range(8, 960);
        height = 2 * in.range(8, 960);
    } else {
        pitch = 2 * in.range(8, 4096);
        height = 2 * in.range(8, 4096);
        if ((int64_t)pitch * height > (1 << 24)) height = std::max(16, ((1 << 24) / pitch) & ~1);
    }
    const int rotation = 90 * (in.u8() % 4);
    FuzzBuffer luma((size_t)pitch * height);
    memset(luma.data(), 128, luma.size());
    _tag_utils_IMAGEINFO info = _tag_utils_IMAGEINFO();
    info.u32PixelFormat = QRN_FORMAT_NV21;
    info.u32Width = pitch;
    info.u32Height = height;
    info.u32Pitch[0] = info.u32Pitch[1] = pitch;
    info.u32Rotation = rotation;
    info.pu8Plane[0] = info.pu8Plane[1] = luma.data();
    FbImage frame = imageFromDescriptor(&info);

    g_engine->setSmallImg(&frame);
    g_engine->freeWorkImage();  // only its size is used
    const int ww = g_engine->m_workImg.width, wh = g_engine->m_workImg.height;
    if (ww < 1 || wh < 1) return 0;

    // One frame pixel is this many working pixels along each working axis.
    const bool sideways = rotation == 90 || rotation == 270;
    const double perX = (double)ww / (sideways ? height : pitch), perY = (double)wh / (sideways ? pitch : height);
    // Rectangles inside the working image, as a search returns them: at
    // least 20 working pixels (the search's smallest face) and two frame
    // pixels on a side, so that no side maps to nothing.
    const int least = std::max(20, 2 * (int)ceil(std::max(perX, perY)));
    if (ww < least || wh < least) return 0;
    std::vector<cv::Rect> work;
    const int n = 1 + in.u8() % 2;
    for (int i = 0; i < n; ++i) {
        const int x = in.range(0, ww - least), y = in.range(0, wh - least);
        const int w = in.range(least, ww - x), h = in.range(least, wh - y);
        work.emplace_back(x, y, w, h);
    }
    SFaceList list;
    std::vector<cv::Rect> back;
    roundTrip(frame, info, work, list, back);
    fuzzCheck(list.count == n, "every face listed");
    fuzzCheck((int)back.size() == n, "every listed face taken back");

    const bool fine = perX <= 1.0 && perY <= 1.0;
    const bool checked = QRN_FUZZ_CHECK_FACE_LIST_ROUND_TRIP_TURNED || rotation == 0;
    for (int i = 0; i < n && i < (int)back.size(); ++i) {
        const cv::Rect& a = work[i];
        const cv::Rect& b = back[i];
        if (getenv("QRN_FUZZ_LOG") != nullptr)
            fprintf(stderr, "face list: frame %d x %d rotation %d, work %d x %d: (%d,%d %dx%d) -> (%d,%d %dx%d) -> (%d,%d %dx%d)\n",
                    pitch, height, rotation, ww, wh, a.x, a.y, a.width, a.height, list.faces[i].x, list.faces[i].y,
                    list.faces[i].width, list.faces[i].height, b.x, b.y, b.width, b.height);
        if (fine) {
            if (checked) fuzzCheck(a == b, "face-list round trip exact");
        } else {
            const int tx = (int)ceil(perX) + 1, ty = (int)ceil(perY) + 1;
            if (checked)
                fuzzCheck(abs(a.x - b.x) <= tx && abs(a.y - b.y) <= ty && abs(a.br().x - b.br().x) <= tx &&
                              abs(a.br().y - b.br().y) <= ty,
                          "face-list round trip within a frame pixel");
        }
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    auto seed = [](int pitch, int height, int rot, int x, int y, int w, int h) {
        FuzzSeedBytes b;
        b.u8(0).range(8, pitch / 2).range(8, height / 2).u8(rot).u8(0);
        b.range(0, x).range(0, y).range(20, w).range(20, h);
        return b.b;
    };
    for (int rot = 0; rot < 4; ++rot) {
        s.push_back({"photo_1280x720_rot" + std::to_string(90 * rot), seed(1280, 720, rot, 100, 60, 120, 130)});
        s.push_back({"preview_160x120_rot" + std::to_string(90 * rot), seed(160, 120, rot, 50, 40, 80, 90)});
    }
    s.push_back({"face_at_far_corner", seed(1920, 1080, 2, 300, 200, 84, 16)});
    return s;
}
