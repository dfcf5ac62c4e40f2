// Skin smoothing.  Not built yet: frames are left as they are.
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::skinSmooth() { return 0; }
