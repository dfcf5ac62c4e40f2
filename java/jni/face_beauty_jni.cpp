// JNI glue of com.qrn.facebeauty.FaceBeautyEngine over the library's eight
// interface functions. Every failure becomes a FaceBeautyException carrying
// the engine's code; nothing here lets a bad argument reach the engine.
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "qrn_facebeauty.h"

namespace {

constexpr int kInvalid = 1;  // missing engine or argument, refused frame
constexpr int kMinSide = 16;
constexpr int kMaxSide = 32767;

jclass g_exceptionClass = nullptr;
jmethodID g_exceptionInit = nullptr;

// What a Java engine's handle points to: the engine and the buffer that
// strided frames are packed into (kept from frame to frame).
struct JniEngine {
    void* engine = nullptr;
    uint8_t* packed = nullptr;  // malloc'd
    size_t packedCapacity = 0;
};

// The packed buffer of at least `bytes` bytes, or null when it cannot be had.
uint8_t* packedBuffer(JniEngine* e, size_t bytes) {
    if (e->packedCapacity < bytes) {
        free(e->packed);
        e->packedCapacity = 0;
        e->packed = static_cast<uint8_t*>(malloc(bytes));
        if (e->packed == nullptr) return nullptr;
        e->packedCapacity = bytes;
    }
    return e->packed;
}

void throwEngineError(JNIEnv* env, int code, const char* message) {
    if (env->ExceptionCheck()) return;
    jstring text = env->NewStringUTF(message);
    if (text == nullptr) return;  // OutOfMemoryError pending
    jobject error = env->NewObject(g_exceptionClass, g_exceptionInit, (jint)code, text);
    if (error != nullptr) env->Throw(static_cast<jthrowable>(error));
}

JniEngine* engineOf(JNIEnv* env, jlong handle) {
    JniEngine* e = reinterpret_cast<JniEngine*>(handle);
    if (e == nullptr || e->engine == nullptr) throwEngineError(env, kInvalid, "engine is closed");
    return e;
}

// The frames the engine accepts; checked before any buffer size is computed
// from width and height. Null when acceptable, else the reason.
const char* frameProblem(int format, int width, int height, int rotation) {
    if (format < 0 || format > 2) return "unsupported pixel format";
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return "rotation is not 0, 90, 180 or 270";
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide)
        return "width or height outside 16..32767";
    if ((width & 1) || (height & 1)) return "odd width or height";
    return nullptr;
}

// Bytes of a tightly packed semi-planar 4:2:0 frame.
int64_t packedFrameBytes(int width, int height) { return (int64_t)width * height + (int64_t)width * (height / 2); }

_tag_utils_IMAGEINFO frameInfo(uint8_t* y, int yPitch, uint8_t* uv, int format, int width, int height,
                               int rotation) {
    _tag_utils_IMAGEINFO info;
    memset(&info, 0, sizeof info);
    info.u32PixelFormat = format;
    info.u32Width = width;
    info.u32Height = height;
    info.pu8Plane[0] = y;
    info.pu8Plane[1] = uv;
    info.u32Pitch[0] = yPitch;
    info.u32Pitch[1] = yPitch;  // the engine refuses a chroma pitch other than pitch 0 (or 0)
    info.u32Rotation = rotation;
    return info;
}

// Checks a tightly packed frame array; false with an exception pending when
// it cannot be handed to the engine.
bool checkFrameArray(JNIEnv* env, jbyteArray frame, int format, int width, int height, int rotation) {
    if (frame == nullptr) {
        throwEngineError(env, kInvalid, "frame is null");
        return false;
    }
    if (const char* problem = frameProblem(format, width, height, rotation)) {
        throwEngineError(env, kInvalid, problem);
        return false;
    }
    if ((int64_t)env->GetArrayLength(frame) < packedFrameBytes(width, height)) {
        throwEngineError(env, kInvalid, "frame array shorter than width * height * 3 / 2");
        return false;
    }
    return true;
}

