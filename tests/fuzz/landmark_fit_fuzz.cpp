// Fuzz target: the landmark fit on a working image of any size with a face
// box anywhere (inside, across an edge, far outside), with or without a
// previous fit to blend with.  The image lies in a buffer of exactly its
// size, so AddressSanitizer reports any sample read outside it; the points
// must come out near the box (the model's leaves move a point by a bounded
// part of the box), a blended fit between the previous one and the new one.
#include <stdint.h>

#include <algorithm>

#include "detect/face_records.h"
#include "fuzz_input.h"
#include "landmark/landmark_fit.h"
#include "landmark/landmark_model.h"

namespace {

LandmarkModel g_model;

// The kernel on a packed grey image (the working image's pitch is its
// width), its points stored in the record as the stage stores them.
int fit(FuzzBuffer& pixels, int width, int height, FaceInfo& face) {
    LandmarkShape points;
    const int rc = fitLandmarks(packedView<const uint8_t>(pixels.data(), width, height), face.rcWork, &points, g_model);
    if (rc == 0) storeLandmarkFit(face, points);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static uint8_t* data = nullptr;
    fuzzCheck(ok(acquireSharedLandmarkModel(embeddedLandmarkBlobs(), &data, &g_model)), "landmark model unpacked");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t sizeMode = in.u8();
    int width, height;
    if (sizeMode < 192) {
        width = in.range(1, 384);
        height = in.range(1, 512);
    } else {
        width = in.range(1, 4096);
        height = in.range(1, 4096);
        if ((int64_t)width * height > (1 << 20)) height = std::max(1, (1 << 20) / width);
    }
    FaceInfo face = FaceInfo();
    // A box anywhere around the image, as large as twice the image, or far
    // away and huge.  Sides and corners stay within 2^24: the box's height
    // times 110 (landmarkBoxOf) leaves int beyond 2^31 / 110, which no box of
    // the engine (inside the working image) comes near.
    auto bounded = [](int32_t v) { return std::clamp(v, -(1 << 24), 1 << 24); };
    face.rcWork.x = bounded(in.coord(-width, 2 * width));
    face.rcWork.y = bounded(in.coord(-height, 2 * height));
    face.rcWork.width = bounded(in.coord(1, 2 * std::max(width, height)));
    face.rcWork.height = bounded(in.coord(1, 2 * std::max(width, height)));
    const bool blend = in.u8() & 1;
    // The previous fit: points near the image, as a fit of a box on it gives.
    LandmarkShape previous;
    for (int& v : previous.pt) v = in.range(-2 * width, 3 * width);
    if (blend) {
        face.ptWork = previous;
        face.bLandmarksValid = 1;
    }
    const uint32_t seed = in.u32();
    FuzzBuffer pixels((size_t)width * height);
    pixels.fill(in.rest(), in.left(), seed);

    fuzzCheck(fit(pixels, width, height, face) == 0, "fit with a model answers 0");
    fuzzCheck(face.bLandmarksValid == 1, "a fit leaves valid landmarks");
    // Where the box is a plausible one (not near the int32 limits), every
    // point lies within a few box sizes of it.
    const LandmarkBox box = landmarkBoxOf(face.rcWork);
    const int64_t reach = 4 * (int64_t)std::max(std::abs((int64_t)box.w), std::abs((int64_t)box.h)) + 64;
    const bool plausible = std::abs((int64_t)box.x) < (1 << 24) && std::abs((int64_t)box.y) < (1 << 24) &&
                           std::abs((int64_t)box.w) < (1 << 24) && std::abs((int64_t)box.h) < (1 << 24);
    if (plausible) {
        for (int k = 0; k < kLandmarkPoints; ++k) {
            int64_t x = face.ptWork.pt[2 * k], y = face.ptWork.pt[2 * k + 1];
            if (blend) {
                // (4 * previous + new) / 5: the new point lies 5 / 1 as far off.
                x = 5 * x - 4 * (int64_t)previous.pt[2 * k];
                y = 5 * y - 4 * (int64_t)previous.pt[2 * k + 1];
            }
            fuzzCheck(x >= box.x - reach - 5 && x <= box.x + box.w + reach + 5 && y >= box.y - reach - 5 &&
                          y <= box.y + box.h + reach + 5,
                      "fitted points lie near the face box");
        }
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    auto seed = [](int w, int h, int x, int y, int bw, int bh, int blend, uint32_t noise) {
        FuzzSeedBytes b;
        const int m = std::max(w, h);
        b.u8(0).range(1, w).range(1, h).coord(-w, x).coord(-h, y).coord(1, bw).coord(1, bh).u8(blend);
        for (int k = 0; k < kLandmarkCoords; ++k) b.range(-2 * w, x + bw / 2 + (k % 7) * 3);
        b.i32(noise).noise(2048, noise);
        (void)m;
        return b.b;
    };
    s.push_back({"working_384x288_face_inside", seed(384, 288, 120, 80, 140, 140, 0, 1)});
    s.push_back({"working_384x512_face_blended", seed(384, 512, 100, 150, 160, 170, 1, 2)});
    s.push_back({"face_across_left_edge", seed(384, 288, -60, 40, 150, 150, 0, 3)});
    s.push_back({"face_larger_than_image", seed(64, 48, -20, -20, 120, 100, 0, 4)});
    s.push_back({"image_1x1", seed(1, 1, 0, 0, 1, 1, 1, 5)});
    return s;
}
