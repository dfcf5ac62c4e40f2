#!/bin/sh
# Installs the build and test dependencies from Debian's packages.
# Non-interactive and idempotent: packages already present are skipped.
set -eu
PKGS="cmake make g++ pkg-config libopencv-dev libopencv-videoio-dev libopencv-contrib-dev opencv-data libyuv-dev \
zlib1g-dev android-liblog-dev libgtest-dev libgmock-dev libbenchmark-dev libdlib-dev libdlib-data \
clang libclang-rt-dev clang-tidy cppcheck"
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
$SUDO apt-get install -y -q --no-install-recommends $missing
