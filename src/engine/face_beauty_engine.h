// The engine context behind a handle: state between calls and every stage.
#ifndef QRN_ENGINE_FACE_BEAUTY_ENGINE_H
#define QRN_ENGINE_FACE_BEAUTY_ENGINE_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "common/scratch_arena.h"
#include "common/status.h"
#include "detect/face_records.h"
#include "image/fb_image.h"
#include "landmark/landmark_fit.h"
#include "landmark/landmark_model.h"
#include "qrn_facebeauty.h"
#include "qrn_parallel.h"
#include "qrn_resize.h"
#include "qrn_slice_groups.h"
#include "qrn_thread_manager.h"
#include "qrn_utils.h"
// ---- skin retouching
#include "retouch/lighten_tables.h"

constexpr int kWorkWidth = 384;
// Hardening: a working image taller than 8 times its width (a frame of an
// upright aspect beyond any face search) is not built; the frame is left alone.
constexpr int kMaxWorkHeight = 8 * kWorkWidth;
constexpr int kModelPathCapacity = 256;
// Luma bytes of the frame per piece of an effect stage's parallel run: a
// frame up to this size (1080p and below) runs each stage on the calling
// thread alone, a larger one on one more thread per such share (up to the
// stage's slices; 3 pieces at 12 MP).  Smaller shares wake more threads than
// the work repays: the stages are bound by memory traffic, a woken thread
// takes tens of microseconds to start, and every further thread adds CPU
// time without shortening the stage much.
constexpr int64_t kEffectBytesPerPiece = (int64_t)1 << 22;

enum { FB_MODE_PREVIEW = 0, FB_MODE_CAPTURE = 1 };

// Room for every candidate a cascade search of image with a classifier of
// that window size can produce (one per window it tries).
size_t cascadeCandidateBound(cv::Size image, cv::Size window, double scaleFactor, cv::Size minSize);

// The skin mask's state beside its buffer: whether this frame's mask is
// built, and its geometry (skinMaskGeometry of the frame).
struct SkinMaskState {
    bool valid = false;
    int32_t rows = 0;
    int32_t cols = 0;
};

// What the preview form keeps from frame to frame to follow its faces.
struct PreviewTrack {
    // Track number held by each tracking slot: a new one whenever the slot
    // is newly taken or its rectangle is replaced by the detection.  0 = none.
    int32_t slotTrack[kMaxTrackedFaces] = {};
    // Track whose fit each FaceInfo record holds from the previous frame; a
    // record is blended with its stored landmarks only while this matches.
    int32_t faceInfoTrack[kMaxTrackedFaces] = {};
    int32_t lastTrack = 0;
    // Working-image size and rotation of the previous preview frame; the
    // tracked rectangles describe only a picture of that geometry.
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotation = -1;
    // Consecutive preview frames of this engine without a known face; every
    // third one (0, 3, 6, ...) asks the worker for a search.
    int32_t emptyFrames = 0;
    // Consecutive preview frames whose region search missed a known face;
    // after 3, every third one asks the worker for a full search, whose
    // faces re-seed the region search (a held face that moved out of its
    // region is found again there).
    int32_t heldMisses = 0;
    // 1 while such a search is with the worker.
    int32_t heldSearchAsked = 0;
};

// Always destroyed through its own type (final, no virtual destructor).
class CFaceBeautyEngine final : public CThreadManger {
public:
    CFaceBeautyEngine();
    ~CFaceBeautyEngine();

    CFaceBeautyEngine(const CFaceBeautyEngine&) = delete;
    CFaceBeautyEngine& operator=(const CFaceBeautyEngine&) = delete;

    // ---- lifecycle and levels
    // kOk, or kLoadFailed (the path, the cascade, the model or the worker).
    Status Init(int mode, const char* modelPath);
    // As Init, with the landmark model taken from blobs instead of the one
    // the library carries.
    Status Init(int mode, const char* modelPath, const LandmarkBlobs& blobs);
    Status SetParam(const tagFbFeaturesLevel* level);
    Status GetParam(tagFbFeaturesLevel* out);

    // ---- calls on the handle
    // Takes the engine for one exported call (acquire): false, and nothing
    // taken, while another call holds it.  endCall hands it back (release),
    // so the state one call leaves is what the next call on any thread sees.
    bool tryBeginCall() { return !m_callInProgress.exchange(true, std::memory_order_acquire); }
    void endCall() { m_callInProgress.store(false, std::memory_order_release); }

