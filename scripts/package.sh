#!/bin/sh
# Builds the Debian package of the Vorn service tools:
#   scripts/package.sh            -> build-package/vorn-tools_<version>_<arch>.deb
# BUILD_DIR=... picks another build folder. Install it with
#   sudo apt install ./build-package/vorn-tools_*.deb
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-package}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=OFF
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
