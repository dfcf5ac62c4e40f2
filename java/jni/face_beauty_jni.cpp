// JNI glue of com.qrn.facebeauty.FaceBeautyEngine over the library's eight
// interface functions. Every failure becomes a FaceBeautyException carrying
// the engine's code; nothing here lets a bad argument reach the engine.
//
// Java arrays are copied into the engine's own buffer before a call and the
// result copied back after it (Get/SetByteArrayRegion): no array is pinned
// with GetPrimitiveArrayCritical while the engine runs, which would hold off
// the garbage collector for the whole call (a capture search, its threads).
#include <android/log.h>
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "api/frame_check.h"
#include "common/qrn_log.h"
#include "qrn_facebeauty.h"

namespace {

constexpr int kInvalid = 1;  // missing engine or argument, refused frame

jclass g_exceptionClass = nullptr;
jmethodID g_exceptionInit = nullptr;

// A buffer kept from call to call; it only grows.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { free(data_); }

    // At least `bytes` bytes, or null when they cannot be had.
    uint8_t* get(size_t bytes) {
        if (capacity_ < bytes) {
            free(data_);
            capacity_ = 0;
            data_ = static_cast<uint8_t*>(malloc(bytes));
            if (data_ == nullptr) return nullptr;
            capacity_ = bytes;
        }
        return data_;
    }

private:
    uint8_t* data_ = nullptr;  // malloc'd
    size_t capacity_ = 0;
};

// What a Java engine's handle points to: the engine, the buffer that array
// frames are copied into and strided planes packed into, and the buffer the
// face mask is written to.
struct JniEngine {
    void* engine = nullptr;
    Scratch frame;
    Scratch mask;
};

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

// The frames the engine accepts (the interface's own check); checked before
// any buffer size is computed from width and height. Null when acceptable,
// else the reason.
const char* frameProblem(int format, int width, int height, int rotation) {
    return frameShapeRejection(format, rotation, true, width, height);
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
    info.u32Pitch[1] = yPitch;  // the frames built here have their chroma rows as far apart as their luma rows
    info.u32Rotation = rotation;
    return info;
}

// Effect levels from Java: a negative int is 0 (the interface's unsigned
// fields would take it for a large value and clamp it to 100).
uint32_t levelFromJava(jint value) { return value < 0 ? 0u : (uint32_t)value; }

// Faces from Java: x, y, width, height per face, or null for the engine's
// own search. False with an exception pending when they cannot be read.
bool faceListFromJava(JNIEnv* env, jintArray flat, SFaceList* list) {
    memset(list, 0, sizeof *list);
    jsize values = env->GetArrayLength(flat);
    int count = values / 4;
    if (count > QRN_FACELIST_CAPACITY) count = QRN_FACELIST_CAPACITY;  // the engine uses the first 10
    jint rect[QRN_FACELIST_CAPACITY * 4];
    env->GetIntArrayRegion(flat, 0, 4 * count, rect);
    if (env->ExceptionCheck()) return false;
    list->count = count;
    for (int i = 0; i < count; ++i) {
        list->faces[i].x = rect[4 * i];
        list->faces[i].y = rect[4 * i + 1];
        list->faces[i].width = rect[4 * i + 2];
        list->faces[i].height = rect[4 * i + 3];
    }
    return true;
}

