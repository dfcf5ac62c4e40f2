// The fixed order of detected faces.
#include "detect/face_order.h"

#include <stdint.h>

#include <algorithm>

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
