// Thread names: pthread_setname_np with the kernel's length limit applied.
#include "qrn_thread_name.h"

#include <stdio.h>
#include <string.h>

int qrnSetThreadName(pthread_t thread, const char* name) {
    if (name == nullptr) return 0;
    // pthread_setname_np refuses a longer name outright (ERANGE).
    // The first QRN_THREAD_NAME_MAX characters at most, terminated.
    char cut[QRN_THREAD_NAME_MAX + 1];
    const size_t n = strnlen(name, QRN_THREAD_NAME_MAX);
    memcpy(cut, name, n);
    cut[n] = '\0';
    return pthread_setname_np(thread, cut);
}

int qrnSetThreadNameIndexed(pthread_t thread, const char* prefix, int index) {
    if (prefix == nullptr) return 0;
    char name[QRN_THREAD_NAME_MAX + 1];
    // snprintf cuts and terminates; a name it had to cut is still a name.
    (void)snprintf(name, sizeof name, "%s-%d", prefix, index);
    return qrnSetThreadName(thread, name);
}
