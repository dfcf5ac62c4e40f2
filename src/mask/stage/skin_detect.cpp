// The skin mask of a frame at one eighth of its size: colour classification
// on the engine's runner, face outlines from the landmarks, the box filter.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/malloc_owner.h"
#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "engine/work_dispatch.h"
#include "image/image_conversion.h"
#include "mask/face_region.h"
#include "mask/mask_filter.h"
#include "mask/skin_classify.h"

namespace {

CumulativeStatistics g_classifyStats;    // milliseconds of the classification step
CumulativeStatistics g_skinDetectStats;  // milliseconds of the whole build
CumulativeStatistics g_skinDetect2Stats; // milliseconds of the face-mask call's build

// Hands the arena out again from its start, or creates it for this frame.
void prepareArena(ScratchArena* arena, int W, int H) {
    if (arena->base != nullptr) {
        arenaReset(arena);
    } else {
        arenaCreate(W, H, arena);
    }
}

// Sets every mask cell inside a face outline, outside its eyes, to 255.
void markFaceRegions(const PlaneView& mask, int W, int H, const FaceInfo* faces, int count, int rotation) {
    const int rows = mask.height, cols = mask.width;
    // Filled through the constructor: Mat::zeros goes through an OpenCV
    // singleton built on first use, whose start-up the thread checker cannot
    // see ordered between engines on different threads (OpenCV is not
    // instrumented).
    cv::Mat region(rows, cols, CV_8UC1, cv::Scalar(0));
    const PlaneView regionView = packedView(region.ptr<uint8_t>(0), cols, rows);
    for (int i = 0; i < count; ++i) rasteriseFaceRegion(regionView, faces[i].ptFrame, W, H, rotation);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* r = regionView.row(y);
        uint8_t* out = mask.row(y);
        for (int x = 0; x < cols; ++x)
            if (r[x] != 0) out[x] = 255;
    }
}

}  // namespace

bool CFaceBeautyEngine::prepareSkinMask(int n) {
    if (m_pSkinMask == nullptr || m_nSkinMaskCapacity < n) {
        free(m_pSkinMask);
        // At least one byte, so an empty mask still has a buffer.
        m_pSkinMask = (uint8_t*)malloc((size_t)std::max(n, 1));
        if (m_pSkinMask == nullptr) {
            m_nSkinMaskCapacity = 0;
            return false;
        }
        m_nSkinMaskCapacity = n;
    }
    memset(m_pSkinMask, 0, (size_t)n);
    return true;
}

ConstPlaneView CFaceBeautyEngine::skinMaskView() const {
    if (!m_skinMask.valid || m_pSkinMask == nullptr) return ConstPlaneView();
    return packedView<const uint8_t>(m_pSkinMask, m_skinMask.cols, m_skinMask.rows);
}

int CFaceBeautyEngine::beginSkinMask(const FbImage* frame) {
    m_nMaskShift = kMaskShift;
    m_skinMask.valid = false;
    const SkinMaskGeometry g = skinMaskGeometry(frame->width, frame->height);
    m_skinMask.rows = g.rows;
    m_skinMask.cols = g.cols;
    const int n = g.rows * g.cols;
    return prepareSkinMask(n) ? n : -1;
}