jintArray faceListToJava(JNIEnv* env, const SFaceList& list) {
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

// The geometry of a Camera2 frame, as FaceBeautyEngine packs it into an int
// array: each plane's position and remaining bytes, then the strides, the
// size and the rotation.
enum PlaneLayoutIndex {
    kYPosition, kYRemaining, kYRowStride, kUPosition, kURemaining, kVPosition, kVRemaining, kUvRowStride,
    kUvPixelStride, kWidth, kHeight, kRotation, kLayoutValues
};

// A frame from Java made ready for one engine call: its descriptor and what
// it takes to hand the engine's result back.
struct JavaFrame {
    _tag_utils_IMAGEINFO info;
    int width = 0, height = 0;
    // An array frame: the engine works on its copy in the frame scratch.
    jbyteArray array = nullptr;
    // Planes: the caller's memory, or their packed NV21 copy.
    bool packed = false;
    uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
    int yRowStride = 0, uvRowStride = 0, uvPixelStride = 0;
};

// Checks a tightly packed frame array and copies it into the frame scratch;
// false with an exception pending when it cannot be handed to the engine.
bool arrayFrame(JNIEnv* env, JniEngine* e, jbyteArray frame, int format, int width, int height, int rotation,
                JavaFrame* out) {
    if (frame == nullptr) {
        throwEngineError(env, kInvalid, "frame is null");
        return false;
    }
    if (const char* problem = frameProblem(format, width, height, rotation)) {
        throwEngineError(env, kInvalid, problem);
        return false;
    }
    const int64_t bytes = packedFrameBytes(width, height);
    if ((int64_t)env->GetArrayLength(frame) < bytes) {
        throwEngineError(env, kInvalid, "frame array shorter than width * height * 3 / 2");
        return false;
    }
    uint8_t* copy = e->frame.get((size_t)bytes);
    if (copy == nullptr) {
        throwEngineError(env, 2, "out of memory for the frame's copy");
        return false;
    }
    env->GetByteArrayRegion(frame, 0, (jsize)bytes, reinterpret_cast<jbyte*>(copy));
    if (env->ExceptionCheck()) return false;
    out->info = frameInfo(copy, width, copy + (size_t)width * height, format, width, height, rotation);
    out->width = width;
    out->height = height;
    out->array = frame;
    return true;
}

// A direct buffer's bytes from its position to its limit, or false with an
// exception pending.
bool directPlane(JNIEnv* env, jobject buffer, jint position, jint remaining, const char* name, uint8_t** data,
                 int64_t* available) {
    if (buffer == nullptr) {
        throwEngineError(env, kInvalid, name);
        return false;
    }
    uint8_t* start = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
    const int64_t capacity = env->GetDirectBufferCapacity(buffer);
    if (start == nullptr || capacity < 0) {
        throwEngineError(env, kInvalid, "plane is not a direct ByteBuffer");
        return false;
    }
    if (position < 0 || remaining < 0 || (int64_t)position + remaining > capacity) {
        throwEngineError(env, kInvalid, "plane position or limit outside its buffer");
        return false;
    }
    *data = start + position;
    *available = remaining;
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

// Checks a Camera2 frame's planes and describes them to the engine: where
// they lie when the chroma is interleaved and the rows are exactly the width
// apart, else their packed NV21 copy in the frame scratch. False with an
// exception pending when the frame cannot be handed to the engine.
bool planesFrame(JNIEnv* env, JniEngine* e, jobject yBuffer, jobject uBuffer, jobject vBuffer, jintArray layout,
                 JavaFrame* out) {
    jint g[kLayoutValues];
    if (layout == nullptr || env->GetArrayLength(layout) != kLayoutValues) {
        throwEngineError(env, kInvalid, "plane layout missing");
        return false;
    }
    env->GetIntArrayRegion(layout, 0, kLayoutValues, g);
    if (env->ExceptionCheck()) return false;
    const int width = g[kWidth], height = g[kHeight], rotation = g[kRotation];
    const int yRowStride = g[kYRowStride], uvRowStride = g[kUvRowStride], uvPixelStride = g[kUvPixelStride];
    if (const char* problem = frameProblem(QRN_FORMAT_NV21, width, height, rotation)) {
        throwEngineError(env, kInvalid, problem);
        return false;
    }
    if (uvPixelStride != 1 && uvPixelStride != 2) {
        throwEngineError(env, kInvalid, "chroma pixel stride is not 1 or 2");
        return false;
    }
    // Bytes a chroma row spans from its first sample to its last.
    const int chromaRowSpan = (width / 2 - 1) * uvPixelStride + 1;
    if (yRowStride < width || uvRowStride < chromaRowSpan) {
        throwEngineError(env, kInvalid, "row stride below the width");
        return false;
    }
    uint8_t *y, *u, *v;
    int64_t yCap, uCap, vCap;
    if (!directPlane(env, yBuffer, g[kYPosition], g[kYRemaining], "luma plane is null", &y, &yCap) ||
        !directPlane(env, uBuffer, g[kUPosition], g[kURemaining], "U plane is null", &u, &uCap) ||
        !directPlane(env, vBuffer, g[kVPosition], g[kVRemaining], "V plane is null", &v, &vCap))
        return false;
    const int chromaRows = height / 2;
    const int64_t chromaNeed = (int64_t)uvRowStride * (chromaRows - 1) + chromaRowSpan;
    if (yCap < (int64_t)yRowStride * (height - 1) + width || uCap < chromaNeed || vCap < chromaNeed) {
        throwEngineError(env, kInvalid, "plane buffer shorter than its rows");
        return false;
    }
    out->width = width;
    out->height = height;
    out->y = y;
    out->u = u;
    out->v = v;
    out->yRowStride = yRowStride;
    out->uvRowStride = uvRowStride;
    out->uvPixelStride = uvPixelStride;

    // V,U or U,V pairs interleaved in place, rows exactly the width apart:
    // the engine works on the caller's memory.
    const bool nv21 = uvPixelStride == 2 && u == v + 1;
    const bool nv12 = uvPixelStride == 2 && v == u + 1;
    if ((nv21 || nv12) && yRowStride == width && uvRowStride == width) {
        out->info =
            frameInfo(y, width, nv21 ? v : u, nv21 ? QRN_FORMAT_NV21 : QRN_FORMAT_NV12, width, height, rotation);
        return true;
    }
    // The engine takes the luma row length as the frame's width and
    // interleaved chroma: it works on a packed NV21 copy.
    uint8_t* py = e->frame.get((size_t)packedFrameBytes(width, height));
    if (py == nullptr) {
        throwEngineError(env, 2, "out of memory for the packed frame");
        return false;
    }
    uint8_t* pvu = py + (size_t)width * height;
    copyRows(y, yRowStride, py, width, width, height);
    gatherChroma(u, v, uvRowStride, uvPixelStride, pvu, width, chromaRows);
    out->info = frameInfo(py, width, pvu, QRN_FORMAT_NV21, width, height, rotation);
    out->packed = true;
    return true;
}

// Hands a beautified copy back to the caller's array or planes.
void writeBack(JNIEnv* env, const JavaFrame& f) {
    const uint8_t* py = f.info.pu8Plane[0];
    if (f.array != nullptr) {
        env->SetByteArrayRegion(f.array, 0, (jsize)packedFrameBytes(f.width, f.height),
                                reinterpret_cast<const jbyte*>(py));
    } else if (f.packed) {
        copyRows(py, f.width, f.y, f.yRowStride, f.width, f.height);
        scatterChroma(f.info.pu8Plane[1], f.width, f.height / 2, f.u, f.v, f.uvRowStride, f.uvPixelStride);
    }
}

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
    delete e;
}

// The engine of a Java object that became unreachable while open.
void nativeDestroyForgotten(JNIEnv* env, jclass cls, jlong handle) {
    QRN_LOG_AT(ANDROID_LOG_WARN, QRN_LOG_TAG,
               "FaceBeautyEngine %p was garbage-collected without close(): its native engine is released now",
               reinterpret_cast<void*>(handle));
    nativeDestroy(env, cls, handle);
}

void nativeSetLevels(JNIEnv* env, jclass, jlong handle, jint smooth, jint lighten, jint slim, jint eyes) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck()) return;
    tagFbFeaturesLevel level;
    memset(&level, 0, sizeof level);
    level.u32SmoothLevel = levelFromJava(smooth);
    level.u32LightenLevel = levelFromJava(lighten);
    level.u32SlendLevel = levelFromJava(slim);
    level.u32EnlargeEyeLevel = levelFromJava(eyes);
    const int rc = QRNFaceBeautySetLevel(e->engine, &level);
    if (rc != 0) throwEngineError(env, rc, "setting the levels failed");
}

