/*
 * Turns imglab XML text into photos with 68-point faces and measures fitted landmarks against
 * them. The reader scans tag by tag and keeps a current photo and a current face as its state: an
 * image tag opens a photo, a box tag starts a face, part tags fill its points and the closing box
 * tag stores it. A caller then picks the stored face for a detected rectangle with matchFace and
 * hands that face's points to landmarkError as the reference.
 */
#include "annotations.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// The value of attr="..." or attr='...' inside tag, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
    size_t p = 0;
    while ((p = tag.find(name, p)) != std::string::npos) {
        size_t q = p + name.size();
        // The name has to open the tag or follow white space, so a search for "x" passes over an
        // attribute whose name merely ends in x.
        bool boundary = p == 0 || tag[p - 1] == ' ' || tag[p - 1] == '\t' || tag[p - 1] == '\n';
        if (boundary && q < tag.size() && tag[q] == '=' && q + 1 < tag.size()) {
            char quote = tag[q + 1];
            size_t end = tag.find(quote, q + 2);
            if (end == std::string::npos) return "";
            return tag.substr(q + 2, end - q - 2);
        }
        p = q;
    }
    return "";
}

}  // namespace

bool readImglabXml(const std::string& path, std::vector<AnnotatedPhoto>& photos) {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    AnnotatedPhoto* photo = nullptr;
    AnnotatedFace face;
    bool inBox = false;
    for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
        size_t end = text.find('>', p);
        if (end == std::string::npos) break;
        const std::string tag = text.substr(p + 1, end - p - 1);
        if (tag.compare(0, 6, "image ") == 0) {
            photos.push_back(AnnotatedPhoto{attribute(tag, "file"), {}});
            // push_back may move the photos, so the pointer is taken again after each one.
            photo = &photos.back();
        } else if (tag.compare(0, 4, "box ") == 0 && photo) {
            face = AnnotatedFace();
            face.box = cv::Rect(atoi(attribute(tag, "left").c_str()), atoi(attribute(tag, "top").c_str()),
                                atoi(attribute(tag, "width").c_str()), atoi(attribute(tag, "height").c_str()));
            // -1 stands for a part not seen yet. The closing box tag stores the face only if no
            // coordinate is negative.
            face.points.assign(68, cv::Point2f(-1, -1));
            inBox = true;
            // A self-closed box has no parts, so it is never stored.
            if (!tag.empty() && tag.back() == '/') inBox = false;
        } else if (tag.compare(0, 5, "part ") == 0 && inBox) {
            int index = atoi(attribute(tag, "name").c_str());
            if (index >= 0 && index < 68)
                face.points[index] =
                    cv::Point2f((float)atof(attribute(tag, "x").c_str()), (float)atof(attribute(tag, "y").c_str()));
        } else if (tag == "/box" && inBox) {
            inBox = false;
            bool complete = true;
            for (const cv::Point2f& pt : face.points) complete &= pt.x >= 0 && pt.y >= 0;
            if (complete && photo) photo->faces.push_back(face);
        }
    }
    return true;
}

double landmarkError(const std::vector<cv::Point2f>& fitted, const std::vector<cv::Point2f>& reference) {
    double sum = 0;
    for (size_t k = 0; k < reference.size(); ++k) sum += cv::norm(fitted[k] - reference[k]);
    // Dividing by the eye distance makes photos of different sizes comparable: a mean distance of
    // 3 pixels with eyes 100 pixels apart gives 0.03. Coinciding eye points give INFINITY instead
    // of a division by zero.
    const double eyes = cv::norm(reference[36] - reference[45]);
    return eyes > 0 ? sum / reference.size() / eyes : INFINITY;
}

int matchFace(const cv::Rect& rect, const std::vector<AnnotatedFace>& faces) {
    int best = -1;
    double bestDistance = 1e30;
    const cv::Point2f centre(rect.x + rect.width / 2.0f, rect.y + rect.height / 2.0f);
    for (size_t i = 0; i < faces.size(); ++i) {
        cv::Point2f c(0, 0);
        for (const cv::Point2f& p : faces[i].points) c += p;
        c *= 1.0f / faces[i].points.size();
        if (!cv::Rect2f(rect).contains(c)) continue;
        double d = cv::norm(c - centre);
        if (d < bestDistance) bestDistance = d, best = (int)i;
    }
    return best;
}
