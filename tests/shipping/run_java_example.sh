#!/bin/sh
# Runs the Java example program on a real photo (JPEG in, PNG out) and checks
# its face list and its own errors.
#   run_java_example.sh JAVA LIBDIR CLASSPATH CASCADE TESTDATA PHOTO WORKDIR
# (PHOTO relative to TESTDATA, which QRN_TESTDATA overrides)
set -eu
java=$1 libdir=$2 classpath=$3 cascade=$4 photo=${QRN_TESTDATA:-$5}/$6 work=$7
if [ ! -f "$photo" ]; then
    echo "SKIPPED: test photo not found: $photo (../shared/testdata beside the project)"
    exit 77
fi
mkdir -p "$work"
example() { "$java" -Djava.awt.headless=true -Djava.library.path="$libdir" -cp "$classpath" BeautifyPhoto "$@"; }
out=$(example "$cascade" "$photo" "$work/java_example_out.png")
echo "$out"
echo "$out" | grep -qx "1 face" || { echo "FAILED: expected one face"; exit 1; }
echo "$out" | grep -Eqx "  x=[0-9]+ y=[0-9]+ w=[0-9]+ h=[0-9]+" || { echo "FAILED: no face rectangle listed"; exit 1; }
[ -s "$work/java_example_out.png" ] || { echo "FAILED: no output written"; exit 1; }
# Its own errors: usage, unreadable photo, cascade that does not load.
rc=0; example >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { echo "FAILED: usage exit $rc"; exit 1; }
rc=0; example "$cascade" "$work/missing.jpg" "$work/x.png" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || { echo "FAILED: missing photo exit $rc"; exit 1; }
rc=0; example "$photo" "$photo" "$work/x.png" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 3 ] || { echo "FAILED: bad cascade exit $rc"; exit 1; }
echo "PASSED"
