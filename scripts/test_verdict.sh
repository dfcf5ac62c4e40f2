#!/bin/sh
# The verdict of a whole test run, as its last lines:
#   make test: N passed, M failed, K skipped
# summed over the ctest JUnit reports of the build folders named (each
# BUILD_DIR/ctest-junit.xml), then the fuzz run's one-line result (the last
# line starting "fuzz:" of FUZZ_LOG, when given).  Exits 1 when a test failed,
# a report is missing (the suite did not build or run: counted as one failed
# test) or the fuzz run failed (FUZZ_STATUS, its exit status, not 0).
#   test_verdict.sh [--label TEXT] [--fuzz FUZZ_LOG FUZZ_STATUS] BUILD_DIR...
# A test ctest skipped (SKIP_RETURN_CODE, a GoogleTest skip) or that is
# disabled counts as skipped; a test ctest could not start ("Not Run": its
# program missing) counts as failed, as ctest counts it.
set -eu
label="make test"
fuzz_log=""
fuzz_status=0
while [ $# -gt 0 ]; do
    case $1 in
        --label) label=$2; shift 2 ;;
        --fuzz) fuzz_log=$2; fuzz_status=$3; shift 3 ;;
        *) break ;;
    esac
done
passed=0
failed=0
skipped=0
for dir in "$@"; do
    report="$dir/ctest-junit.xml"
    if [ ! -f "$report" ]; then
        echo "$label: no $report: the suite of $dir did not run (counted as 1 failed)"
        failed=$((failed + 1))
        continue
    fi
    # One line of three counts per report.
    counts=$(awk '
        function close_case() {
            if (!open) return
            if (fail) f++
            else if (skip) s++
            else if (status == "run") p++
            else f++
            open = 0
        }
        /<testcase / {
            close_case(); open = 1; fail = 0; skip = 0
            status = $0; sub(/.*status="/, "", status); sub(/".*/, "", status)
            if (status == "disabled") skip = 1
            if (status == "fail") fail = 1
            next
        }
        /<\/testcase>/ { close_case(); next }
        !open { next }
        /^[ \t]*<failure/ { fail = 1; next }
        # ctest marks a test it could not start as skipped too ("Unable to find
        # executable"); it counts it as failed.
        /^[ \t]*<skipped message="SKIP_/ { skip = 1; next }
        /^[ \t]*<skipped / { fail = 1; next }
        END { close_case(); printf "%d %d %d\n", p, f, s }' "$report")
    read -r p f s <<END
$counts
END
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
done
echo "$label: $passed passed, $failed failed, $skipped skipped"
status=0
[ "$failed" -eq 0 ] || status=1
if [ -n "$fuzz_log" ]; then
    line=""
    [ -f "$fuzz_log" ] && line=$(grep '^fuzz:' "$fuzz_log" | tail -n 1 || true)
    [ -n "$line" ] || line="fuzz: the fuzz run printed no result"
    echo "$line"
    [ "$fuzz_status" -eq 0 ] || status=1
fi
exit $status
