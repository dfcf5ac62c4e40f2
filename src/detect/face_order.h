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

// The classifier can return two overlapping boxes for one face (at two
// scales, or shifted by part of a face).  On faces in the fixed order, drops
// every face whose centre (x + width / 2, y + height / 2) lies inside a face
// kept before it, which is at least as large; the others keep their order.
// Allocates nothing.
void dropFacesCentredInLarger(std::vector<cv::Rect>& faces);

// Sorts faces into the fixed order, then drops the doubles as above.
void orderFacesDroppingDoubles(std::vector<cv::Rect>& faces);

#endif
