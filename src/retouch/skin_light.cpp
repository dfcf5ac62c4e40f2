// Skin lightening.  Not built yet: frames are left as they are.
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::skinLight() { return 0; }
