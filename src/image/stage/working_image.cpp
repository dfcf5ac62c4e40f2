// The upright grey working image, 384 pixels wide, on which detection and
// landmarks run.
#include <stdlib.h>

#include "engine/engine_log.h"
#include "engine/face_beauty_engine.h"
#include "image/image_conversion.h"

Status CFaceBeautyEngine::setSmallImg(const FbImage* frame) {
    timeval start = timeOfDay();
    const int W = frame->width;
    const int H = frame->height;
    const int r = frame->rotation;
    m_workImg.rotation = r;

    float s;
    int other;
    if (r == 90 || r == 270) {
        s = (float)(384.0 / (double)H);
        other = W;
    } else {
        s = 384.0f / (float)W;
        other = H;
    }
    m_workImg.width = kWorkWidth;
    m_workImg.pitch[0] = kWorkWidth;
    int e = (int)(s * (float)other);
    m_workImg.height = (e / 2) * 2;

    free(m_workImg.plane[0]);
    m_workImg.plane[0] = nullptr;
    // A very wide frame scales to no rows at all, a very tall one to a strip
    // no face search can use (and to hundreds of megabytes of search): no
    // working image then, and the frame gets no detection and no effect.
    if (m_workImg.height > kMaxWorkHeight) {
        QRN_LOGE("%s %d working image 384 x %d taller than %d rows: no face search on this frame", "setSmallImg",
                 350, m_workImg.height, kMaxWorkHeight);
    } else if (m_workImg.height > 0) {
        m_workImg.plane[0] = (uint8_t*)malloc((size_t)m_workImg.height * kWorkWidth);
    }
    Status status = Status::kRefused;
    if (m_workImg.plane[0] != nullptr) {
        status = scaleRotatePlane(lumaViewOf(*frame), lumaViewOf(m_workImg), r);
        if (!ok(status)) {
            // The buffer was never written: dropped, so that no search reads
            // its bytes (an earlier frame's picture or garbage) as this frame.
            QRN_LOGE("%s %d working image not scaled: no face search on this frame", "setSmallImg", 358);
            freeWorkImage();
        }
    } else if (m_workImg.height > 0 && m_workImg.height <= kMaxWorkHeight) {
        QRN_LOGE("%s %d out of memory: no working image, no face search on this frame", "setSmallImg", 356);
        status = Status::kNoMemory;
    }

    timeval end = timeOfDay();
    QRN_LOGE("%s %d %p use time %d ms src wxh=[%d x %d] degree=%d", "setSmallImg", 366, (void*)this,
             (int)elapsedMillis(start, end), W, H, r);
    return status;
}
