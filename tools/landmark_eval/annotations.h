// Annotated faces of imglab XML files and the landmark error measure.
#ifndef QRN_LANDMARK_EVAL_ANNOTATIONS_H
#define QRN_LANDMARK_EVAL_ANNOTATIONS_H

#include <opencv2/core.hpp>
#include <string>
#include <vector>

struct AnnotatedFace {
    cv::Rect box;                    // the annotation's box
    std::vector<cv::Point2f> points;  // 68 points, photo pixels
};

struct AnnotatedPhoto {
    std::string file;  // relative to the XML's folder
    std::vector<AnnotatedFace> faces;
};

// Reads <image file=..><box top left width height><part name x y/>...
// Faces without all 68 parts are skipped.  Returns false when the file
// cannot be read.
bool readImglabXml(const std::string& path, std::vector<AnnotatedPhoto>& photos);

// Mean point distance divided by the distance of points 36 and 45 (the
// outer eye corners) of the reference.
double landmarkError(const std::vector<cv::Point2f>& fitted, const std::vector<cv::Point2f>& reference);

// Index of the annotated face whose points' centre lies inside rect and is
// nearest its centre; -1 when none does.
int matchFace(const cv::Rect& rect, const std::vector<AnnotatedFace>& faces);

#endif
