# Configures and builds the library through the project's Android branch with
# the stand-in NDK toolchain, the way an NDK build is run:
#   cmake -DSOURCE=... -DBINARY=... -DSYSROOT=... -P check_android_build.cmake
# OpenCV comes through OpenCV_DIR and libyuv through LIBYUV_ROOT, both laid out
# from the arm64 sysroot; fails on any error of the configure or the build.
foreach(v SOURCE BINARY SYSROOT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not set")
  endif()
endforeach()
set(lib ${SYSROOT}/usr/lib/aarch64-linux-gnu)

# A libyuv build folder as an Android one looks: include/, lib/<ABI>/.
set(yuv ${BINARY}/libyuv-arm64-v8a)
file(REMOVE_RECURSE ${yuv})
file(MAKE_DIRECTORY ${yuv}/include ${yuv}/lib/arm64-v8a)
file(CREATE_LINK ${SYSROOT}/usr/include/libyuv.h ${yuv}/include/libyuv.h SYMBOLIC)
file(CREATE_LINK ${SYSROOT}/usr/include/libyuv ${yuv}/include/libyuv SYMBOLIC)
file(CREATE_LINK ${lib}/libyuv.so ${yuv}/lib/arm64-v8a/libyuv.so SYMBOLIC)

set(build ${BINARY}/build)
file(REMOVE_RECURSE ${build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/tests/android/fake-ndk-toolchain.cmake
    -DCMAKE_SYSROOT=${SYSROOT} -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=android-24
    -DCMAKE_BUILD_TYPE=Release -DOpenCV_DIR=${lib}/cmake/opencv4 -DLIBYUV_ROOT=${yuv}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Android configure failed")
endif()
# A device build is the library alone.
foreach(d tests tools bench)
  if(EXISTS ${build}/${d})
    message(FATAL_ERROR "the Android build configured ${d}/")
  endif()
endforeach()
file(STRINGS ${build}/CMakeCache.txt cache REGEX "^(LIBYUV_LIBRARY|ANDROID_LOG_LIBRARY):")
message(STATUS "${cache}")
if(NOT cache MATCHES "LIBYUV_LIBRARY:FILEPATH=${yuv}/lib/arm64-v8a/libyuv.so")
  message(FATAL_ERROR "libyuv not taken from LIBYUV_ROOT")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target qrnfacebeauty -j 2
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Android build failed")
endif()
message(STATUS "Android branch: configured and built ${build}/libqrnfacebeauty.so")
