#!/bin/sh
# Installs the build and test dependencies from Debian's packages.
# Non-interactive and idempotent: packages already present are skipped.
#   scripts/setup.sh          the host build, tests, tools and benchmarks
#   scripts/setup.sh demo     only what make demo needs: the library, the
#                             qrnbeauty tool, the cascade and the demo photo
#                             (in libdlib19.1's documentation)
#   scripts/setup.sh arm64    also the aarch64 cross compiler and qemu-user
#                             (the arm64 libraries come from scripts/arm64-sysroot.sh)
set -eu
DEMO_PKGS="cmake make g++ pkg-config libopencv-dev opencv-data libyuv-dev zlib1g-dev android-liblog-dev libdlib19.1"
PKGS="$DEMO_PKGS libopencv-videoio-dev libopencv-contrib-dev libgtest-dev libgmock-dev libbenchmark-dev \
libdlib-dev libdlib-data clang libclang-rt-dev clang-tidy cppcheck default-jdk-headless"
case "${1:-}" in
    demo) PKGS=$DEMO_PKGS ;;
    arm64) PKGS="$PKGS g++-aarch64-linux-gnu qemu-user" ;;
esac
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
    echo "setup: all packages present"
    exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# Other apt users on the machine may hold the lock for a while.
$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 $missing
