#!/bin/sh
# Builds the Debian package from the build tree and checks what it carries.
#   package_test.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/contents"
for f in /usr/bin/vorn_remote /usr/bin/vorn_finalize /usr/bin/vornctl /usr/share/vorn/vorn5_organ.csv \
         /usr/share/vorn/ding.wav /usr/share/applications/vorn-remote.desktop \
         /usr/share/applications/vorn-finalize.desktop /usr/share/applications/vorn-finalize-prompt.desktop \
         /usr/lib/udev/rules.d/99-vorn-ftdi.rules; do
    grep -qx "$f" "$scratch/contents" || fail "$f missing from the package"
done
if grep -E 'standin|simserver|\.a$|include/' "$scratch/contents"; then fail "test tools in the package"; fi
dpkg-deb -f "$deb" Package | grep -qx vorn-tools || fail "package name"
# The Qt libraries the programs need are dependencies, so apt brings them.
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no Qt dependency: $(dpkg-deb -f "$deb" Depends)"
echo "package $(basename "$deb") is complete"
