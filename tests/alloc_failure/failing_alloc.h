// Allocations that fail on request, for the tests of what the library
// answers when memory runs out.  Linked into one test program only: it
// replaces the global operator new and wraps the malloc calls of the code
// linked into the program (-Wl,--wrap=malloc: the engine and the tests, not
// the shared libraries).  Both pass through while nothing is armed.
#ifndef QRN_FAILING_ALLOC_H
#define QRN_FAILING_ALLOC_H

#include <stddef.h>

// While one lives, every operator new on a thread other than the one that
// made it fails (std::bad_alloc, or null from the nothrow forms): the
// threads of the engine's runners, and OpenCV's.
class FailNewOffThisThread {
public:
    FailNewOffThisThread();
    ~FailNewOffThisThread();
    FailNewOffThisThread(const FailNewOffThisThread&) = delete;
    FailNewOffThisThread& operator=(const FailNewOffThisThread&) = delete;
    // Allocations refused so far.
    int failures() const;
};

// The next `times` malloc calls of exactly `bytes` bytes made by the code
// linked into the program give null, after the first `passing` such calls
// went through.
void failMallocOfSize(size_t bytes, int times = 1, int passing = 0);
// Stops failing mallocs; returns how many were refused since the last arming.
int stopFailingMalloc();

#endif
