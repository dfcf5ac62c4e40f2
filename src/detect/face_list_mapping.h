// The face list's rectangle convention, in one place: how a face of the
// working image becomes an SFaceList entry of the frame, and back.
//
// An entry's (x, y) is where the face's upper-left corner, seen upright,
// lies in the frame; width and height are its extents along the frame's
// axes.  The opposite corner of the face therefore lies at (x + width,
// y + height) only at rotation 0: at 90 it is (x + width, y - height), at
// 180 (x - width, y - height), at 270 (x - width, y + height).
#ifndef QRN_DETECT_FACE_LIST_MAPPING_H
#define QRN_DETECT_FACE_LIST_MAPPING_H

#include <opencv2/core/types.hpp>

#include "qrn_facebeauty.h"

// The two images a face list relates.
struct FaceListGeometry {
    int frameWidth;  // the frame's row length in pixels
    int frameHeight;
    int workWidth;  // the working image
    int workHeight;
    int rotation;  // the frame's: 0, 90, 180 or 270
};

// The entry of a working-image face.  All zero for another rotation.
SFaceRect faceListEntryOfWorkRect(const FaceListGeometry& geometry, const cv::Rect& work);

// The working-image face of an entry, clipped to the working image.  False,
// *work untouched, for an entry that describes no face there: a width or
// height under 1, coordinates beyond any frame, nothing left after the
// clip, another rotation.  For an entry made by faceListEntryOfWorkRect it
// gives back the working rectangle exactly whenever the frame is at least as
// large as the working image along both of its axes.
bool workRectOfFaceListEntry(const FaceListGeometry& geometry, const SFaceRect& entry, cv::Rect* work);

// The frame rectangle an entry covers (top-left corner, positive size).
cv::Rect frameRectOfFaceListEntry(const SFaceRect& entry, int rotation);

// The entry of a frame rectangle (top-left corner, positive size): the
// inverse of frameRectOfFaceListEntry.
SFaceRect faceListEntryOfFrameRect(const cv::Rect& frame, int rotation);

#endif
