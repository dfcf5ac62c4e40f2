// Preview-mode detection: the process-wide count of frames without a known
// face, which paces the requests to the background worker.
#ifndef QRN_DETECT_PREVIEW_DETECT_H
#define QRN_DETECT_PREVIEW_DETECT_H

#include <stdint.h>

// Consecutive preview frames (of all engines) that found no known face.
int32_t previewEmptyFrameCount();

#endif
