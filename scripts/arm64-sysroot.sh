#!/bin/sh
# Makes a private arm64 sysroot for the aarch64 cross build and its tests
# under qemu-user: Debian's arm64 packages of the libraries the engine, the
# tools and the tests link (OpenCV core, imgproc, objdetect, imgcodecs,
# videoio with their runtime dependencies, libyuv, zlib, liblog, GoogleTest), unpacked
# with dpkg-deb -x. Nothing is installed on the host: apt reads the arm64
# package lists into its own state folder beside the sysroot.
#
#   scripts/arm64-sysroot.sh SYSROOT
#
# The arm64 C library headers (libc6-dev, linux-libc-dev, libcrypt-dev and
# the like) stay out: the cross compiler brings its own, and a second copy
# in the sysroot's include path breaks its #include_next chains. The arm64
# C runtime (libc6, libstdc++6, libgcc-s1) is in, for qemu's loader.
#
# A finished sysroot is reused as long as this script is unchanged.
set -eu

[ $# -eq 1 ] || { echo "usage: $0 SYSROOT" >&2; exit 2; }
SYSROOT=$(realpath -m "$1")
WORK=$(dirname "$SYSROOT")/sysroot-work
STAMP="$SYSROOT/.qrn-sysroot"
TRIPLE=aarch64-linux-gnu

# Headers, link names and CMake files, taken without their dependencies.
DEV_PKGS="libopencv-dev libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev
libopencv-imgcodecs-dev libopencv-videoio-dev libyuv-dev zlib1g-dev android-liblog-dev libgtest-dev"
# Libraries the programs load, taken with everything they depend on.
RUNTIME_PKGS="libc6 libstdc++6 libgcc-s1 libopencv-core406 libopencv-imgproc406
libopencv-objdetect406 libopencv-imgcodecs406 libopencv-videoio406 libyuv0 zlib1g android-liblog"
# Never taken, also when a runtime package names them: the C library's
# development files (see above) and Mesa's GLX driver (with LLVM), which
# OpenCV's core links through libglvnd's libGLX but only a GUI would load.
EXCLUDE="libc6-dev linux-libc-dev libcrypt-dev libnsl-dev libtirpc-dev rpcsvc-proto
libc-dev-bin libglx-mesa0 debconf"

script_sum=$(cksum < "$0")
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$script_sum" ]; then
    echo "arm64 sysroot: reusing $SYSROOT"
    exit 0
fi

# ---- apt with its own state, arm64 only -------------------------------------
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial" "$WORK/debs"
: > "$WORK/apt/status"
APT_OPTS="-q -o Acquire::Retries=3 -o APT::Architecture=arm64 -o APT::Architectures::=arm64
-o Dir::State=$WORK/apt -o Dir::State::Lists=$WORK/apt/lists
-o Dir::State::status=$WORK/apt/status -o Dir::Cache=$WORK/apt/cache"
# shellcheck disable=SC2086
apt-get $APT_OPTS update >"$WORK/apt-update.log" 2>&1 || {
    cat "$WORK/apt-update.log" >&2; echo "arm64 sysroot: apt-get update failed" >&2; exit 1; }

# ---- the runtime closure ------------------------------------------------------
# Follows Depends and Pre-Depends, taking the first of alternatives and the
# first provider of a virtual package (libblas3 for libblas.so.3), as apt does.
is_listed() { case " $(echo $2) " in *" $1 "*) return 0;; esac; return 1; }
closure=""
frontier="$RUNTIME_PKGS"
while [ -n "$(echo $frontier)" ]; do
    closure="$closure $frontier"
    # shellcheck disable=SC2086
    next=$(apt-cache $APT_OPTS depends --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances $frontier | awk '
        /^[^ ]/ { alt = 0; virt = 0; next }
        /^ *\|(Pre)?Depends:/ { if (!alt) { n = $2; if (n ~ /^</) virt = 1; else print n }
                                alt = 1; next }
        /^ *(Pre)?Depends:/ { n = $2; if (!alt) { if (n ~ /^</) virt = 1; else print n }
                              alt = 0; next }
        /^ *[^ :]+$/ { if (virt) { print $1; virt = 0 } next }
        { virt = 0 }' | sed 's/:.*//' | sort -u)
    frontier=""
    for p in $next; do
        is_listed "$p" "$closure $frontier $EXCLUDE" || frontier="$frontier $p"
    done
done
PKGS=$(echo $DEV_PKGS $closure | tr ' ' '\n' | sort -u)
echo "arm64 sysroot: $(echo "$PKGS" | wc -l) packages"

# ---- download and unpack ------------------------------------------------------
# Already downloaded files (any version) are kept; apt-get download fetches
# the missing ones into the current folder.
missing=""
for p in $PKGS; do
    ls "$WORK/debs/${p}_"*_arm64.deb "$WORK/debs/${p}_"*_all.deb >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    (cd "$WORK/debs" && apt-get $APT_OPTS download $missing >"$WORK/download.log" 2>&1) || {
        cat "$WORK/download.log" >&2; echo "arm64 sysroot: download failed" >&2; exit 1; }
fi
rm -rf "$SYSROOT"
mkdir -p "$SYSROOT"
for p in $PKGS; do
    for deb in "$WORK/debs/${p}_"*_arm64.deb "$WORK/debs/${p}_"*_all.deb; do
        [ -f "$deb" ] && dpkg-deb -x "$deb" "$SYSROOT"
    done
done
rm -rf "$SYSROOT/usr/share/doc" "$SYSROOT/usr/share/man" "$SYSROOT/usr/share/locale"

# ---- what maintainer scripts would have done -----------------------------------
# Debian's link names are absolute (libz.so -> /lib/.../libz.so.1): make them
# relative, so they point into the sysroot rather than at the host.
find "$SYSROOT" -type l -lname '/*' | while read -r l; do
    ln -sfn "$(realpath -m -s --relative-to="$(dirname "$l")" "$SYSROOT$(readlink "$l")")" "$l"
done
# The BLAS and LAPACK the alternatives system would have chosen.
LIB="$SYSROOT/usr/lib/$TRIPLE"
ln -sfn blas/libblas.so.3 "$LIB/libblas.so.3"
ln -sfn lapack/liblapack.so.3 "$LIB/liblapack.so.3"

# OpenCV's CMake files describe every module of Debian's OpenCV; the sysroot
# holds the libraries of a few. Keep the modules it has, so that a missing
# one reads as a component not found instead of a missing file.
CVDIR="$LIB/cmake/opencv4"
have=""
for m in $(sed -n 's/^set(OpenCV_LIB_COMPONENTS \(.*\))$/\1/p' "$CVDIR/OpenCVConfig.cmake" | tr ';' ' '); do
    if ls "$LIB/lib$m.so."* >/dev/null 2>&1; then
        have="$have;$m"
    else
        sed -i "/^list(APPEND _cmake_import_check_targets $m )$/d" "$CVDIR/OpenCVModules-release.cmake"
    fi
done
sed -i "s/^set(OpenCV_LIB_COMPONENTS .*)$/set(OpenCV_LIB_COMPONENTS ${have#;})/" "$CVDIR/OpenCVConfig.cmake"

echo "$script_sum" > "$STAMP"
echo "arm64 sysroot: $SYSROOT ready ($(du -sh "$SYSROOT" | cut -f1))"