// Pins a Java array for the length of one engine call. The engine's threads
// never call back into Java, so the critical region holds no JNI call.
class PinnedArray {
public:
    PinnedArray(JNIEnv* env, jbyteArray array) : env_(env), array_(array) {
        data_ = static_cast<uint8_t*>(env->GetPrimitiveArrayCritical(array, nullptr));
    }
    ~PinnedArray() {
        if (data_ != nullptr) env_->ReleasePrimitiveArrayCritical(array_, data_, mode_);
    }
    PinnedArray(const PinnedArray&) = delete;
    PinnedArray& operator=(const PinnedArray&) = delete;
    uint8_t* data() const { return data_; }
    void discardChanges() { mode_ = JNI_ABORT; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    uint8_t* data_;
    jint mode_ = 0;
};

jlong nativeCreate(JNIEnv* env, jclass, jint mode, jstring cascadePath) {
    if (cascadePath == nullptr) {
        throwEngineError(env, kInvalid, "cascade path is null");
        return 0;
    }
    JniEngine* e = new (std::nothrow) JniEngine();
    if (e == nullptr) {
        throwEngineError(env, 2, "out of memory");
        return 0;
    }
    const char* path = env->GetStringUTFChars(cascadePath, nullptr);
    if (path == nullptr) {
        delete e;
        return 0;  // OutOfMemoryError pending
    }
    const int rc = QRNFaceBeautyInit(&e->engine, mode, path);
    env->ReleaseStringUTFChars(cascadePath, path);
    if (rc != 0 || e->engine == nullptr) {
        delete e;
        // 2: the cascade did not load; 1: an argument the engine refuses.
        throwEngineError(env, rc != 0 ? rc : 2,
                         rc == 1 ? "engine initialisation refused its arguments"
                                 : "engine initialisation failed: the cascade did not load");
        return 0;
    }
    return reinterpret_cast<jlong>(e);
}

void nativeDestroy(JNIEnv*, jclass, jlong handle) {
    JniEngine* e = reinterpret_cast<JniEngine*>(handle);
    if (e == nullptr) return;
    QRNFaceBeautyUninit(&e->engine);
    free(e->packed);
    delete e;
}

void nativeSetLevels(JNIEnv* env, jclass, jlong handle, jint smooth, jint lighten, jint slim, jint eyes) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck()) return;
    tagFbFeaturesLevel level;
    memset(&level, 0, sizeof level);
    level.u32SmoothLevel = (uint32_t)smooth;
    level.u32LightenLevel = (uint32_t)lighten;
    level.u32SlendLevel = (uint32_t)slim;
    level.u32EnlargeEyeLevel = (uint32_t)eyes;
    const int rc = QRNFaceBeautySetLevel(e->engine, &level);
    if (rc != 0) throwEngineError(env, rc, "setting the levels failed");
}

jint nativeProcess(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                   jint rotation) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck() || !checkFrameArray(env, frame, format, width, height, rotation)) return kInvalid;
    int rc;
    {
        PinnedArray pixels(env, frame);
        if (pixels.data() == nullptr) return kInvalid;  // OutOfMemoryError pending
        _tag_utils_IMAGEINFO info = frameInfo(pixels.data(), width, pixels.data() + (size_t)width * height, format,
                                              width, height, rotation);
        rc = QRNFaceBeautyProcess(e->engine, &info);
        if (rc != 0) pixels.discardChanges();
    }
    if (rc != 0) throwEngineError(env, rc, "frame refused by the engine");
    return rc;
}

// A direct buffer's start and capacity, or false with an exception pending.
bool directPlane(JNIEnv* env, jobject buffer, const char* name, uint8_t** data, int64_t* capacity) {
    if (buffer == nullptr) {
        throwEngineError(env, kInvalid, name);
        return false;
    }
    *data = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
    *capacity = env->GetDirectBufferCapacity(buffer);
    if (*data == nullptr || *capacity < 0) {
        throwEngineError(env, kInvalid, "plane is not a direct ByteBuffer");
        return false;
    }
    return true;
}

void copyRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int rows) {
    for (int r = 0; r < rows; ++r) memcpy(dst + (size_t)r * dstStride, src + (size_t)r * srcStride, width);
}

// Chroma samples between the caller's U and V planes (any pixel stride) and
// an interleaved V,U plane of width bytes per row.
void gatherChroma(const uint8_t* u, const uint8_t* v, int stride, int step, uint8_t* vu, int width, int rows) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* ur = u + (size_t)r * stride;
        const uint8_t* vr = v + (size_t)r * stride;
        uint8_t* out = vu + (size_t)r * width;
        for (int j = 0; j < width / 2; ++j) {
            out[2 * j] = vr[(size_t)j * step];
            out[2 * j + 1] = ur[(size_t)j * step];
        }
    }
}

