/*
 * Names and builds the frames of a photo set: each photo is loaded once, turned for each rotation
 * and converted anew for each chroma order before the callback gets it.
 */
#include "support/real_frames.h"

#include "support/test_support.h"

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
std::string photoStem(const std::string& photo) {
    std::string s = photo.substr(photo.rfind('/') + 1);
    return s.substr(0, s.rfind('.'));
}

std::string realFrameName(const std::string& photo, int rotation, bool nv12) {
    return photoStem(photo) + "_r" + std::to_string(rotation) + (nv12 ? "_nv12" : "_nv21");
}

void forEachRealFrame(const char* const* photos, size_t count, const RealFrameFn& fn) {
    for (size_t p = 0; p < count; ++p) {
        const cv::Mat upright = loadTestPhoto(photos[p]);
        if (upright.empty()) {
            ADD_FAILURE() << photos[p] << " was not read";
            continue;
        }
        for (int rotation : {0, 90, 180, 270}) {
            const cv::Mat sideways = sidewaysFrame(upright, rotation);
            for (bool nv12 : {false, true}) {
                OwnedFrame in = frameFromBgr(sideways, nv12, rotation);
                fn(photos[p], rotation, nv12, in);
            }
        }
    }
}
