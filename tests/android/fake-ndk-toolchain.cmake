# Stands in for the NDK's toolchain file (android.toolchain.cmake) so that the
# Android branch of the CMake project is configured and built without the
# NDK: clang, as in the NDK, for aarch64 against the arm64 test sysroot
# (scripts/arm64-sysroot.sh, passed as CMAKE_SYSROOT), with the variables the
# NDK's file sets for -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=android-24.
# The C library is glibc rather than Bionic: what is checked is the project's
# CMake branch, the compiler's view of the sources and the link.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/aarch64-linux-gnu.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET aarch64-linux-gnu)

set(ANDROID TRUE)
set(ANDROID_ABI arm64-v8a)
set(ANDROID_PLATFORM android-24)
set(ANDROID_NDK_FAKE TRUE)

# The GNU cross toolchain's libstdc++, crt files and linker; the NDK has its
# own libc++ and lld.
# Debian keeps liblog and <android/log.h> one folder below where the NDK's
# sysroot has them (usr/lib/<triple>/<api>/liblog.so, usr/include/android/log.h).
set(CMAKE_C_FLAGS_INIT "--gcc-toolchain=/usr -isystem ${CMAKE_SYSROOT}/usr/include/android")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_ASM_FLAGS_INIT "--gcc-toolchain=/usr")
set(CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-gnu/android)
