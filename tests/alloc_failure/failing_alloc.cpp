/*
 * Makes chosen memory allocations of a test program fail, by replacing the global operator new and
 * delete and wrapping malloc. Three independent modes decide: new on threads other than the arming
 * one, malloc of one exact size, and the nth allocation counted over both new and malloc. Each
 * mode is a set of process-wide atomics that a test arms, runs its call under, then disarms and
 * asks for a count. Arming resets that mode's counters, so two tests cannot share a mode at the
 * same time.
 */
#include "failing_alloc.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <new>

// The linker's --wrap=malloc sends calls of malloc to __wrap_malloc and binds __real_malloc to the
// library's own function.
extern "C" void* __real_malloc(size_t bytes);
extern "C" void* __wrap_malloc(size_t bytes);

namespace {

std::atomic<bool> g_newArmed{false};
// Not atomic: it is written before the release store of g_newArmed and read after the acquire load
// that sees it set.
pthread_t g_newOwner;
std::atomic<int> g_newFailures{0};

// The size is also the switch of this mode: 0 means disarmed.
std::atomic<size_t> g_mallocSize{0};
std::atomic<int> g_mallocLeft{0};
std::atomic<int> g_mallocPassing{0};
std::atomic<int> g_mallocFailures{0};

std::atomic<bool> g_nthArmed{false};
std::atomic<int> g_nthCount{0};
std::atomic<int> g_nthTarget{0};
std::atomic<int> g_nthFailures{0};
thread_local int t_uncounted = 0;

// The counted allocations: the one whose number is the target fails.
bool nthRefused() {
    if (!g_nthArmed.load(std::memory_order_acquire) || t_uncounted > 0) return false;
    // Numbers start at 1, so target 0 matches nothing and only counts. The fetch_add gives each
    // thread its own number, so one allocation at most is refused, while later ones go on being
    // counted.
    const int number = g_nthCount.fetch_add(1) + 1;
    if (number != g_nthTarget.load()) return false;
    g_nthFailures.fetch_add(1);
    return true;
}

bool newRefused() {
    // Asked first, so an allocation is numbered even when the other mode then refuses it.
    if (nthRefused()) return true;
    if (!g_newArmed.load(std::memory_order_acquire) || pthread_equal(pthread_self(), g_newOwner)) return false;
    g_newFailures.fetch_add(1);
    return true;
}

void* allocate(size_t bytes) {
    if (newRefused()) return nullptr;
    // Calling __real_malloc keeps one new from being counted a second time in __wrap_malloc. Zero
    // bytes become 1, since malloc(0) may return null, which would look like a failure.
    return __real_malloc(bytes == 0 ? 1 : bytes);
}

void* allocateAligned(size_t bytes, std::align_val_t align) {
    if (newRefused()) return nullptr;
    void* p = nullptr;
    size_t a = static_cast<size_t>(align);
    // posix_memalign rejects alignments below the pointer size: with 8-byte pointers, a request
    // for 4 is raised to 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    return posix_memalign(&p, a, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

void* allocateOrThrow(size_t bytes) {
    void* p = allocate(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocateAlignedOrThrow(size_t bytes, std::align_val_t align) {
    void* p = allocateAligned(bytes, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t bytes) {
    if (nthRefused()) return nullptr;
    if (bytes != 0 && bytes == g_mallocSize.load(std::memory_order_acquire)) {
        int passing = g_mallocPassing.load();
        while (passing > 0) {
            // A failed exchange reloads passing, so threads racing here never let more than the
            // set number through. With passing 1 and times 1, the first malloc of the size
            // succeeds, the second returns null and the third succeeds again.
            if (g_mallocPassing.compare_exchange_weak(passing, passing - 1)) return __real_malloc(bytes);
        }
        int left = g_mallocLeft.load();
        while (left > 0) {
            if (g_mallocLeft.compare_exchange_weak(left, left - 1)) {
                g_mallocFailures.fetch_add(1);
                return nullptr;
            }
        }
    }
    return __real_malloc(bytes);
}

FailNewOffThisThread::FailNewOffThisThread() {
    g_newFailures = 0;
    g_newOwner = pthread_self();
    g_newArmed.store(true, std::memory_order_release);
}

FailNewOffThisThread::~FailNewOffThisThread() { g_newArmed.store(false, std::memory_order_release); }

int FailNewOffThisThread::failures() const { return g_newFailures.load(); }

void failMallocOfSize(size_t bytes, int times, int passing) {
    g_mallocFailures = 0;
    g_mallocLeft = times;
    g_mallocPassing = passing;
    // Stored last with release, so a thread that sees the size also sees the counters set above.
    g_mallocSize.store(bytes, std::memory_order_release);
}

int stopFailingMalloc() {
    g_mallocSize.store(0, std::memory_order_release);
    g_mallocLeft = 0;
    g_mallocPassing = 0;
    return g_mallocFailures.load();
}

void failNthAllocation(int number) {
    g_nthCount = 0;
    g_nthFailures = 0;
    g_nthTarget = number;
    g_nthArmed.store(true, std::memory_order_release);
}

int stopFailingNth() {
    g_nthArmed.store(false, std::memory_order_release);
    // Returns how many allocations were counted, not how many failed; nthFailures keeps that until
    // the next arming.
    return g_nthCount.load();
}

int nthFailures() { return g_nthFailures.load(); }

// A depth rather than a flag, so scopes may nest. It covers just the current thread and the nth
// mode.
AllocationsUncounted::AllocationsUncounted() { ++t_uncounted; }
AllocationsUncounted::~AllocationsUncounted() { --t_uncounted; }

// The replaceable global allocation functions, every form, so that memory
// from any of them is released by the matching one below.
void* operator new(size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](size_t bytes) { return allocateOrThrow(bytes); }
// The nothrow forms hand a refusal back as null, where the plain forms throw std::bad_alloc.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new(size_t bytes, std::align_val_t a) { return allocateAlignedOrThrow(bytes, a); }
void* operator new[](size_t bytes, std::align_val_t a) { return allocateAlignedOrThrow(bytes, a); }
void* operator new(size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(bytes, a);
}
void* operator new[](size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(bytes, a);
}
// free takes blocks of both malloc and posix_memalign, so size and alignment can be ignored.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

// LeakSanitizer's suppressions of this program.  OpenCV's matrix allocators
// take a matrix's pixels (cv::fastMalloc) first and then new their record of
// them; when that new is refused here, OpenCV loses the pixels, inside the
// library, before any matrix of ours holds them (the stacks of these blocks
// end in OpenCV's frames, so only the allocating function can be named).
// The engine takes no memory from cv::fastMalloc itself, and its matrices
// are all scoped objects.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:cv::fastMalloc\n";
}
