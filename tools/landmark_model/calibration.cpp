/*
 * Fits the straight lines that carry mean-shape coordinates to positions inside a Haar cascade
 * box, one line per axis. For each photo it takes landmarks from the annotations or computes them
 * with dlib, moves them into a scaled grey working image, runs the cascade there and pairs each
 * face with at most one box. Each paired face adds 68 samples to the x list and 68 to the y list,
 * and fit_line turns each list into an offset, a scale and a residual. Failures are thrown as
 * runtime errors, so a returned result rests on at least three paired faces.
 */
#include "calibration.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qrn_tool {

namespace {

// The progress line in fit_calibration has 384 written into its format string, so a change here
// needs one there too.
constexpr int kWorkWidth = 384;

struct Face {
  std::vector<cv::Point2d> pts;  // 68 points, source image pixels
};

// Value of attribute `name` in one XML tag, or "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  // The leading space and the equals sign pin down the whole name, so "x" cannot match inside a
  // longer attribute name.
  const std::string key = " " + name + "=";
  size_t p = tag.find(key);
  if (p == std::string::npos) return "";
  p += key.size();
  const char quote = tag[p];
  const size_t e = tag.find(quote, p + 1);
  return tag.substr(p + 1, e - p - 1);
}

// dlib imglab XML: <image file=..><box ..><part name='00' x=.. y=../>..</box></image>
void read_imglab(const std::string& path, std::map<std::string, std::vector<Face>>& faces) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string xml = ss.str();
  std::string image;
  Face* face = nullptr;
  for (size_t p = xml.find('<'); p != std::string::npos; p = xml.find('<', p + 1)) {
    const size_t e = xml.find('>', p);
    if (e == std::string::npos) break;
    const std::string tag = xml.substr(p, e - p + 1);
    if (tag.rfind("<image ", 0) == 0) {
      image = attribute(tag, "file");
    } else if (tag.rfind("<box ", 0) == 0) {
      // Several boxes in one image append to the same map entry, and an image without boxes gets
      // none. NAN marks a part not yet read, which the closing box tag checks for. The pointer is
      // taken after the push because growth may move the faces.
      faces[image].push_back(Face{std::vector<cv::Point2d>(kPoints, cv::Point2d(NAN, NAN))});
      face = &faces[image].back();
    } else if (tag.rfind("<part ", 0) == 0 && face) {
      // stoi reads base 10, so a padded name such as '08' gives 8. A missing name yields an empty
      // string, on which stoi throws.
      const int idx = std::stoi(attribute(tag, "name"));
      if (idx < 0 || idx >= kPoints) throw std::runtime_error(path + ": bad part name");
      face->pts[idx] = cv::Point2d(std::stod(attribute(tag, "x")), std::stod(attribute(tag, "y")));
    } else if (tag.rfind("</box", 0) == 0) {
      for (const auto& pt : face->pts)
        if (std::isnan(pt.x)) throw std::runtime_error(path + ": a face lacks some of its 68 parts");
      face = nullptr;
    }
  }
}

bool is_image(const fs::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The engine's working image: luma scaled to 384 columns, even height.
cv::Mat working_image(const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  const float s = float(kWorkWidth) / float(bgr.cols);
  // Clearing the lowest bit rounds down to an even height. A 1000x755 photo scales to 289.92 rows,
  // is cut to 289 and becomes 288. The vertical scale can therefore differ slightly from the
  // horizontal one.
  const int h = int(s * float(bgr.rows)) & ~1;
  cv::Mat work;
  cv::resize(grey, work, cv::Size(kWorkWidth, h), 0, 0, cv::INTER_LINEAR);
  return work;
}

struct Sample {
  double m, y;  // mean-shape coordinate, box coordinate
};

// Least squares for y = a + b * m, with rms as the root mean square of what is left over. Samples
// (0, 0.1) and (1, 0.9) give b = (2 * 0.9 - 1 * 1) / (2 * 1 - 1 * 1) = 0.8, a = (1 - 0.8) / 2 =
// 0.1 and rms 0. The m values must not all be equal, or the denominator is zero.
void fit_line(const std::vector<Sample>& v, double& a, double& b, double& rms) {
  double n = double(v.size()), sm = 0, sy = 0, smm = 0, smy = 0;
  for (const auto& s : v) {
    sm += s.m; sy += s.y; smm += s.m * s.m; smy += s.m * s.y;
  }
  b = (n * smy - sm * sy) / (n * smm - sm * sm);
  a = (sy - b * sm) / n;
  double e = 0;
  for (const auto& s : v) e += (s.y - a - b * s.m) * (s.y - a - b * s.m);
  rms = std::sqrt(e / n);
}

}  // namespace