void scatterChroma(const uint8_t* vu, int width, int rows, uint8_t* u, uint8_t* v, int stride, int step) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* ur = u + (size_t)r * stride;
        uint8_t* vr = v + (size_t)r * stride;
        const uint8_t* in = vu + (size_t)r * width;
        for (int j = 0; j < width / 2; ++j) {
            vr[(size_t)j * step] = in[2 * j];
            ur[(size_t)j * step] = in[2 * j + 1];
        }
    }
}

jint nativeProcessPlanes(JNIEnv* env, jclass, jlong handle, jobject yBuffer, jint yRowStride, jobject uBuffer,
                         jobject vBuffer, jint uvRowStride, jint uvPixelStride, jint width, jint height,
                         jint rotation) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck()) return kInvalid;
    if (const char* problem = frameProblem(QRN_FORMAT_NV21, width, height, rotation)) {
        throwEngineError(env, kInvalid, problem);
        return kInvalid;
    }
    if (uvPixelStride != 1 && uvPixelStride != 2) {
        throwEngineError(env, kInvalid, "chroma pixel stride is not 1 or 2");
        return kInvalid;
    }
    // Bytes a chroma row spans from its first sample to its last.
    const int chromaRowSpan = (width / 2 - 1) * uvPixelStride + 1;
    if (yRowStride < width || uvRowStride < chromaRowSpan) {
        throwEngineError(env, kInvalid, "row stride below the width");
        return kInvalid;
    }
    uint8_t *y, *u, *v;
    int64_t yCap, uCap, vCap;
    if (!directPlane(env, yBuffer, "luma plane is null", &y, &yCap) ||
        !directPlane(env, uBuffer, "U plane is null", &u, &uCap) ||
        !directPlane(env, vBuffer, "V plane is null", &v, &vCap))
        return kInvalid;
    const int chromaRows = height / 2;
    const int64_t chromaNeed = (int64_t)uvRowStride * (chromaRows - 1) + chromaRowSpan;
    if (yCap < (int64_t)yRowStride * (height - 1) + width || uCap < chromaNeed || vCap < chromaNeed) {
        throwEngineError(env, kInvalid, "plane buffer shorter than its rows");
        return kInvalid;
    }

    // V,U or U,V pairs interleaved in place, rows exactly the width apart:
    // the engine works on the caller's memory.
    int rc;
    const bool nv21 = uvPixelStride == 2 && u == v + 1;
    const bool nv12 = uvPixelStride == 2 && v == u + 1;
    if ((nv21 || nv12) && yRowStride == width && uvRowStride == width) {
        _tag_utils_IMAGEINFO info =
            frameInfo(y, width, nv21 ? v : u, nv21 ? QRN_FORMAT_NV21 : QRN_FORMAT_NV12, width, height, rotation);
        rc = QRNFaceBeautyProcess(e->engine, &info);
    } else {
        // The engine takes the luma row length as the frame's width and
        // interleaved chroma: work on a packed NV21 copy.
        uint8_t* py = packedBuffer(e, (size_t)packedFrameBytes(width, height));
        if (py == nullptr) {
            throwEngineError(env, 2, "out of memory for the packed frame");
            return 2;
        }
        uint8_t* pvu = py + (size_t)width * height;
        copyRows(y, yRowStride, py, width, width, height);
        gatherChroma(u, v, uvRowStride, uvPixelStride, pvu, width, chromaRows);
        _tag_utils_IMAGEINFO info = frameInfo(py, width, pvu, QRN_FORMAT_NV21, width, height, rotation);
        rc = QRNFaceBeautyProcess(e->engine, &info);
        if (rc == 0) {
            copyRows(py, width, y, yRowStride, width, height);
            scatterChroma(pvu, width, chromaRows, u, v, uvRowStride, uvPixelStride);
        }
    }
    if (rc != 0) throwEngineError(env, rc, "frame refused by the engine");
    return rc;
}

