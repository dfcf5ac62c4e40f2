#!/bin/sh
# Runs every fuzz target of a build, one after the other, and fails when any
# of them found something (all of them run either way).
#   fuzz_all.sh BUILD_DIR SECONDS API_SECONDS JOBS [TARGET...]
# SECONDS per kernel target, API_SECONDS for the interface target (api_fuzz);
# the targets are those the build lists (tests/fuzz/fuzz_targets.txt), or the
# ones named.  Each runs in BUILD_DIR/fuzz-run/<target>.
set -eu
build=$1
seconds=$2
api_seconds=$3
jobs=$4
shift 4
if [ $# -eq 0 ]; then
    # shellcheck disable=SC2046
    set -- $(cat "$build/tests/fuzz/fuzz_targets.txt")
fi
here=$(dirname "$0")
failed=""
for target in "$@"; do
    s=$seconds
    [ "$target" = api_fuzz ] && s=$api_seconds
    "$here/fuzz.sh" "$build/tests/fuzz/$target" "$s" "$build/fuzz-run/$target" "$jobs" || failed="$failed $target"
done
if [ -n "$failed" ]; then
    echo "fuzz: findings in$failed"
    exit 1
fi
echo "fuzz: no finding in $# target(s)"
