// The library's log tags and lines, for kernels and stages alike.
#ifndef QRN_COMMON_QRN_LOG_H
#define QRN_COMMON_QRN_LOG_H

#include <android/log.h>

#define QRN_LOG_TAG "QRNfacebeauty"
#define QRN_UTILS_LOG_TAG "QRNUtils"

// The lowest priority the library logs at, an android_LogPriority value (the
// build option QRN_LOG_MIN_PRIORITY sets it): a line below it is left out of
// the build, its arguments never evaluated.  By default every line the
// library has (debug and above).
#ifndef QRN_LOG_MIN_PRIORITY
#define QRN_LOG_MIN_PRIORITY 3  // ANDROID_LOG_DEBUG
#endif

#define QRN_LOG_AT(priority, tag, ...)                                            \
    do {                                                                          \
        if ((int)(priority) >= QRN_LOG_MIN_PRIORITY)                              \
            (void)__android_log_print((priority), (tag), __VA_ARGS__);            \
    } while (0)

#define QRN_LOGE(...) QRN_LOG_AT(ANDROID_LOG_ERROR, QRN_LOG_TAG, __VA_ARGS__)
#define QRN_LOGD(...) QRN_LOG_AT(ANDROID_LOG_DEBUG, QRN_LOG_TAG, __VA_ARGS__)

#endif
