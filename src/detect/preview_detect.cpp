// Preview-mode detection: region searches around the tracked faces, fed by
// the background worker.  Not built yet: preview frames report no face.
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::faceDetectPreview(std::vector<cv::Rect>& out) { return 0; }
