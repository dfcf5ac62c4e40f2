#!/bin/sh
# Runs the libFuzzer interface target for a number of seconds from the
# committed corpus and prints the executions and the findings.
#   fuzz.sh FUZZER SECONDS WORKDIR
# New inputs go to WORKDIR/corpus (the committed corpus is only read);
# findings (crash-*, leak-*, timeout-*, oom-*) to WORKDIR/findings.
set -eu
fuzzer=$1
seconds=$2
work=$3
seeds="$(dirname "$0")/../tests/fuzz/corpus"
mkdir -p "$work/corpus" "$work/findings"
log="$work/fuzz.log"
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz: ${execs:-0} executions in ${seconds} s, ${findings} findings (log $log)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|fuzz check failed|engine caught" "$log" | head -n 20 || true
    ls "$work/findings"
    exit 1
fi
