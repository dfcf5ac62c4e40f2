// Stops exceptions at the exported functions.
#ifndef QRN_API_INTERFACE_GUARD_H
#define QRN_API_INTERFACE_GUARD_H

#include <exception>

#include "engine/engine_log.h"

// No exception may cross into the application (a JNI caller cannot catch
// one): every exported function runs its body through this, which logs one
// line under the function's name and answers failed when the body throws
// (1, an error inside the engine; Init's 2, an initialisation that failed;
// the face-mask call's 0, no face and no mask).
template <typename Body>
int guardedCall(const char* name, Body body, int failed = 1) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        QRN_LOGE("%s %d exception: %s", name, 30, e.what());
    } catch (...) {
        QRN_LOGE("%s %d exception: unknown", name, 30);
    }
    return failed;
}

#endif
