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

// Counts every allocation from now on (operator new on every thread, the
// wrapped malloc calls); the one numbered `number` (from 1) fails, none with
// 0.  Memory OpenCV takes for its matrices' pixels is not seen, but every
// matrix allocation also news its bookkeeping record, which is.
void failNthAllocation(int number);
// Stops counting; returns how many allocations were counted since arming.
int stopFailingNth();
// Allocations refused by failNthAllocation since its arming (0 or 1).
int nthFailures();

// While one lives, this thread's allocations are neither counted nor failed
// by failNthAllocation (the test's own bookkeeping, such as its log).
class AllocationsUncounted {
public:
    AllocationsUncounted();
    ~AllocationsUncounted();
    AllocationsUncounted(const AllocationsUncounted&) = delete;
    AllocationsUncounted& operator=(const AllocationsUncounted&) = delete;
};

#endif
