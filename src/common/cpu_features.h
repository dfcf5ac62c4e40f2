// The one place that says which vector forms of the kernels may run.
//
// The processor's features are read once per process.  A kernel with a vector
// form names the features that form is built for (see qrn_vector_source in
// cmake/qrn_vector_source.cmake) and takes it as libyuv does: its function
// pointer starts at the portable form, which gives the same bytes, and
// takeVectorForm replaces it where the processor runs the vector form.
//
// The mask is a switch for tests and measurements, as libyuv's
// MaskCpuFlags: cpuFeatures() reports the detected features ANDed with it.
// It starts from the environment variable QRN_CPU_MASK when set (a number,
// 0x.. for hexadecimal; 0 forces every portable form) and is all ones
// otherwise; setCpuMask changes it.  None of this is exported from the
// shared library.
#ifndef QRN_COMMON_CPU_FEATURES_H
#define QRN_COMMON_CPU_FEATURES_H

#include <stdint.h>

// One bit per feature a vector form is built for.  Only the bits of the
// processor the library is built for are ever set.
constexpr int32_t kCpuSse2 = 1 << 0;  // x86-64: always present
constexpr int32_t kCpuAvx2 = 1 << 1;  // x86-64: AVX2 with FMA3, read from the processor
constexpr int32_t kCpuNeon = 1 << 2;  // aarch64: always present
constexpr int32_t kCpuAllFeatures = kCpuSse2 | kCpuAvx2 | kCpuNeon;

// The features the processor has (read on the first call), ANDed with the
// mask.
int32_t cpuFeatures();

// True when one of the features of isa is in cpuFeatures(): a vector form
// built for AVX2 on x86-64 and NEON on aarch64 names kCpuAvx2 | kCpuNeon.
// The vector forms are plain C++ over the compiler's vector types, so a form
// is built for one feature on each processor.
inline bool cpuRuns(int32_t isa) { return (cpuFeatures() & isa) != 0; }

// The one way a kernel picks a form: *form (the portable form) becomes
// vector when one of the features of isa may run.
template <typename Form>
inline void takeVectorForm(Form* form, Form vector, int32_t isa) {
    if (cpuRuns(isa)) *form = vector;
}

// Replaces the mask (all ones: every detected feature; 0: every portable
// form) and returns the previous one.  Takes effect for the selections made
// after it; a test sets it around the calls it checks.
int32_t setCpuMask(int32_t mask);

// The features the processor has, the mask left out.
int32_t detectedCpuFeatures();

#endif