    // ---- frame drivers
    // kOk; kBadArgument without a frame; kRunFailed when a stage did not
    // give the frame what it should (a parallel run failed, memory ran out,
    // a search failed: the frame may hold part of the effects), the stage
    // having logged one line.  getFacelist's list then counts no face.
    Status Process(FbImage* frame, const SFaceList* list);
    Status getFacelist(FbImage* frame, SFaceList* list);
    int getFaceMask(FbImage* frame, FbImage* mask);

    // ---- frame preparation
    // Builds m_workImg; kOk when it holds the frame, else (kRefused: too
    // tall, no rows; kNoMemory, logged) m_workImg has no plane and nothing
    // is searched.
    Status setSmallImg(const FbImage* frame);
    // dst (RGB, width in bytes, rows packed) with the frame src (format NV12, else read as
    // NV21) scaled to its size.  kOk, or (dst not written) kBadArgument,
    // kRefused for a size the resizer rejects, kNoMemory.
    Status nv21ToRgbScaled(const ConstFrameView& src, const PlaneView& dst, int format);

    // ---- detection and tracking
    // The searches answer the faces found; status (when given) says whether
    // the search could run (kOk) or not (logged; no face).
    int faceDetectV2(std::vector<cv::Rect>& out, Status* status = nullptr);
    int faceDetectV2FromFaceList(const FbImage* frame, std::vector<cv::Rect>& out, const SFaceList* list);
    int faceDetectPreview(std::vector<cv::Rect>& out, Status* status = nullptr);
    int updateTrackedFaces(const std::vector<cv::Rect>& detections);
    // A full search's faces against the held slots: a held slot that none of
    // them holds takes over the first of them that no slot holds (its
    // strength kept, its landmarks started afresh).
    void takeOverHeldSlots(const std::vector<cv::Rect>& found);
    int threadProcess(void* arg) override;
    int submitWorkerFrame();
    void fetchWorkerFaces(std::vector<cv::Rect>& dst);

    // ---- landmarks
    Status InitLandMarkInfo();
    Status InitLandMarkInfo(const LandmarkBlobs& blobs);

    // ---- mask and effects
    // The mask of the frame call (kRunFailed: a runner slice failed, no
    // mask) and the mask written into out for the face-mask call.
    Status skinDetect(const FbImage* frame);
    Status skinDetect2(const FbImage* frame, FbImage* out);
    // kNoMemory (one line) when the eyes of a face could not be enlarged
    // for want of memory.
    Status eyesLarger();
    void facesSlender();
    // kRunFailed when a piece of the stage's parallel run failed, kNoMemory
    // when its scratch could not be had (the skin is not retouched).
    Status skinLight();
    Status skinSmooth();

    int32_t m_nThreadNum;
    int32_t m_nMode;
    char m_szModelPath[kModelPathCapacity];
    tagFbFeaturesLevel m_stLevel;
    tagFbFeaturesLevel m_stStrength;
    cv::CascadeClassifier m_cascade;
    FaceInfo m_faceInfo[kMaxTrackedFaces];
    TrackedFace m_trackedFaces[kMaxTrackedFaces];
    int32_t m_activeIndex[kMaxTrackedFaces];
    LandmarkModel m_landmarkModel;
    uint8_t* m_pLandmarkData;
    FrameView m_frameView;  // the frame of the current call, its own width and pitches
    std::vector<cv::Rect> m_vecFaces;
    std::vector<cv::Rect> m_vecPrevFaces;
    int32_t m_nChangeFrame;
    FbImage* m_pFrame;
    FbImage m_workImg;
    _tag_utils_IMAGEINFO m_workerFrame;
    pthread_mutex_t m_workerMutex;
    std::vector<cv::Rect> m_vecWorkerFaces;
    // ---- skin mask (skinDetect, skinDetect2).  The buffer m_pSkinMask
    // (m_nSkinMaskCapacity bytes, one cell per 8 x 8 frame pixels:
    // m_nMaskShift = 3) and m_skinMask, what the retouching stages read
    // through skinMaskView().  Every build clears m_skinMask.valid first and
    // sets it when it has written the whole mask (all 0 when the frame could
    // not be converted: no skin).  A failed mask allocation leaves
    // m_pSkinMask null, the capacity 0 and the mask not valid: skip the
    // stage.  The rows can be 0 for frames under 8 pixels high.
    uint8_t* m_pSkinMask;
    int32_t m_nSkinMaskCapacity;
    // (its state, geometry and build: private, below)
    CQRNParallel m_parallel;
    CQRNParallel m_parallelLight;
    // Scratch memory of the frame: the mask build resets it, then the box
    // filter and later stages of the same frame take pieces with arenaAlloc
    // (common/scratch_arena.h); released with the engine.
    ScratchArena m_scratchArena;
    int32_t m_nMaskShift;
    QRNResize m_resize;
    qrn_utils::ColorConvert m_colorConvert;
    int32_t m_bWorkerStarted;
    LightenTables m_lightenTables;

