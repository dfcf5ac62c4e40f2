#!/bin/sh
# Installs the build into a temporary prefix and builds the example program
# against the installed package twice: with CMake's find_package and with a
# plain compiler line from pkg-config. Both builds must run.
# Without the test photo the builds are only started (usage line).
#   install_test.sh CMAKE BUILD_DIR EXAMPLES_DIR CXX VERSION CASCADE QRNBEAUTY TESTDATA PHOTO
# (PHOTO relative to TESTDATA, which QRN_TESTDATA overrides)
set -eu
cmake=$1 build=$2 examples=$3 cxx=$4 version=$5 cascade=$6 qrnbeauty=$7 photo=${QRN_TESTDATA:-$8}/$9
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qrn_install_XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAILED: $*"; exit 1; }
ppm=""
if [ -f "$photo" ]; then
    ppm=$tmp/photo.ppm
    "$qrnbeauty" "$photo" "$ppm"
else
    echo "test photo not found: $photo; the example builds are only started"
fi

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
lib=$(find "$prefix" -name "libqrnfacebeauty.so.$version" | head -n 1)
[ -n "$lib" ] || fail "libqrnfacebeauty.so.$version not installed"
libdir=$(dirname "$lib")
[ "$(readlink "$libdir/libqrnfacebeauty.so")" = "libqrnfacebeauty.so.${version%%.*}" ] || fail "namelink"
for h in qrn_facebeauty.h qrn_utils_imageinfo.h qrn_camera_faces.h; do
    [ -f "$prefix/include/qrnfacebeauty/$h" ] || fail "$h not installed"
done
[ -f "$libdir/pkgconfig/qrnfacebeauty.pc" ] || fail "qrnfacebeauty.pc not installed"

# The installed library defines the eight interface functions and nothing else.
nm -D --defined-only "$lib" | awk '{print $3}' | sort >"$tmp/symbols"
n=$(wc -l <"$tmp/symbols")
m=$(grep -c '^_Z[0-9]*QRNFaceBeauty' "$tmp/symbols" || true)
[ "$n" -eq 8 ] && [ "$m" -eq 8 ] || { cat "$tmp/symbols"; fail "installed library exports $n symbols"; }

run() {  # the example on a photo, or its usage line when there is none
    if [ -n "$ppm" ]; then
        "$@" "$cascade" "$ppm" "$tmp/out.ppm" | grep -qx "1 face" || fail "$1 did not find the face"
    else
        rc=0; "$@" >/dev/null 2>&1 || rc=$?
        [ "$rc" -eq 1 ] || fail "$1 did not start (exit $rc)"
    fi
}

# CMake: find_package(qrnfacebeauty) from the prefix.
"$cmake" -S "$examples" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "find_package configure"; }
"$cmake" --build "$tmp/cmake-build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "find_package build"; }
run "$tmp/cmake-build/beautify_photo"
echo "find_package: built and ran"

# pkg-config: the compile and link line of the README.
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion qrnfacebeauty)" = "$version" ] || fail "pkg-config version"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -O2 "$examples/beautify_photo.cpp" -o "$tmp/beautify_photo" \
    $(pkg-config --cflags --libs qrnfacebeauty) || fail "pkg-config build"
LD_LIBRARY_PATH=$libdir run "$tmp/beautify_photo"
echo "pkg-config: built and ran"

# The camera-faces helper stands on its own with the installed headers.
printf '#include "qrn_camera_faces.h"\nint main() {\n    SFaceRect f = {0, 0, 0, 0};\n    return qrnFaceRectFromActiveArray(f, f, 1, 1, 0).width;\n}\n' >"$tmp/helper.cpp"
# shellcheck disable=SC2046
"$cxx" -std=c++11 -Wall -Wextra -Werror -c "$tmp/helper.cpp" -o "$tmp/helper.o" \
    $(pkg-config --cflags qrnfacebeauty) || fail "qrn_camera_faces.h does not build on its own"
echo "qrn_camera_faces.h: builds on its own"
echo "PASSED"