Status CFaceBeautyEngine::buildSkinMask(const FbImage& frame, SkinMaskUse use) {
    const timeval start = timeOfDay();
    const int W = frame.width, H = frame.height;
    const int n = beginSkinMask(&frame);
    if (n < 0) return Status::kNoMemory;
    const int rows = m_skinMask.rows, cols = m_skinMask.cols;
    const PlaneView mask = packedView(m_pSkinMask, cols, rows);
    if (n == 0) {
        m_skinMask.valid = true;  // a frame too small for a mask has no skin
        return Status::kOk;
    }
    const MallocOwner<uint8_t> rgbPixels = mallocOwned<uint8_t>((size_t)n * 3);
    if (rgbPixels == nullptr) {
        m_skinMask.valid = true;  // cleared: no skin
        return Status::kNoMemory;
    }
    const PlaneView rgb = packedView(rgbPixels.get(), 3 * cols, rows);
    // A frame that could not be converted keeps the cleared mask: no skin
    // colour anywhere.  A conversion that ran out of memory leaves the same
    // cleared mask, but the build reports it.
    if (use == SkinMaskUse::kFrame) {
        const Status conversion = nv21ToRgbScaled(frameViewOf(frame), rgb, frame.format);
        QRN_LOGE("%s %d libyuv_scale_to_rgb %d ", "skinDetect", 2192, (int)elapsedMillis(start, timeOfDay()));
        if (conversion == Status::kNoMemory) {
            m_skinMask.valid = true;
            return Status::kNoMemory;
        }
        const timeval classifyStart = timeOfDay();
        if (ok(conversion)) {
            FbWorkItem item = {FB_WORK_SKIN_ROWS, this, rgb, mask};
            if (runSliceGroups(m_parallel, multithreadEngineFB, &item, m_nThreadNum,
                               effectPieces(&frame, m_nThreadNum)) != 0) {
                // Rows of the mask may be unclassified: no mask for this frame.
                QRN_LOGE("%s %d classification failed on a runner thread: no mask", "skinDetect", 2196);
                return Status::kRunFailed;
            }
        }
        const int64_t classifyMs = elapsedMillis(classifyStart, timeOfDay());
        QRN_LOGE("%s %d use time %d ms average=%d", "skinDetectRegionByRGBFast", 2070, (int)classifyMs,
                 (int)g_classifyStats.addAndAverage(classifyMs));
    } else {
        // Semi-planar frames of unstated chroma order are read as NV21, as
        // everywhere else in the engine.
        const int format = frame.format == FB_FORMAT_NV12 ? FB_FORMAT_NV12 : FB_FORMAT_NV21;
        const Status conversion = toRgb24Scaled(frameViewOf(frame), rgb, format);
        if (conversion == Status::kNoMemory) {
            m_skinMask.valid = true;
            return Status::kNoMemory;
        }
        if (ok(conversion)) classifySkinRows(rgb, mask, 0, 0);
    }

    prepareArena(&m_scratchArena, W, H);
    // The frame call fits landmarks only for a reshaping level; the face-mask
    // call fits them for every face it found.
    const int faces = (int)std::min(m_vecFaces.size(), (size_t)kMaxTrackedFaces);
    const bool fitted = use == SkinMaskUse::kFaceMask || m_stStrength.u32EnlargeEyeLevel != 0 ||
                        m_stStrength.u32SlendLevel != 0;
    if (faces > 0 && fitted) markFaceRegions(mask, W, H, m_faceInfo, faces, frame.rotation);
    boxFilterMask(mask, kMaskFilterSize, arenaPiece(&m_scratchArena, boxFilterScratchBytes(mask.height, mask.width)));
    m_skinMask.valid = true;
    return Status::kOk;
}

Status CFaceBeautyEngine::skinDetect(const FbImage* frame) {
    if (frame == nullptr) return Status::kBadArgument;
    const timeval start = timeOfDay();
    const Status status = buildSkinMask(*frame, SkinMaskUse::kFrame);
    // (A failed classification has logged its own line.)
    if (status == Status::kNoMemory)
        QRN_LOGE("%s %d out of memory: no skin mask, the skin is not retouched", "skinDetect", 2200);
    if (!ok(status) || m_skinMask.rows * m_skinMask.cols == 0) return status;
    const int64_t totalMs = elapsedMillis(start, timeOfDay());
    QRN_LOGE("%s %d use time %d ms average=%d", "skinDetect", 2242, (int)totalMs,
             (int)g_skinDetectStats.addAndAverage(totalMs));
    return Status::kOk;
}

Status CFaceBeautyEngine::skinDetect2(const FbImage* frame, FbImage* out) {
    // An output without a plane or without pixels is not written at all.
    if (frame == nullptr || out == nullptr || out->plane[0] == nullptr || out->pitch[0] < 1 || out->height < 1)
        return Status::kBadArgument;
    const timeval start = timeOfDay();
    // A mask that could not be built leaves out unwritten.
    const Status status = buildSkinMask(*frame, SkinMaskUse::kFaceMask);
    if (status == Status::kNoMemory) QRN_LOGE("%s %d out of memory: no mask", "skinDetect2", 2030);
    if (!ok(status)) return status;

    cv::Mat dst(out->height, out->pitch[0], CV_8UC1, out->plane[0], (size_t)out->pitch[0]);
    if (m_skinMask.rows * m_skinMask.cols > 0) {
        // Stretched aside and copied in whole: memory that runs out inside
        // the stretch (an exception) leaves the caller's mask untouched.
        const cv::Mat reduced(m_skinMask.rows, m_skinMask.cols, CV_8UC1, m_pSkinMask);
        cv::Mat stretched;
        cv::resize(reduced, stretched, cv::Size(out->pitch[0], out->height), 0, 0, cv::INTER_LINEAR);
        stretched.copyTo(dst);
    } else {
        dst.setTo(0);  // a frame too small for a mask has no skin
    }

    const int64_t totalMs = elapsedMillis(start, timeOfDay());
    QRN_LOGE("%s %d use time %d ms average=%d", "skinDetect2", 2037, (int)totalMs,
             (int)g_skinDetect2Stats.addAndAverage(totalMs));
    return Status::kOk;
}
