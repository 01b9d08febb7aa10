#!/bin/sh
# Installs the build into a scratch prefix and starts the installed programs
# from there, away from the build tree (so they must find their data in
# share/vorn), on the offscreen platform.
#   install_test.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/vorn_remote bin/vorn_finalize bin/vornctl share/vorn/vorn5_organ.csv share/vorn/ding.wav \
         share/applications/vorn-remote.desktop share/applications/vorn-finalize.desktop \
         share/applications/vorn-finalize-prompt.desktop \
         share/icons/hicolor/scalable/apps/vorn-remote.svg share/man/man1/vornctl.1 \
         lib/udev/rules.d/99-vorn-ftdi.rules; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
# Test tools stay out.
[ -z "$(find "$prefix" -name 'vorn_simserver' -o -name '*standin*' -o -name '*.a')" ] ||
    fail "a test tool was installed: $(find "$prefix" -name 'vorn_simserver' -o -name '*standin*' -o -name '*.a')"
# The chime is a real WAV file.
head -c 4 "$prefix/share/vorn/ding.wav" | grep -q RIFF || fail "ding.wav is not a WAV file"
# Each launcher starts an installed program with a known option.
grep -qx 'Exec=vorn_finalize --prompt-firmware' "$prefix/share/applications/vorn-finalize-prompt.desktop" ||
    fail "prompt-firmware launcher"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$prefix"/share/applications/*.desktop
fi

export QT_QPA_PLATFORM=offscreen
cd "$scratch"   # not beside any build output
"$prefix/bin/vorn_remote" --help | grep -q "vorn_remote" || fail "vorn_remote --help"
"$prefix/bin/vorn_finalize" --help | grep -q "Finalizer" || fail "vorn_finalize --help"
"$prefix/bin/vornctl" --help >/dev/null || fail "vornctl --help"
"$prefix/bin/vornctl" --driver sim list >/dev/null || fail "vornctl list on the simulated board"
timeout 60 "$prefix/bin/vorn_remote" --driver sim --connect --screenshot "$scratch/remote.png" ||
    fail "vorn_remote did not start"
timeout 60 "$prefix/bin/vorn_finalize" --driver sim --screenshot "$scratch/finalize.png" ||
    fail "vorn_finalize did not start"
[ -s "$scratch/remote.png" ] && [ -s "$scratch/finalize.png" ] || fail "no screenshot"
echo "installed tree works"
