# qrn_vector_source(<file> <ISA>)
#
# Marks <file> as holding the vector form of a kernel, built for ISA, and
# sets the compiler flags for it on this file alone:
#   SSE2   128-bit vectors: no flag on x86-64 (always there), NEON on aarch64
#   AVX2   -mavx2 -mfma on x86-64 (the dispatcher's AVX2 means AVX2 with
#          FMA3, which every AVX2 processor has; -ffp-contract=off keeps
#          the compiler from fusing on its own); on aarch64 the same code is
#          built for NEON
# The rest of the library stays at the processor's base level, so the form
# may run only where the dispatcher (src/common/cpu_features.h) says the
# processor has the feature: the file's kernel names the same ISA there
# (kCpuSse2 | kCpuNeon or kCpuAvx2 | kCpuNeon).  On other processors no flag
# is added; their dispatcher reports no feature and the portable forms run.
# Headers such a file includes must not define non-static inline functions
# with vector code: the linker might keep the ISA build of them for every
# caller.
function(qrn_vector_source file isa)
  if(NOT isa MATCHES "^(SSE2|AVX2)$")
    message(FATAL_ERROR "qrn_vector_source(${file} ${isa}): the ISA is SSE2 or AVX2")
  endif()
  set(flags "")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    if(isa STREQUAL "AVX2")
      set(flags -mavx2 -mfma)
    endif()
  endif()
  if(flags)
    set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS ${flags})
  endif()
  set_property(SOURCE ${file} APPEND PROPERTY COMPILE_DEFINITIONS QRN_VECTOR_ISA_${isa}=1)
endfunction()
