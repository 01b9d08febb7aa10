#!/usr/bin/env bash
# Configures and builds everything into BUILD_DIR (default: build).
# Extra arguments go to cmake's configure step (e.g. -DVORN_SANITIZE="address;undefined").
# BUILD_TARGETS: only these targets (e.g. threaded_tests) and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# shellcheck disable=SC2086 # a list of target names
cmake --build "$build" -j"$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
