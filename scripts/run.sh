#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tools on the simulated board:
# no hardware needed. Extra arguments go to the programs (e.g. --sim fw=3.55).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin="${BUILD_DIR:-build}/bin"

if [ -x "$bin/vorn_finalize" ] || [ -x "$bin/vorn_remote" ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display is available to show the windows."
        echo "Run them under a virtual display instead:"
        echo "    xvfb-run -a scripts/run.sh $*"
        exit 1
    fi
    pids=()
    for prog in vorn_finalize vorn_remote; do
        [ -x "$bin/$prog" ] && { "$bin/$prog" --driver sim "$@" & pids+=($!); }
    done
    echo "Started the finalizer and the parameter tester on the simulated board."
    wait "${pids[@]}"
else
    # Until the windows exist: talk to the simulated board with the driver program.
    set -x
    "$bin/vornctl" --driver sim "$@" list
    "$bin/vornctl" --driver sim "$@" query 253
    "$bin/vornctl" --driver sim "$@" query 254
    "$bin/vornctl" --driver sim "$@" set 65 2 --ack
    "$bin/vornctl" --driver sim "$@" send RLD
fi
