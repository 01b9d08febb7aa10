#!/usr/bin/env bash
# The tests that wait for another thread, process or pseudo-terminal, run many
# times while every core is kept busy by a busy loop of its own: what a shared
# CI machine does to them, made worse on purpose.
#   scripts/stress-tests.sh          plain build, then the thread sanitizer's
#   scripts/stress-tests.sh plain    only the plain build (build/)
#   scripts/stress-tests.sh tsan     only the thread sanitizer's (build-tsan/, with the
#                                    windows; ONLY=threaded builds only that set)
# THREADED_RUNS (default 200): repeats of the threaded tests (label threaded).
# PTY_RUNS (default 20): repeats of the pseudo-terminal and process tests
#   (labels pty, process, avrdude).
# ONLY=threaded or ONLY=pty: just one of the two sets.
# HOGS (default: one per core): busy loops kept running meanwhile.
set -euo pipefail
what="${1:-all}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# Reports inside Qt itself are not ours (scripts/tsan.supp says which, line
# by line). Starting a program (avrdude) goes through the sanitizer's model of
# clone as a fork, whose child half runs in our own memory under Qt's
# vfork-like start and marks the process as forked: without die_after_fork=0
# the next thread started would end the run.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp"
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

# binaries BUILD_DIR LABEL: "program working-folder" of each test binary with
# tests of that label.
binaries() {
    (cd "$1" && ctest -N -V -L "$2") | awk '
        /Test command:/ { sub(/.*Test command: /, ""); split($0, w, " "); cmd = w[1] }
        /Working Directory:/ { sub(/.*Working Directory: /, ""); if (cmd != "") print cmd, $0; cmd = "" }' |
        sort -u
}

# all_threaded_listed BUILD_DIR LIST: every binary of the threaded set
# (threaded_tests.txt, written by CMake) is in ctest's list of the label. One
# that was not built has no tests there, and its absence would pass unseen.
all_threaded_listed() {
    local want=$1/threaded_tests.txt bin missing=0
    [ -f "$want" ] || { echo "stress: $want not found: configure $1 again" >&2; return 1; }
    while IFS= read -r bin; do
        if ! grep -qF "$bin " <<<"$2"; then
            echo "stress: $(basename "$bin") (label threaded) is not built or has no tests in $1" >&2
            missing=1
        fi
    done <"$want"
    return "$missing"
}

# repeat BUILD_DIR LABEL RUNS JOBS: every such binary runs all its tests RUNS
# times over in one process (gtest's repeat: no start-up per run, and state
# left by one run meets the next), JOBS binaries at a time.
repeat() {
    local dir=$1 label=$2 runs=$3 jobs=$4 list start
    list=$(binaries "$dir" "$label")
    [ -n "$list" ] || { echo "stress: no tests labelled '$label' in $dir" >&2; return 1; }
    [ "$label" != threaded ] || all_threaded_listed "$dir" "$list" || return 1
    echo "== $dir: tests labelled '$label', $runs runs each, $hogs busy loops"
    start=$SECONDS
    echo "$list" | xargs -P "$jobs" -L 1 bash -c '
        name=$(basename "$0"); log=$(mktemp)
        # gtest ends every run with a summary and names each failed test.
        ran() { grep -c "^\[==========\] .* ran\." "$log"; }
        failures() { grep -c "^\[  FAILED  \] [A-Za-z]" "$log"; }
        if (cd "$1" && "$0" --gtest_repeat='"$runs"' --gtest_brief=1) >"$log" 2>&1 &&
            ! grep -q "^\[  SKIPPED \]" "$log" && [ "$(ran)" -eq '"$runs"' ]; then
            echo "$name: $(ran) of '"$runs"' runs passed"; rm -f "$log"
        else
            cat "$log"; echo "$name: $(ran) of '"$runs"' runs, $(failures) failed tests (or skipped ones)" >&2
            rm -f "$log"; exit 255
        fi'
    echo "== $dir: '$label' passed $runs runs in $((SECONDS - start)) s"
}

stress() {
    start_hogs
    [ "${ONLY:-}" = pty ] || repeat "$1" threaded "$threaded_runs" 1
    [ "${ONLY:-}" = threaded ] || repeat "$1" 'pty|process|avrdude' "$pty_runs" "$(nproc)"
    stop_hogs
}

if [ "$what" = all ] || [ "$what" = plain ]; then
    scripts/build.sh
    stress build
fi
if [ "$what" = all ] || [ "$what" = tsan ]; then
    # With the windows: their job tests are threaded. For the threaded set
    # alone only its binaries are built, not every window's test.
    targets=""
    [ "${ONLY:-}" != threaded ] || targets=threaded_tests
    BUILD_DIR=build-tsan BUILD_TYPE=Debug BUILD_TARGETS="$targets" scripts/build.sh \
        -DVORN_SANITIZE=thread -DVORN_BENCH=OFF -DVORN_GUI=ON
    stress build-tsan
fi
