// What the engine worked on in its last frame call, read from its face
// records.  The interface has no call that reports the faces a frame call
// processed, so the tool, which links the engine's objects, reads them.
#ifndef QRNBEAUTY_ENGINE_FACES_H
#define QRNBEAUTY_ENGINE_FACES_H

#include <string>
#include <vector>

#include "detect/face_records.h"
#include "frame_io.h"
#include "qrn_facebeauty.h"

// Faces the last frame call processed: its face list after tracking.
int processedFaceCount(void* handle);

// Those faces in the interface's list form, for the frame of that call.
SFaceList facesUsed(void* handle, const _tag_utils_IMAGEINFO& frame);

// Those faces with their landmarks in frame pixels.  When the call fitted
// landmarks (eye or slimming strength non-zero) these are its fits;
// otherwise they are fitted now on pristine, the frame as it was before the
// call, as a capture call fits them.
std::vector<FaceInfo> landmarksOfFacesUsed(void* handle, OwnedFrame& pristine);

// Preview mode: at least one face is tracked and every tracked face is at
// full strength.
bool trackedFacesAtFullStrength(void* handle);

// {"width":W,"height":H,"rotation":R,"faces":[...]}: the frame and the
// faces of faceObjectsJson.
std::string landmarksJson(const _tag_utils_IMAGEINFO& frame, const std::vector<FaceInfo>& faces);

// [{"rect":[x,y,w,h],"points":[[x,y],...68]},...]: rcFrame and ptFrame of
// each face.
std::string faceObjectsJson(const std::vector<FaceInfo>& faces);

// Moves rcFrame and ptFrame of the faces from the pixels of a frame of
// frameWidth x frameHeight to those of its upright picture (the frame turned
// by rotation, as the tool writes it), in the continuous form of
// uprightPoint (frame_io.h).
void turnLandmarksUpright(std::vector<FaceInfo>& faces, int frameWidth, int frameHeight, int rotation);

#endif
