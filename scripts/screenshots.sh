#!/bin/sh
# Regenerates the pictures in docs/ from the running programs on the
# simulated board. Runs under a virtual X display when xvfb-run is there (the
# pictures then match a desktop's), else on Qt's offscreen platform.
#   scripts/screenshots.sh            (builds into build-desktop first)
# BUILD_DIR=... uses another build folder.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-desktop}
docs=$here/docs
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vorn_remote vorn_finalize finalize_tests finalize_station_tests \
    vorn_report_browser_tests

if [ -z "${VORN_SHOTS_INNER:-}" ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    VORN_SHOTS_INNER=1 BUILD_DIR=$build exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

bin=$build/bin
# The tester connected to the simulated board, its default table loaded.
"$bin/vorn_remote" --driver sim --connect --screenshot "$docs/remote-window.png"
# The tester on the two screens it must fit, each on a virtual screen of its
# own size: 1366 x 768 at 100 % and 1920 x 1080 at 200 % (960 x 540 to lay
# out). Without xvfb-run the offscreen platform stands in for both.
tester_on_screen() {  # SIZE SCALE FILE
    if command -v xvfb-run >/dev/null 2>&1; then
        QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$2 xvfb-run -a -s "-screen 0 ${1}x24" \
            "$bin/vorn_remote" --driver sim --connect --screenshot "$3"
    else
        QT_QPA_PLATFORM="offscreen:size=$1" QT_SCALE_FACTOR=$2 \
            "$bin/vorn_remote" --driver sim --connect --screenshot "$3"
    fi
}
tester_on_screen 1366x768 1 "$docs/remote-1366x768-100.png"
tester_on_screen 1920x1080 2 "$docs/remote-1920x1080-200.png"
# The finalizer as it starts.
"$bin/vorn_finalize" --driver sim --screenshot "$docs/finalize-start.png"
# The finalizer after Device on the simulated board (taken by its test).
VORN_FINALIZE_SCREENSHOT=$docs/finalize-connected.png \
    "$bin/finalize_tests" --gtest_filter=ConnectionTest.ScreenshotOfTheConnectedWindow >/dev/null
# The finalizer's station after Finalize on four simulated boards at once:
# one silent, one pulled in the middle, one cancelled, one passed (taken by
# its test).
VORN_STATION_SCREENSHOT=$docs/finalize-station.png \
    "$bin/finalize_station_tests" --gtest_filter=StationTest.FourBoardsEachEndWithTheirOwnVerdictAndRecord >/dev/null
# The HTML production report of the hand-made logs, as chromium shows it.
VORN_REPORT_SCREENSHOT=$docs/production-report.png \
    "$bin/vorn_report_browser_tests" >/dev/null
ls -l "$docs"/*.png
