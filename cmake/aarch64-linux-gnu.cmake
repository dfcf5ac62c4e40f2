# Cross-build for 64-bit ARM Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu); pass the arm64 sysroot as CMAKE_SYSROOT (an
# absolute path): scripts/arm64-sysroot.sh makes one (make test-arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# With a sysroot, look for libraries, headers and packages in it alone: the
# cross toolchain's own /usr/aarch64-linux-gnu holds just another C library,
# which CMake would search before the sysroot.
if(CMAKE_SYSROOT)
  set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
else()
  set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CMAKE_SYSROOT)
  # pkg-config (used for dlib) must read the sysroot's .pc files only.
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)

  # Run target programs (gtest_discover_tests at build time, ctest) under
  # qemu-user with the sysroot as its root for the loader and libraries; no
  # binfmt_misc registration is needed. Tests that start a target program
  # themselves (the CLI tests) put the same command in front of it.
  find_program(QRN_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
  if(QRN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QRN_QEMU_AARCH64} -L ${CMAKE_SYSROOT})
  endif()
endif()
