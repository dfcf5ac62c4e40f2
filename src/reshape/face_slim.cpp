// Face slimming.  Not built yet: frames are left as they are.
#include "engine/face_beauty_engine.h"

int CFaceBeautyEngine::facesSlender() { return 0; }
