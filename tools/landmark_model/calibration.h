// Fits the calibrated mapping: where dlib's unit square sits relative to the
// Haar-cascade box the engine detects.
#pragma once

#include "engine_model.h"

#include <string>

namespace qrn_tool {

struct FitOptions {
  std::string testdata;  // holds faces/dlib and faces/misc
  std::string cascade;   // OpenCV Haar cascade file
  std::string model;     // dlib shape predictor file
};

struct FitResult {
  Calibration cal;
  int faces = 0;          // faces matched to a Haar box and used
  int faces_seen = 0;     // faces with dlib landmarks
  double rms_s = 0, rms_t = 0;  // residuals in box units
};

FitResult fit_calibration(const FitOptions& opt);

}  // namespace qrn_tool
