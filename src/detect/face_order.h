// The fixed order of detected faces: results must not depend on the order in
// which a threaded classifier happens to return its rectangles.
#ifndef QRN_DETECT_FACE_ORDER_H
#define QRN_DETECT_FACE_ORDER_H

#include <opencv2/core/types.hpp>
#include <vector>

// Largest area first; equal areas by y, then by x (smaller first).  Faces
// equal in all of these are identical, so the order is total.
bool faceComesFirst(const cv::Rect& a, const cv::Rect& b);

// Sorts faces into that order.
void sortFacesLargestFirst(std::vector<cv::Rect>& faces);

#endif
