#!/bin/sh
# clang-tidy (checks in .clang-tidy) and cppcheck over src/ and platform/,
# and the docs' file names (scripts/check_docs.sh).
# Prints every finding and fails when there is one; a tool that is not
# installed is skipped with a note.
#   static_checks.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-tidy}
jobs=${JOBS:-2}
status=0
if command -v run-clang-tidy >/dev/null 2>&1 && command -v clang-tidy >/dev/null 2>&1; then
    cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQRN_BUILD_TESTS=OFF -DQRN_BUILD_TOOLS=OFF \
        -DQRN_BUILD_BENCH=OFF >/dev/null
    run-clang-tidy -quiet -j "$jobs" -p "$build" "$(pwd)/(src|platform)/.*\.cpp$" >"$build/clang-tidy.log" 2>&1 || true
    n=$(grep -c -E "(warning|error): " "$build/clang-tidy.log" || true)
    echo "clang-tidy: $n findings"
    if [ "$n" -ne 0 ]; then
        grep -E "(warning|error): " "$build/clang-tidy.log"
        status=1
    fi
else
    echo "clang-tidy: not installed, skipped"
fi
# Every file the README and docs/ name exists (a move or rename that left a doc behind).
sh scripts/check_docs.sh . || status=1
if command -v cppcheck >/dev/null 2>&1; then
    cppcheck -j "$jobs" --std=c++17 --enable=warning,portability,performance --inline-suppr --quiet \
        --error-exitcode=1 -I include -I src -I platform src platform || status=1
    echo "cppcheck: done"
else
    echo "cppcheck: not installed, skipped"
fi
exit $status