jintArray nativeGetLevels(JNIEnv* env, jclass, jlong handle) {
    JniEngine* e = engineOf(env, handle);
    if (env->ExceptionCheck()) return nullptr;
    tagFbFeaturesLevel level;
    memset(&level, 0, sizeof level);
    const int rc = QRNFaceBeautyGetLevel(e->engine, &level);
    if (rc != 0) {
        throwEngineError(env, rc, "reading the levels failed");
        return nullptr;
    }
    const jint values[4] = {(jint)level.u32SmoothLevel, (jint)level.u32LightenLevel, (jint)level.u32SlendLevel,
                            (jint)level.u32EnlargeEyeLevel};
    jintArray out = env->NewIntArray(4);
    if (out != nullptr) env->SetIntArrayRegion(out, 0, 4, values);
    return out;
}

// Beautifies a prepared frame with the engine's search (faces null) or the
// caller's faces, and hands the result back.
jint processFrame(JNIEnv* env, JniEngine* e, JavaFrame& f, jintArray faces) {
    int rc;
    if (faces != nullptr) {
        SFaceList list;
        if (!faceListFromJava(env, faces, &list)) return kInvalid;
        rc = QRNFaceBeautyProcessWithFaces(e->engine, &f.info, &list);
    } else {
        rc = QRNFaceBeautyProcess(e->engine, &f.info);
    }
    // A refused frame's copy is not handed back: the caller's frame stays as it was.
    if (rc == 0) writeBack(env, f);
    if (rc != 0) throwEngineError(env, rc, "frame refused by the engine");
    return rc;
}

jint nativeProcess(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                   jint rotation, jintArray faces) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !arrayFrame(env, e, frame, format, width, height, rotation, &f)) return kInvalid;
    return processFrame(env, e, f, faces);
}

jint nativeProcessPlanes(JNIEnv* env, jclass, jlong handle, jobject y, jobject u, jobject v, jintArray layout,
                         jintArray faces) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !planesFrame(env, e, y, u, v, layout, &f)) return kInvalid;
    return processFrame(env, e, f, faces);
}

