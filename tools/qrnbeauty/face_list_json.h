// Face lists as JSON: {"width":W,"height":H,"rotation":R,"faces":[{"x":..,"y":..,"w":..,"h":..},...]},
// rectangles in the interface's frame-pixel form.  A face may instead give
// {"rect":[x,y,w,h],...}, the top-left frame rectangle that --landmarks
// prints, so its output can be handed back too.
#ifndef QRNBEAUTY_FACE_LIST_JSON_H
#define QRNBEAUTY_FACE_LIST_JSON_H

#include <string>

#include "qrn_facebeauty.h"

std::string faceListJson(const _tag_utils_IMAGEINFO& frame, const SFaceList& list);

// A face list read back; width, height and rotation are -1 when the file
// does not give them.
struct FaceListFile {
    SFaceList list;  // as written: entries, or frame rectangles where frameRect is set
    bool frameRect[QRN_FACELIST_CAPACITY] = {};
    int width = -1, height = -1, rotation = -1;
};

// The list to hand to the engine for a frame of this rotation: frame
// rectangles turned into the entries that describe them.
SFaceList faceListForRotation(const FaceListFile& file, int rotation);

// Parses text as strict JSON (the whole text, nothing after the value) and
// takes its "faces" array; every face needs integer x, y, w and h, or a
// "rect" of four integers, with w and h at least 1.  On failure error holds
// one line saying where and why.
bool parseFaceListJson(const std::string& text, FaceListFile& out, std::string& error);
bool readFaceListJson(const std::string& path, FaceListFile& out, std::string& error);

#endif
