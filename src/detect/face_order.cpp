// The fixed order of detected faces.
#include "detect/face_order.h"

#include <stdint.h>

#include <algorithm>

// Gives detected boxes an order that depends only on their values, then removes repeated boxes of
// one face. The sort must come before the removal, which compares a box only with those already
// kept and so relies on larger ones coming first. Areas and edges are computed in 64 bits so that
// large values cannot overflow.
bool faceComesFirst(const cv::Rect& a, const cv::Rect& b) {
    const int64_t areaA = (int64_t)a.width * a.height;
    const int64_t areaB = (int64_t)b.width * b.height;
    if (areaA != areaB) return areaA > areaB;
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    // Same area and corner: order by shape, so that no two distinct
    // rectangles compare equal.
    if (a.width != b.width) return a.width > b.width;
    return false;
}

void sortFacesLargestFirst(std::vector<cv::Rect>& faces) { std::sort(faces.begin(), faces.end(), faceComesFirst); }

namespace {

bool holdsPoint(const cv::Rect& r, int64_t x, int64_t y) {
    return x >= r.x && x < (int64_t)r.x + r.width && y >= r.y && y < (int64_t)r.y + r.height;
}

}  // namespace

void dropFacesCentredInLarger(std::vector<cv::Rect>& faces) {
    size_t kept = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const cv::Rect f = faces[i];
        const int64_t cx = (int64_t)f.x + f.width / 2;
        const int64_t cy = (int64_t)f.y + f.height / 2;
        bool inside = false;
        for (size_t k = 0; k < kept && !inside; ++k) inside = holdsPoint(faces[k], cx, cy);
        // Compacts in place: kept never passes i, so no unread box is overwritten.
        if (!inside) faces[kept++] = f;
    }
    faces.resize(kept);
}

void orderFacesDroppingDoubles(std::vector<cv::Rect>& faces) {
    sortFacesLargestFirst(faces);
    dropFacesCentredInLarger(faces);
}
