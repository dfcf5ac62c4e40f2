#!/bin/sh
# Runs one libFuzzer target for a number of seconds from its committed
# corpus and prints one line: executions, executions per second, edges
# covered, findings (and interface calls for the interface target).
#   fuzz.sh FUZZER SECONDS WORKDIR [JOBS]
# The committed corpus is tests/fuzz/corpus/<target> (only read); new inputs
# go to WORKDIR/corpus, findings (crash-*, leak-*, timeout-*, oom-*) to
# WORKDIR/findings; inputs that merely ran longer than 10 s (slow-unit-*)
# are listed, not failed.  tests/fuzz/<target>.dict, when present, is the
# target's dictionary.  With JOBS above 1, that many fuzzing processes share
# the corpus, each with OpenCV on one thread (the processes fill the cores,
# not its thread pool); their logs are WORKDIR/fuzz-N.log.
set -eu
fuzzer=$(realpath "$1")
seconds=$2
work=$3
jobs=${4:-1}
name=$(basename "$fuzzer")
root=$(realpath "$(dirname "$0")/..")
seeds="$root/tests/fuzz/corpus/$name"
rm -rf "$work/findings"
rm -f "$work"/fuzz.log "$work"/fuzz-*.log
mkdir -p "$work/corpus" "$work/findings" "$seeds"
work=$(realpath "$work")
status=0
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
timeout=20
[ "$name" = api_fuzz ] && timeout=60
set -- -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/findings/"
if [ -f "$root/tests/fuzz/$name.dict" ]; then set -- "$@" -dict="$root/tests/fuzz/$name.dict"; fi
if [ "$jobs" -gt 1 ]; then
    (cd "$work" && OPENCV_FOR_THREADS_NUM=1 "$fuzzer" -jobs="$jobs" -workers="$jobs" "$@" \
        "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1) || status=$?
else
    (cd "$work" && "$fuzzer" "$@" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1) || status=$?
fi
# The first process's log, or the logs of the jobs (the parent's log repeats them).
if [ "$jobs" -gt 1 ]; then logs=$(ls "$work"/fuzz-*.log); else logs="$work/fuzz.log"; fi
# shellcheck disable=SC2086
execs=$(cat $logs | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
# shellcheck disable=SC2086
edges=$(cat $logs | sed -n 's/.* cov: \([0-9]*\) .*/\1/p' | awk '$1 > m {m = $1} END {print m + 0}')
# shellcheck disable=SC2086
calls=$(cat $logs | sed -n 's/^qrn fuzz: \([0-9]*\) interface calls.*/\1/p' | awk '{s += $1} END {print s + 0}')
findings=$(find "$work/findings" -type f ! -name 'slow-unit-*' | wc -l)
slow=$(find "$work/findings" -type f -name 'slow-unit-*' | wc -l)
rate=$(awk -v e="$execs" -v s="$seconds" -v j="$jobs" 'BEGIN {printf "%.0f", e / (s > 0 ? s : 1)}')
extra=""
if [ "$calls" -gt 0 ]; then
    extra=", $calls interface calls ($(awk -v c="$calls" -v s="$seconds" 'BEGIN {printf "%.0f", c / (s > 0 ? s : 1)}')/s)"
fi
echo "fuzz $name: $execs executions ($rate/s) in $seconds s on $jobs process(es), $edges edges$extra, $findings findings, $slow slow input(s) (logs in $work)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    # shellcheck disable=SC2086
    grep -hE "ERROR|SUMMARY|runtime error|fuzz check failed|engine caught" $logs | sort | uniq -c | head -n 20 || true
    ls "$work/findings"
    exit 1
fi
