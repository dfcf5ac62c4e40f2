#!/bin/sh
# Runs the example program on a real photo: the photo is turned into a PPM
# with qrnbeauty (all levels 0), beautified by the example, and its face
# list checked.
#   run_example.sh EXAMPLE QRNBEAUTY CASCADE TESTDATA PHOTO WORKDIR
# (PHOTO relative to TESTDATA, which QRN_TESTDATA overrides)
set -eu
example=$1 qrnbeauty=$2 cascade=$3 photo=${QRN_TESTDATA:-$4}/$5 work=$6
if [ ! -f "$photo" ]; then
    echo "SKIPPED: test photo not found: $photo (../shared/testdata beside the project)"
    exit 77
fi
mkdir -p "$work"
"$qrnbeauty" "$photo" "$work/example_in.ppm"
out=$("$example" "$cascade" "$work/example_in.ppm" "$work/example_out.ppm")
echo "$out"
echo "$out" | grep -qx "1 face" || { echo "FAILED: expected one face"; exit 1; }
[ -s "$work/example_out.ppm" ] || { echo "FAILED: no output written"; exit 1; }
# Its own errors: usage, unreadable photo, cascade that does not load.
rc=0; "$example" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { echo "FAILED: usage exit $rc"; exit 1; }
rc=0; "$example" "$cascade" "$work/missing.ppm" "$work/x.ppm" 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || { echo "FAILED: missing photo exit $rc"; exit 1; }
rc=0; "$example" "$work/example_in.ppm" "$work/example_in.ppm" "$work/x.ppm" 2>/dev/null || rc=$?
[ "$rc" -eq 3 ] || { echo "FAILED: bad cascade exit $rc"; exit 1; }
echo "PASSED"