FitResult fit_calibration(const FitOptions& opt) {
  const SourceModel src = load_source_model(opt.model);

  cv::CascadeClassifier cascade;
  if (!cascade.load(opt.cascade)) throw std::runtime_error("cannot load cascade " + opt.cascade);

  // dlib's full-predictor landmarks: given for the annotated photos, computed
  // here (HOG detector + full shape predictor) for every other photo.
  const fs::path faces_dir = fs::path(opt.testdata) / "faces";
  std::map<std::string, std::vector<Face>> annotated;
  for (const char* xml : {"training_with_face_landmarks.xml", "testing_with_face_landmarks.xml"})
    read_imglab((faces_dir / "dlib" / xml).string(), annotated);

  std::vector<fs::path> images;
  for (const char* sub : {"dlib", "misc"})
    for (const auto& e : fs::directory_iterator(faces_dir / sub))
      if (e.is_regular_file() && is_image(e.path())) images.push_back(e.path());
  // Directory iteration has no defined order. Sorting keeps the printed lines and the order of the
  // floating-point sums the same from run to run.
  std::sort(images.begin(), images.end());

  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::shape_predictor predictor;
  // The same model file supplied src, so the computed landmarks and the mean shape they are fitted
  // against belong together.
  dlib::deserialize(opt.model) >> predictor;

  std::vector<Sample> xs, ys;
  FitResult res;
  for (const auto& path : images) {
    const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
    if (bgr.empty()) throw std::runtime_error("cannot read " + path.string());

    std::vector<Face> faces;
    // Only photos in the dlib folder are looked up, so a photo in misc with the same file name
    // does not pick up their landmarks. A dlib photo with no entry goes through the detector as
    // well.
    const auto it = path.parent_path().filename() == "dlib"
                        ? annotated.find(path.filename().string())
                        : annotated.end();
    if (it != annotated.end()) {
      faces = it->second;
    } else {
      // Wraps the pixels of bgr without copying them, so bgr must outlive img.
      dlib::cv_image<dlib::bgr_pixel> img(bgr);
      for (const auto& r : detector(img)) {
        const dlib::full_object_detection d = predictor(img, r);
        Face f;
        for (unsigned long k = 0; k < d.num_parts(); ++k)
          f.pts.emplace_back(double(d.part(k).x()), double(d.part(k).y()));
        faces.push_back(f);
      }
    }

    const cv::Mat work = working_image(bgr);
    // The smallest box searched for is a fifteenth of the shorter side: a 384x288 working image
    // gives 19 pixels.
    const int min_side = int(std::min(work.cols, work.rows) / 15.0);
    std::vector<cv::Rect> boxes;
    cascade.detectMultiScale(work, boxes, 1.2, 3, 0, cv::Size(min_side, min_side), cv::Size());

    // Source pixel centres to working-image pixel centres, as cv::resize maps them.
    const double kx = double(work.cols) / bgr.cols, ky = double(work.rows) / bgr.rows;
    std::set<size_t> used;
    int matched = 0;
    for (const Face& f : faces) {
      ++res.faces_seen;
      std::vector<cv::Point2d> w;
      cv::Point2d centre(0, 0);
      for (const auto& p : f.pts) {
        // The half pixel shifts from pixel indices to centres and back. With kx = 0.384, x = 499.5
        // becomes 500 * 0.384 - 0.5 = 191.5.
        w.emplace_back((p.x + 0.5) * kx - 0.5, (p.y + 0.5) * ky - 0.5);
        centre += w.back() * (1.0 / kPoints);
      }
      // The box holding most of the face's points, the closest centre on a tie.
      int best = -1, best_in = 0;
      double best_dist = 0;
      for (size_t b = 0; b < boxes.size(); ++b) {
        if (used.count(b)) continue;
        const cv::Rect& r = boxes[b];
        int in = 0;
        for (const auto& p : w)
          in += p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
        const double dist = std::hypot(r.x + r.width / 2.0 - centre.x, r.y + r.height / 2.0 - centre.y);
        // Since best_in starts at 0 and a tie needs in > 0, a box that holds none of the points is
        // never chosen.
        if (in > best_in || (in == best_in && in > 0 && dist < best_dist)) {
          best = int(b); best_in = in; best_dist = dist;
        }
      }
      // A real match holds most of the points and the face's centre.
      if (best < 0 || best_in < kPoints / 2 || !boxes[best].contains(cv::Point(int(centre.x), int(centre.y))))
        continue;
      // A taken box is closed to later faces, so its samples enter the fit once.
      used.insert(size_t(best));
      ++matched;
      const cv::Rect& r = boxes[best];
      for (int k = 0; k < kPoints; ++k) {
        // Positions are stored as fractions of the box, which makes boxes of different sizes
        // comparable: x = 150 in a box from 100 with width 200 gives 0.25. Points outside the box
        // fall below 0 or above 1 and are kept.
        xs.push_back({src.mean_shape[2 * k], (w[k].x - r.x) / r.width});
        ys.push_back({src.mean_shape[2 * k + 1], (w[k].y - r.y) / r.height});
      }
      std::fprintf(stderr, "  box %3d,%3d %3dx%-3d  %2d points inside, jaw width %.2f box\n", r.x, r.y,
                   r.width, r.height, best_in, (w[16].x - w[0].x) / r.width);
    }
    res.faces += matched;
    std::fprintf(stderr, "%-28s %4dx%-4d work 384x%-3d faces %d, Haar boxes %zu, matched %d\n",
                 path.filename().string().c_str(), bgr.cols, bgr.rows, work.rows,
                 int(faces.size()), boxes.size(), matched);
  }
  if (res.faces < 3) throw std::runtime_error("too few faces matched a Haar box to fit");
  // The axes are fitted separately, so the box may stretch the shape differently across and down.
  fit_line(xs, res.cal.ax, res.cal.sx, res.rms_s);
  fit_line(ys, res.cal.ay, res.cal.sy, res.rms_t);
  return res;
}

}  // namespace qrn_tool