    // Everything below is the engine's own: its stages use it, tools,
    // benchmarks and tests reach it through EngineProbe
    // (engine/engine_probe.h) only.
private:
    friend class EngineProbe;

    // Sets m_pFrame and m_frameView to frame (the frame the effect stages
    // work on).
    void bindFrame(FbImage* frame);
    // Binds frame and builds its working image (setSmallImg's result).
    Status beginFrame(FbImage* frame);
    // Fits the first n faces of m_vecFaces into m_faceInfo and maps them to
    // the frame; without blendWithPrevious each fit stands on its own.
    void fitFaceLandmarks(FbImage* frame, int n, bool blendWithPrevious);
    // The capture-form search with landmarks: fills m_vecFaces and the first
    // n m_faceInfo records (unblended) and returns n (0 when the working
    // image or the search failed).  The working image is left for the
    // caller to free.
    int detectLandmarks(FbImage* frame);

    // Lightening and / or smoothing of this frame in one pass: the bytes of
    // skinLight followed by skinSmooth, with both stages' log lines
    // (kRunFailed when a piece of the pass failed).
    Status retouchSkin(bool withLightening, bool withSmoothing);
    // Pieces for a parallel run of an effect stage over frame, at most
    // maxPieces (kEffectBytesPerPiece).
    static int effectPieces(const FbImage* frame, int maxPieces);

    // ---- skin mask state, geometry and build
    SkinMaskState m_skinMask;
    // The mask of this frame (rows x cols cells at m_pSkinMask, row stride
    // cols), or a view without data when there is none to read.
    ConstPlaneView skinMaskView() const;
    // Grows the mask buffer to n bytes and clears them; false (buffer null)
    // when that fails.
    bool prepareSkinMask(int n);
    // Starts a mask build for frame: the mask's geometry, an empty (not yet
    // valid) mask of that size.  Its cell count, or -1 when the buffer
    // cannot be had.
    int beginSkinMask(const FbImage* frame);
    // Which call a mask build serves: the frame call (the resizer's
    // conversion, classification on m_parallel, face outlines only with a
    // reshaping level) or the face-mask call (libyuv's conversion on the
    // calling thread, every face's outline).
    enum class SkinMaskUse { kFrame, kFaceMask };
    // The one mask build of both calls: geometry, conversion, colour
    // classification, face outlines, box filter.  kNoMemory (mask cleared
    // when its buffer exists) or kRunFailed (no mask) when it did not finish.
    Status buildSkinMask(const FbImage& frame, SkinMaskUse use);

    // The classifier is shared by the worker thread and the calling thread's
    // capture-form searches; every detectMultiScale on it holds this lock.
    std::mutex m_cascadeMutex;
    // One search of the working image img (or a piece of it) with the
    // classifier, under m_cascadeMutex.  kOk, or no face and one line under
    // caller's name: kRunFailed when the search failed (the classifier is
    // dropped and loaded again by the next search), kLoadFailed when it
    // could not be loaded again.
    Status searchCascade(const char* caller, int line, const cv::Mat& img, std::vector<cv::Rect>& found,
                         double scaleFactor, int minNeighbours, int flags, cv::Size minSize);

    void freeWorkImage();
    // m_bWorkerStarted, read under the base class mutex.
    bool workerStarted();

    // ---- preview detection and tracking (background worker, region search,
    // track continuity of the landmark records, strengths of the fades)
    PreviewTrack m_previewTrack;
    // The tracking strength (0..10) that scales face i's reshaping levels:
    // its slot's in preview mode, full in capture mode.
    int faceTrackStrength(int i) const;
    // The tracking strength that scales the retouching levels: the largest
    // of the held slots' in preview mode (0 with none), full in capture mode.
    int retouchTrackStrength() const;
    // Forgets which tracks the landmark records hold (a frame without a fit).
    void forgetLandmarkTracks();
    // A working image of another size or rotation than the previous preview
    // frame's: every slot, track and known face is dropped and the request
    // count starts again, as on a new engine.  Nothing for the same geometry.
    void followWorkGeometry();
    // Wake-ups posted to the worker that it has not taken yet.
    int pendingWorkerWakeups();

    // Set while an exported call runs on this engine (tryBeginCall, endCall).
    // Uninit takes it like any call and never gives it back: it frees the
    // engine with it.
    std::atomic<bool> m_callInProgress{false};
};

#endif