jintArray faceListOf(JNIEnv* env, JniEngine* e, JavaFrame& f) {
    SFaceList list;
    memset(&list, 0, sizeof list);
    const int rc = QRNFaceBeautyGetFacelist(e->engine, &f.info, &list);
    if (rc != 0) {
        throwEngineError(env, rc, "frame refused by the engine");
        return nullptr;
    }
    return faceListToJava(env, list);
}

jintArray nativeFaceList(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                         jint rotation) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !arrayFrame(env, e, frame, format, width, height, rotation, &f)) return nullptr;
    return faceListOf(env, e, f);
}

jintArray nativeFaceListPlanes(JNIEnv* env, jclass, jlong handle, jobject y, jobject u, jobject v,
                               jintArray layout) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !planesFrame(env, e, y, u, v, layout, &f)) return nullptr;
    return faceListOf(env, e, f);
}

// Checks a mask size; false with an exception pending.
bool maskSizeOk(JNIEnv* env, jint maskWidth, jint maskHeight) {
    if (maskWidth < 1 || maskHeight < 1 || maskWidth > kMaxFrameSide || maskHeight > kMaxFrameSide) {
        throwEngineError(env, kInvalid, "mask width or height outside 1..32767");
        return false;
    }
    if ((int64_t)maskWidth * maskHeight > INT32_MAX) {
        throwEngineError(env, kInvalid, "mask larger than a Java array");
        return false;
    }
    return true;
}

jbyteArray faceMaskOf(JNIEnv* env, JniEngine* e, JavaFrame& f, jint maskWidth, jint maskHeight) {
    const jsize maskBytes = (jsize)((int64_t)maskWidth * maskHeight);
    uint8_t* out = e->mask.get((size_t)maskBytes);
    if (out == nullptr) {
        throwEngineError(env, 2, "out of memory for the mask");
        return nullptr;
    }
    _tag_utils_IMAGEINFO maskInfo = frameInfo(out, maskWidth, nullptr, QRN_UTILS_FORMAT_GRAY, maskWidth, maskHeight, 0);
    // The frame has been checked, so the result is the number of faces.
    const int faces = QRNFaceBeautyGetFaceMask(e->engine, &f.info, &maskInfo);
    if (faces <= 0) return nullptr;
    jbyteArray mask = env->NewByteArray(maskBytes);
    if (mask == nullptr) return nullptr;  // OutOfMemoryError pending
    env->SetByteArrayRegion(mask, 0, maskBytes, reinterpret_cast<const jbyte*>(out));
    return mask;
}

jbyteArray nativeFaceMask(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint format, jint width, jint height,
                          jint rotation, jint maskWidth, jint maskHeight) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !arrayFrame(env, e, frame, format, width, height, rotation, &f) ||
        !maskSizeOk(env, maskWidth, maskHeight))
        return nullptr;
    return faceMaskOf(env, e, f, maskWidth, maskHeight);
}

jbyteArray nativeFaceMaskPlanes(JNIEnv* env, jclass, jlong handle, jobject y, jobject u, jobject v,
                                jintArray layout, jint maskWidth, jint maskHeight) {
    JniEngine* e = engineOf(env, handle);
    JavaFrame f;
    if (env->ExceptionCheck() || !planesFrame(env, e, y, u, v, layout, &f) || !maskSizeOk(env, maskWidth, maskHeight))
        return nullptr;
    return faceMaskOf(env, e, f, maskWidth, maskHeight);
}

#define QRN_BUFFER "Ljava/nio/ByteBuffer;"
#define QRN_NATIVE(name, signature) \
    { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(name) }

const JNINativeMethod kMethods[] = {
    QRN_NATIVE(nativeCreate, "(ILjava/lang/String;)J"),
    QRN_NATIVE(nativeDestroy, "(J)V"),
    QRN_NATIVE(nativeDestroyForgotten, "(J)V"),
    QRN_NATIVE(nativeSetLevels, "(JIIII)V"),
    QRN_NATIVE(nativeGetLevels, "(J)[I"),
    QRN_NATIVE(nativeProcess, "(J[BIIII[I)I"),
    QRN_NATIVE(nativeProcessPlanes, "(J" QRN_BUFFER QRN_BUFFER QRN_BUFFER "[I[I)I"),
    QRN_NATIVE(nativeFaceList, "(J[BIIII)[I"),
    QRN_NATIVE(nativeFaceListPlanes, "(J" QRN_BUFFER QRN_BUFFER QRN_BUFFER "[I)[I"),
    QRN_NATIVE(nativeFaceMask, "(J[BIIIIII)[B"),
    QRN_NATIVE(nativeFaceMaskPlanes, "(J" QRN_BUFFER QRN_BUFFER QRN_BUFFER "[III)[B"),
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
