// Thread names of the QRN utilities library, as a profiler, a debugger and a
// crash report show them (/proc/<pid>/task/<tid>/comm on Linux and Android).
#ifndef QRN_THREAD_NAME_H
#define QRN_THREAD_NAME_H

#include <pthread.h>

// The kernel keeps at most 15 characters of a thread name.
#define QRN_THREAD_NAME_MAX 15

// Names thread (pthread_self() for the calling one) name, cut to
// QRN_THREAD_NAME_MAX characters.  A null name does nothing.  Returns 0, or
// the error of pthread_setname_np; a thread that keeps its old name works
// as before, so callers may ignore it.
int qrnSetThreadName(pthread_t thread, const char* name);

// Names thread "<prefix>-<index>", e.g. "qrn-par-3", cut the same way.
int qrnSetThreadNameIndexed(pthread_t thread, const char* prefix, int index);

#endif
