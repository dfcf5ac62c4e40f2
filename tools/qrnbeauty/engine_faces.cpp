/*
 * Turns what the engine holds after a frame call into results the tool can print, draw or hand
 * back. The functions that take a handle read the engine's own records, so they must run after the
 * frame call and before another one replaces those records. processedFaceCount bounds the loops
 * over faces in the others. The landmark records come out as copies, which the JSON writers and
 * turnLandmarksUpright then use without touching the engine.
 */
#include "engine_faces.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "api/image_descriptor.h"
#include "detect/face_list_mapping.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"

int processedFaceCount(void* handle) {
    return (int)std::min(engineOfHandle(handle)->m_vecFaces.size(), (size_t)kMaxTrackedFaces);
}

// The pitch, height and rotation of frame, with the work image's size, set the mapping back from
// work-image rectangles, so frame must have the layout of the one last processed.
SFaceList facesUsed(void* handle, const _tag_utils_IMAGEINFO& frame) {
    CFaceBeautyEngine* engine = engineOfHandle(handle);
    const FbImage& work = engine->m_workImg;  // its size outlives the call's pixels
    // Value-initialised so that count starts at 0: the loop below uses it as the write index and
    // leaves it at n.
    SFaceList list = SFaceList();
    const int n = processedFaceCount(handle);
    // The entries the face-list call makes, so the list can be handed back.
    const FaceListGeometry geometry{(int)frame.u32Pitch[0], (int)frame.u32Height, work.width, work.height,
                                    (int)frame.u32Rotation};
    for (int i = 0; i < n; ++i) list.faces[list.count++] = faceListEntryOfWorkRect(geometry, engine->m_vecFaces[i]);
    return list;
}

std::vector<FaceInfo> landmarksOfFacesUsed(void* handle, OwnedFrame& pristine) {
    CFaceBeautyEngine* engine = engineOfHandle(handle);
    const int n = processedFaceCount(handle);
    std::vector<FaceInfo> faces;
    if (n == 0) return faces;
    // Either level being non-zero means the frame call already filled m_faceInfo, and the fit
    // below is skipped.
    const bool fitted = engine->m_stStrength.u32EnlargeEyeLevel != 0 || engine->m_stStrength.u32SlendLevel != 0;
    if (!fitted) {
        // The fit needs a work image, so beginFrame comes first and freeWorkImage last. n was
        // taken before this and still counts the faces of the frame call.
        FbImage img = imageFromDescriptor(&pristine.info);
        EngineProbe(*engine).beginFrame(&img);
        if (engine->m_workImg.plane[0] != nullptr) EngineProbe(*engine).fitFaceLandmarks(&img, n, false);
        EngineProbe(*engine).freeWorkImage();
    }
    faces.assign(engine->m_faceInfo, engine->m_faceInfo + n);
    // The copies carry the engine's map pointers. Clearing them here leaves the engine's own
    // records as they are and keeps callers from holding memory they do not own.
    for (FaceInfo& f : faces) f.eyeWarpMap[0] = f.eyeWarpMap[1] = nullptr;  // not ours
    return faces;
}

bool trackedFacesAtFullStrength(void* handle) {
    CFaceBeautyEngine* engine = engineOfHandle(handle);
    const int n = processedFaceCount(handle);
    if (n == 0) return false;
    for (int i = 0; i < n; ++i) {
        // m_activeIndex leads from a listed face to its tracking slot. The range tests stand
        // before the strength test so that a bad slot is never used as an index; it counts as not
        // ready.
        const int slot = engine->m_activeIndex[i];
        if (slot < 0 || slot >= kMaxTrackedFaces || engine->m_trackedFaces[slot].strength < kFullStrength)
            return false;
    }
    return true;
}

std::string faceObjectsJson(const std::vector<FaceInfo>& faces) {
    std::ostringstream os;
    os << "[";
    for (size_t i = 0; i < faces.size(); ++i) {
        const FaceInfo& f = faces[i];
        os << (i ? "," : "") << "{\"rect\":[" << f.rcFrame.x << "," << f.rcFrame.y << "," << f.rcFrame.width << ","
           << f.rcFrame.height << "],\"points\":[";
        // Points are stored as x, y pairs in one array: point 3 is pt[6] and pt[7].
        for (int k = 0; k < kLandmarkPoints; ++k)
            os << (k ? "," : "") << "[" << f.ptFrame.pt[2 * k] << "," << f.ptFrame.pt[2 * k + 1] << "]";
        os << "]}";
    }
    os << "]";
    return os.str();
}

std::string landmarksJson(const _tag_utils_IMAGEINFO& frame, const std::vector<FaceInfo>& faces) {
    std::ostringstream os;
    os << "{\"width\":" << frame.u32Width << ",\"height\":" << frame.u32Height << ",\"rotation\":"
       << frame.u32Rotation << ",\"faces\":" << faceObjectsJson(faces) << "}";
    return os.str();
}

void turnLandmarksUpright(std::vector<FaceInfo>& faces, int frameWidth, int frameHeight, int rotation) {
    const bool across = rotation == 90 || rotation == 270;
    // A quarter turn swaps the sides: a 640 x 480 frame at rotation 90 has a 480 x 640 upright
    // picture.
    const int w = across ? frameHeight : frameWidth, h = across ? frameWidth : frameHeight;  // upright
    auto turned = [&](int x, int y) {
        const cv::Point2f p = uprightPoint(cv::Point2f((float)x, (float)y), rotation, w, h);
        return cv::Point((int)lroundf(p.x), (int)lroundf(p.y));
    };
    for (FaceInfo& f : faces) {
        const cv::Point a = turned(f.rcFrame.x, f.rcFrame.y);
        const cv::Point b = turned(f.rcFrame.x + f.rcFrame.width, f.rcFrame.y + f.rcFrame.height);
        // Turning can change which corner is top-left, so the rectangle is rebuilt from both.
        // Corners turned to (540,430) and (340,330) give x 340, y 330, width 200, height 100.
        f.rcFrame = cv::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int k = 0; k < kLandmarkPoints; ++k) {
            const cv::Point p = turned(f.ptFrame.pt[2 * k], f.ptFrame.pt[2 * k + 1]);
            f.ptFrame.pt[2 * k] = p.x;
            f.ptFrame.pt[2 * k + 1] = p.y;
        }
    }
}
