#!/bin/sh
# Runs the libFuzzer interface target for a number of seconds from the
# committed corpus and prints the executions, the interface calls and the
# findings.
#   fuzz.sh FUZZER SECONDS WORKDIR [JOBS]
# New inputs go to WORKDIR/corpus (the committed corpus is only read);
# findings (crash-*, leak-*, timeout-*, oom-*) to WORKDIR/findings; inputs
# that merely ran longer than 10 s (slow-unit-*) are listed, not failed.
# With JOBS above 1, that many fuzzing processes share the corpus, each with
# OpenCV on one thread (the processes fill the cores, not its thread pool);
# their logs are WORKDIR/fuzz-N.log.
set -eu
fuzzer=$(realpath "$1")
seconds=$2
work=$3
jobs=${4:-1}
seeds=$(realpath "$(dirname "$0")/../tests/fuzz/corpus")
rm -f "$work"/fuzz.log "$work"/fuzz-*.log
mkdir -p "$work/corpus" "$work/findings"
work=$(realpath "$work")
status=0
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
set -- -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/findings/"
if [ "$jobs" -gt 1 ]; then
    (cd "$work" && OPENCV_FOR_THREADS_NUM=1 "$fuzzer" -jobs="$jobs" -workers="$jobs" "$@" \
        "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1) || status=$?
else
    "$fuzzer" "$@" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1 || status=$?
fi
# The first process's log, or the logs of the jobs (the parent's log repeats them).
if [ "$jobs" -gt 1 ]; then logs=$(ls "$work"/fuzz-*.log); else logs="$work/fuzz.log"; fi
# shellcheck disable=SC2086
execs=$(cat $logs | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
# shellcheck disable=SC2086
calls=$(cat $logs | sed -n 's/^qrn fuzz: \([0-9]*\) interface calls.*/\1/p' | awk '{s += $1} END {print s + 0}')
findings=$(find "$work/findings" -type f ! -name 'slow-unit-*' | wc -l)
slow=$(find "$work/findings" -type f -name 'slow-unit-*' | wc -l)
echo "fuzz: $execs executions, $calls interface calls in $seconds s ($jobs process(es)), $findings findings, $slow slow input(s) (logs in $work)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    # shellcheck disable=SC2086
    grep -hE "ERROR|SUMMARY|fuzz check failed|engine caught" $logs | head -n 20 || true
    ls "$work/findings"
    exit 1
fi
