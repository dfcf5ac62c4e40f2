#include "common/cpu_features.h"

#include <stdlib.h>

#include <atomic>

namespace {

int32_t readProcessor() {
#if defined(__x86_64__) || defined(_M_X64)
    int32_t f = kCpuSse2;
    __builtin_cpu_init();
    // The AVX2 forms are built with FMA3 as well (every AVX2 processor has it).
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) f |= kCpuAvx2;
    return f;
#elif defined(__aarch64__)
    return kCpuNeon;
#else
    return 0;
#endif
}

int32_t maskFromEnvironment() {
    const char* text = getenv("QRN_CPU_MASK");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long v = strtol(text, &end, 0);
    if (end == text || *end != '\0') return -1;  // not a number: no mask
    return (int32_t)v;
}

// Process-wide, set once: the features read and the mask, each with "not
// read yet" as its own value, so readers race only to store the same value.
constexpr int64_t kUnread = INT64_MIN;
std::atomic<int64_t> g_detected{kUnread};
std::atomic<int64_t> g_mask{kUnread};

int32_t detected() {
    int64_t v = g_detected.load(std::memory_order_acquire);
    if (v == kUnread) {
        v = readProcessor();
        g_detected.store(v, std::memory_order_release);
    }
    return (int32_t)v;
}

int32_t mask() {
    int64_t v = g_mask.load(std::memory_order_acquire);
    if (v == kUnread) {
        int64_t expected = kUnread;
        v = maskFromEnvironment();
        if (!g_mask.compare_exchange_strong(expected, v, std::memory_order_acq_rel)) v = expected;
    }
    return (int32_t)v;
}

}  // namespace

int32_t detectedCpuFeatures() { return detected(); }

int32_t cpuFeatures() { return detected() & mask(); }

int32_t setCpuMask(int32_t m) {
    const int32_t previous = mask();
    g_mask.store(m, std::memory_order_release);
    return previous;
}
