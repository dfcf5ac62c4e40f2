// The real frames the pinned outputs (pins/output_pin_test.cpp) and the
// output digests (pins/output_digest_test.cpp) process: each test photo
// turned to every rotation, as NV21 and as NV12.
#ifndef QRN_TEST_REAL_FRAMES_H
#define QRN_TEST_REAL_FRAMES_H

#include <stddef.h>

#include <functional>
#include <string>

#include "frame_io.h"

// A photo's file name without its folder and extension.
std::string photoStem(const std::string& photo);

// "<stem>_r<rotation>_nv12" or "..._nv21": the name of a real frame.
std::string realFrameName(const std::string& photo, int rotation, bool nv12);

// Calls fn for every photo (read from the test data; a missing one fails the
// test) at rotations 0, 90, 180, 270, each as NV21 and then as NV12.
using RealFrameFn = std::function<void(const char* photo, int rotation, bool nv12, OwnedFrame& in)>;
void forEachRealFrame(const char* const* photos, size_t count, const RealFrameFn& fn);
template <size_t N>
void forEachRealFrame(const char* const (&photos)[N], const RealFrameFn& fn) {
    forEachRealFrame(photos, N, fn);
}

#endif
