#!/usr/bin/env bash
# The tests that wait for another thread, process or pseudo-terminal, run many
# times while every core is kept busy by a busy loop of its own: what a shared
# CI machine does to them, made worse on purpose.
#   scripts/stress-tests.sh          plain build, then the thread sanitizer's
#   scripts/stress-tests.sh plain    only the plain build (build/)
#   scripts/stress-tests.sh tsan     only the thread sanitizer's (build-tsan/)
# THREADED_RUNS (default 200): repeats of the threaded tests (label threaded).
# PTY_RUNS (default 20): repeats of the pseudo-terminal and process tests
#   (labels pty, process, avrdude).
# HOGS (default: one per core): busy loops kept running meanwhile.
set -euo pipefail
what="${1:-all}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
threaded_runs="${THREADED_RUNS:-200}"
pty_runs="${PTY_RUNS:-20}"
hogs="${HOGS:-$(nproc)}"

hog_pids=()
stop_hogs() {
    for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    hog_pids=()
}
trap stop_hogs EXIT
start_hogs() {
    for _ in $(seq "$hogs"); do
        bash -c 'while :; do :; done' &
        hog_pids+=("$!")
    done
}

# stress BUILD_DIR: the threaded tests, then the pty and process tests, under load.
stress() {
    local dir=$1 start
    start_hogs
    echo "== $dir: threaded tests, $threaded_runs runs each, $hogs busy loops"
    start=$SECONDS
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L threaded \
        --repeat until-fail:"$threaded_runs" --timeout 1200)
    echo "== $dir: threaded tests passed $threaded_runs runs in $((SECONDS - start)) s"
    echo "== $dir: pty and process tests, $pty_runs runs each, $hogs busy loops"
    start=$SECONDS
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L 'pty|process|avrdude' \
        -j"$(nproc)" --repeat until-fail:"$pty_runs" --timeout 1200)
    echo "== $dir: pty and process tests passed $pty_runs runs in $((SECONDS - start)) s"
    stop_hogs
}

if [ "$what" = all ] || [ "$what" = plain ]; then
    scripts/build.sh
    stress build
fi
if [ "$what" = all ] || [ "$what" = tsan ]; then
    BUILD_DIR=build-tsan BUILD_TYPE=Debug scripts/build.sh -DVORN_SANITIZE=thread -DVORN_BENCH=OFF -DVORN_GUI=OFF
    stress build-tsan
fi
