#!/bin/sh
# Counts the tests that the last ctest run in each build folder skipped, with
# their reasons, so that "100% tests passed" is not read as "all ran".
#   scripts/skipped_tests.sh BUILD_DIR...
# Reads BUILD_DIR/ctest-junit.xml, which the Makefile's ctest runs write
# (ctest --output-junit ctest-junit.xml): ctest counts a skipped test as
# passed, its JUnit report marks it skipped and keeps its output.  A disabled
# test counts as skipped; scripts/test_verdict.sh sums the same reports.
set -eu
for dir in "$@"; do
    report="$dir/ctest-junit.xml"
    if [ ! -f "$report" ]; then
        echo "skipped tests ($dir): no $report, the suite did not run there"
        continue
    fi
    awk -v dir="$dir" '
        function text(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'"'"'", s)
            gsub(/&amp;/, "\\&", s)
            return s
        }
        function close_case() {
            if (!open) return
            if (skipped) {
                n++
                if (reason == "") reason = last
                if (reason == "") reason = "(the test printed no reason)"
                count[reason]++
            }
            open = 0
        }
        /<testcase / {
            close_case(); open = 1; total++; skipped = 0; reason = ""; last = ""; after_skip = 0
            if ($0 ~ /status="disabled"/) { skipped = 1; reason = "(disabled)" }
            next
        }
        /<\/testcase>/ { close_case(); next }
        !open { next }
        # A test ctest could not start is marked skipped in the report too;
        # ctest counts it as failed ("Not Run"), and so does test_verdict.sh.
        /<skipped message="SKIP_/ { skipped = 1; next }
        /<skipped message=/ { next }
        {
            line = $0
            sub(/^[ \t]*<system-out>/, "", line)
            sub(/<\/system-out>[ \t]*$/, "", line)
            line = text(line)
            # GoogleTest: "file:line: Skipped", the reason on the next line.
            if (after_skip) { if (reason == "") reason = line; after_skip = 0 }
            else if (line ~ /: Skipped$/) after_skip = 1
            # Other test programs: "SKIPPED [what]: reason".
            else if (reason == "" && line ~ /^SKIPPED/) { r = line; sub(/^SKIPPED[^:]*: /, "", r); reason = r }
            if (line != "") last = line
        }
        END {
            close_case()
            if (n == 0) { printf "skipped tests (%s): none of %d\n", dir, total; exit }
            printf "skipped tests (%s): %d of %d did not run; reasons:\n", dir, n, total
            for (r in count) printf "  %4d  %s\n", count[r], r
        }' "$report"
done
