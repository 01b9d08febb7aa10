#!/usr/bin/env bash
# Configures and builds everything into BUILD_DIR (default: build).
# Extra arguments go to cmake's configure step (e.g. -DVORN_SANITIZE="address;undefined").
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
