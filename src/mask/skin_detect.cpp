// Skin mask at one eighth of the frame, and the face/skin mask of the
// face-mask call.  Not built yet: no mask is made.
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::skinDetect(const FbImage* frame) { return 0; }

int CFaceBeautyEngine::skinDetect2(const FbImage* frame, FbImage* out) { return 0; }
