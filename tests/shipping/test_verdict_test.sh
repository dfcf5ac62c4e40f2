#!/bin/sh
# make test's verdict (scripts/test_verdict.sh) on hand-written ctest JUnit
# reports: a passed, a failed, a skipped, a disabled test and one ctest could
# not start; a suite without a report; the fuzz line after the verdict.
#   test_verdict_test.sh PROJECT_ROOT
set -eu
verdict="$1/scripts/test_verdict.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plain" "$work/asan" "$work/tsan"
cat >"$work/plain/ctest-junit.xml" <<'END'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)"
	tests="5"
	failures="1"
	disabled="1"
	skipped="2"
	>
	<testcase name="A.Passes" classname="A.Passes" time="0.1" status="run">
		<system-out>[       OK ] A.Passes &lt;skipped message="SKIP_ in the output"/&gt;
</system-out>
	</testcase>
	<testcase name="A.Fails" classname="A.Fails" time="0.1" status="fail">
		<failure message=""/>
	</testcase>
	<testcase name="A.Skips" classname="A.Skips" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
	</testcase>
	<testcase name="A.Disabled" classname="A.Disabled" time="0" status="disabled">
	</testcase>
	<testcase name="A.Missing" classname="A.Missing" time="0" status="notrun">
		<skipped message="Unable to find executable"/>
	</testcase>
</testsuite>
END
cat >"$work/asan/ctest-junit.xml" <<'END'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="2" failures="0" disabled="0" skipped="1">
	<testcase name="B.Passes" classname="B.Passes" time="0.1" status="run">
	</testcase>
	<testcase name="B.Skips" classname="B.Skips" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
	</testcase>
</testsuite>
END
printf 'fuzz: something earlier\nfuzz: no finding in 10 target(s)\n' >"$work/fuzz.log"
fail() {
    echo "FAILED: $*"
    exit 1
}
# Only the asan report: all passed, exit 0, the verdict last.
out=$(sh "$verdict" "$work/asan") || fail "exit status not 0 for a passing suite"
[ "$out" = "make test: 1 passed, 0 failed, 1 skipped" ] || fail "passing suite: $out"
# Both reports and the fuzz line: 2 passed, 2 failed (one could not start), 3 skipped.
status=0
out=$(sh "$verdict" --fuzz "$work/fuzz.log" 0 "$work/plain" "$work/asan") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with a failed test"
expected="make test: 2 passed, 2 failed, 3 skipped
fuzz: no finding in 10 target(s)"
[ "$out" = "$expected" ] || fail "two suites: $out"
# A suite without a report counts as one failed test; a failed fuzz run fails.
status=0
out=$(sh "$verdict" --fuzz "$work/fuzz.log" 1 "$work/asan" "$work/tsan") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with a missing report"
[ "$(printf '%s\n' "$out" | tail -n 2 | head -n 1)" = "make test: 1 passed, 1 failed, 1 skipped" ] ||
    fail "missing report: $out"
status=0
out=$(sh "$verdict" --fuzz "$work/fuzz.log" 1 "$work/asan") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with a failed fuzz run"
echo "test_verdict: all cases as expected"