jintArray nativeFaceList(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                         jint rotation) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck() || !checkFrameArray(env, frame, format, width, height, rotation)) return nullptr;
    SFaceList list;
    memset(&list, 0, sizeof list);
    int rc;
    {
        PinnedArray pixels(env, frame);
        if (pixels.data() == nullptr) return nullptr;
        pixels.discardChanges();  // the frame is only read
        _tag_utils_IMAGEINFO info = frameInfo(pixels.data(), width, pixels.data() + (size_t)width * height, format,
                                              width, height, rotation);
        rc = QRNFaceBeautyGetFacelist(e->engine, &info, &list);
    }
    if (rc != 0) {
        throwEngineError(env, rc, "frame refused by the engine");
        return nullptr;
    }
    int count = list.count;
    if (count < 0) count = 0;
    if (count > QRN_FACELIST_CAPACITY) count = QRN_FACELIST_CAPACITY;
    jint values[QRN_FACELIST_CAPACITY * 4];
    for (int i = 0; i < count; ++i) {
        values[4 * i] = list.faces[i].x;
        values[4 * i + 1] = list.faces[i].y;
        values[4 * i + 2] = list.faces[i].width;
        values[4 * i + 3] = list.faces[i].height;
    }
    jintArray out = env->NewIntArray(4 * count);
    if (out != nullptr && count > 0) env->SetIntArrayRegion(out, 0, 4 * count, values);
    return out;
}

jbyteArray nativeFaceMask(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                          jint rotation, jint maskWidth, jint maskHeight) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck() || !checkFrameArray(env, frame, format, width, height, rotation)) return nullptr;
    if (maskWidth < 1 || maskHeight < 1 || maskWidth > kMaxSide || maskHeight > kMaxSide) {
        throwEngineError(env, kInvalid, "mask width or height outside 1..32767");
        return nullptr;
    }
    const int64_t maskBytes = (int64_t)maskWidth * maskHeight;
    if (maskBytes > INT32_MAX) {
        throwEngineError(env, kInvalid, "mask larger than a Java array");
        return nullptr;
    }
    jbyteArray mask = env->NewByteArray((jsize)maskBytes);
    if (mask == nullptr) return nullptr;  // OutOfMemoryError pending
    int faces;
    {
        PinnedArray pixels(env, frame);
        if (pixels.data() == nullptr) return nullptr;
        pixels.discardChanges();
        PinnedArray out(env, mask);
        if (out.data() == nullptr) return nullptr;
        _tag_utils_IMAGEINFO info = frameInfo(pixels.data(), width, pixels.data() + (size_t)width * height, format,
                                              width, height, rotation);
        _tag_utils_IMAGEINFO maskInfo = frameInfo(out.data(), maskWidth, nullptr, QRN_UTILS_FORMAT_GRAY, maskWidth,
                                                  maskHeight, 0);
        // The frame has been checked, so the result is the number of faces.
        faces = QRNFaceBeautyGetFaceMask(e->engine, &info, &maskInfo);
    }
    return faces > 0 ? mask : nullptr;
}

const JNINativeMethod kMethods[] = {
    {const_cast<char*>("nativeCreate"), const_cast<char*>("(ILjava/lang/String;)J"),
     reinterpret_cast<void*>(nativeCreate)},
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(nativeDestroy)},
    {const_cast<char*>("nativeSetLevels"), const_cast<char*>("(JIIII)V"), reinterpret_cast<void*>(nativeSetLevels)},
    {const_cast<char*>("nativeProcess"), const_cast<char*>("(J[BIIII)I"), reinterpret_cast<void*>(nativeProcess)},
    {const_cast<char*>("nativeProcessPlanes"),
     const_cast<char*>("(JLjava/nio/ByteBuffer;ILjava/nio/ByteBuffer;Ljava/nio/ByteBuffer;IIIII)I"),
     reinterpret_cast<void*>(nativeProcessPlanes)},
    {const_cast<char*>("nativeFaceList"), const_cast<char*>("(J[BIIII)[I"), reinterpret_cast<void*>(nativeFaceList)},
    {const_cast<char*>("nativeFaceMask"), const_cast<char*>("(J[BIIIIII)[B"), reinterpret_cast<void*>(nativeFaceMask)},
};

}  // namespace

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    jclass exception = env->FindClass("com/qrn/facebeauty/FaceBeautyException");
    if (exception == nullptr) return JNI_ERR;
    g_exceptionClass = static_cast<jclass>(env->NewGlobalRef(exception));
    g_exceptionInit = env->GetMethodID(exception, "<init>", "(ILjava/lang/String;)V");
    jclass engine = env->FindClass("com/qrn/facebeauty/FaceBeautyEngine");
    if (g_exceptionClass == nullptr || g_exceptionInit == nullptr || engine == nullptr) return JNI_ERR;
    if (env->RegisterNatives(engine, kMethods, sizeof kMethods / sizeof kMethods[0]) != JNI_OK) return JNI_ERR;
    return JNI_VERSION_1_6;
}
