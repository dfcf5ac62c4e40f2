// The library's log tags and lines, for kernels and stages alike.
#ifndef QRN_COMMON_QRN_LOG_H
#define QRN_COMMON_QRN_LOG_H

#include <android/log.h>

#define QRN_LOG_TAG "QRNfacebeauty"
#define QRN_UTILS_LOG_TAG "QRNUtils"

#define QRN_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, QRN_LOG_TAG, __VA_ARGS__)
#define QRN_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, QRN_LOG_TAG, __VA_ARGS__)

#endif
