// QRN face-beauty engine: public interface.
//
// Create an engine with QRNFaceBeautyInit (mode 0 = camera preview stream,
// 1 = still capture; modelPath names an OpenCV cascade classifier file), set
// levels with QRNFaceBeautySetLevel, hand it NV21/NV12 frames with
// QRNFaceBeautyProcess (the frame is beautified in place) and destroy it with
// QRNFaceBeautyUninit.
//
// Calls on one handle must not overlap: make them from one thread, or
// serialise them.  The engine guards itself against an overlap without
// blocking: a call that starts while another call runs on the same handle
// does nothing, logs one line ("... refused: another call on this handle is
// running") and returns 1 (QRNFaceBeautyGetFaceMask returns 0, mask not
// written); the frame of a refused call is not touched.  Different handles
// are independent.  A handle is invalid once QRNFaceBeautyUninit has
// succeeded on it: a call that starts during or after that Uninit reads
// freed memory, as any use of a destroyed object does.
#ifndef QRN_FACEBEAUTY_H
#define QRN_FACEBEAUTY_H

#include <stdint.h>

#include "qrn_utils_imageinfo.h"

// Rectangles a caller may pass in one SFaceList; the engine uses at most the
// first QRN_MAX_FACES of them.
#define QRN_FACELIST_CAPACITY 32
#define QRN_MAX_FACES 10

typedef struct _tag_FaceRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} SFaceRect;

// A count followed by rectangles in frame pixels.  x, y is the frame position
// of the face's upper-left corner as seen upright; width and height are its
// extents along the frame's axes.  A list returned by QRNFaceBeautyGetFacelist
// can be passed back unchanged to QRNFaceBeautyProcessWithFaces.
typedef struct _tag_FaceList {
    int32_t count;
    SFaceRect faces[QRN_FACELIST_CAPACITY];
} SFaceList;

// Effect levels, each 0..100; every larger value (the field is unsigned, so
// also what a negative int becomes) is clamped to 100.
typedef struct _tag_FbFeaturesLevel {
    uint32_t u32SmoothLevel;
    uint32_t u32LightenLevel;
    uint32_t u32ReservedLevel;
    uint32_t u32SlendLevel;
    uint32_t u32EnlargeEyeLevel;
    uint32_t u32Reserved[5];
} tagFbFeaturesLevel;

// Frames are NV21 or NV12 (QRN_FORMAT_YUV420SP is read as NV21) of an even
// u32Width x u32Height: u32Height rows of luma at pu8Plane[0], u32Pitch[0]
// bytes apart, and u32Height / 2 rows of u32Width interleaved chroma bytes at
// pu8Plane[1], u32Pitch[1] bytes apart (u32Pitch[1] = 0 means u32Pitch[0]).
// Either pitch may exceed the width (camera buffers often pad their rows):
// the bytes behind the width are padding, never read as image and never
// written, so a padded frame gives exactly the result of the same picture
// tightly packed.  The planes may lie in separate buffers; each must hold its
// rows at its own pitch.  A pitch below the width is refused with 1 and one
// log line, and the frame is not touched.
//
// All functions return 0 on success, 1 for a missing handle or argument or a
// frame that cannot be processed safely, 2 for an initialisation failure.
//
// No C++ exception leaves these functions.  An error inside the engine that
// would raise one (memory running out, a library error) is logged in one line
// and answered with 1; a frame call answering 1 that way may have changed the
// frame already, so the frame may then hold part of the effects.
//
// A frame whose upright working image would be more than 8 times as tall as
// it is wide (e.g. 16 x 32766 upright, or 32766 x 16 at rotation 90) is beyond
// any face search: it gets no detection and no effect (caller face lists are
// ignored for it too), the call logs one line and returns 0, frame unchanged.

// mode 0 = preview, 1 = capture; any other mode returns 1 and creates nothing.
int QRNFaceBeautyInit(void** handle, int mode, const char* modelPath);
// Destroys the engine and sets *handle to NULL, so a second call does nothing.
// While another call runs on the handle it destroys nothing, leaves *handle
// as it is and returns 1 (its entry line and the refusal line): call it
// again once that call has returned.
int QRNFaceBeautyUninit(void** handle);
int QRNFaceBeautySetLevel(void* handle, tagFbFeaturesLevel* level);
int QRNFaceBeautyGetLevel(void* handle, tagFbFeaturesLevel* level);
int QRNFaceBeautyProcess(void* handle, _tag_utils_IMAGEINFO* image);
// As QRNFaceBeautyProcess, with the caller's faces instead of the engine's
// search.  A NULL faces is not a missing argument: the engine then searches
// the frame itself, exactly as QRNFaceBeautyProcess does, and returns 0.
int QRNFaceBeautyProcessWithFaces(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces);
int QRNFaceBeautyGetFacelist(void* handle, _tag_utils_IMAGEINFO* image, SFaceList* faces);
// Returns the number of faces found (0, 1 or 2), or 1 for a missing handle or
// argument; with 0 faces the mask is not written.  A mask that cannot be
// built (memory running out) is not written either, and the call answers 0;
// so does a call refused for overlapping another call on the handle.
int QRNFaceBeautyGetFaceMask(void* handle, _tag_utils_IMAGEINFO* image, _tag_utils_IMAGEINFO* mask);

#endif
