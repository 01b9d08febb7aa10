#!/usr/bin/env bash
# The sanitizer job: every test under address+undefined sanitizers, and the
# threaded tests (the windows' job tests among them) under the thread
# sanitizer, 50 times over.
#   scripts/sanitize.sh          both
#   scripts/sanitize.sh asan     only the address+undefined run
#   scripts/sanitize.sh tsan     only the thread-sanitizer run (TSAN_RUNS=N for another count)
set -euo pipefail
what="${1:-all}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# Qt's own start-up leaks are not ours; everything else is reported.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reports inside Qt itself are not ours (scripts/tsan.supp says which, line
# by line). Starting a program (avrdude) goes through the sanitizer's model of
# clone as a fork, whose child half runs in our own memory under Qt's
# vfork-like start and marks the process as forked: without die_after_fork=0
# the next thread started would end the run.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp"

if [ "$what" = all ] || [ "$what" = asan ]; then
    echo "== address and undefined-behaviour sanitizers: whole suite"
    BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DVORN_SANITIZE="address;undefined" -DVORN_BENCH=OFF
    (cd build-asan && ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600)
fi

if [ "$what" = all ] || [ "$what" = tsan ]; then
    runs="${TSAN_RUNS:-50}"
    echo "== thread sanitizer: threaded tests, $runs runs"
    # stress-tests.sh builds the threaded set (the windows' job tests among
    # them) and the programs it starts, and nothing else.
    # Repeated inside each test binary: fifty process start-ups a test under
    # the sanitizer would cost more than the runs themselves.
    HOGS=0 THREADED_RUNS="$runs" ONLY=threaded scripts/stress-tests.sh tsan
fi
