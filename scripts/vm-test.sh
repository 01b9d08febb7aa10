#!/usr/bin/env bash
# Runs the tty driver and vornctl against the Linux kernel's own FTDI driver:
# a Debian 12 guest under QEMU with an emulated FT232 on its USB bus, wired to
# vorn_simserver on this host. Inside the guest: the driver conformance suite,
# a vornctl session, a real USB unplug and a replug, and a station of four
# adapters (each on a vorn_simserver of its own) finalized at once while one
# is pulled. Prints every case with
# its verdict and time; exits 1 when any case failed or the guest did not end.
#
#   scripts/vm-test.sh          (builds what is missing; the guest is cached in
#                                build-vm/, or $VORN_VM_CACHE)
#
# Installs its own needs from Debian's packages (qemu-system-x86,
# busybox-static) through scripts/vm/prepare-guest.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$(pwd)"
build="$(cd "${BUILD_DIR:-build}" 2>/dev/null && pwd || true)"
if [ -z "$build" ] || [ ! -x "$build/bin/vornctl" ] || [ ! -x "$build/bin/vorn_drivers_tests" ]; then
    scripts/install-deps.sh
    scripts/build.sh
    build="$(cd "${BUILD_DIR:-build}" && pwd)"
fi
cache="$(scripts/vm/prepare-guest.sh | tail -1)"
run="$cache/run"
rm -rf "$run"
mkdir -p "$run"

# The boards, each on a vorn_simserver of its own: the first for the single
# adapter's cases, the other three join it for the station of four. The
# emulated chip passes bytes on at once, so the server's own latency timer
# stands in for the adapter's, at the 1 ms and with the CR event character
# the driver sets.
servers=()
qemu=""
cleanup() {
    [ -n "$qemu" ] && kill "$qemu" 2>/dev/null || true
    for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
ptys=()
for n in 0 1 2 3; do
    "$build/bin/vorn_simserver" --sim latency_ms=1,event_char=0x10d >"$run/server$n.out" 2>"$run/server$n.err" &
    servers+=($!)
done
for n in 0 1 2 3; do
    for _ in $(seq 300); do
        [ -s "$run/server$n.out" ] && break
        sleep 0.1
    done
    p="$(head -1 "$run/server$n.out")"
    [ -c "$p" ] || { echo "vm-test: vorn_simserver $n printed no device path" >&2; cat "$run/server$n.err" >&2; exit 1; }
    ptys+=("$p")
done
pty="${ptys[0]}"

# QEMU's monitor on a loopback port, for the unplug and the replug.
monitor_port=$((20000 + RANDOM % 20000))
usb_device="usb-serial,id=ser0,bus=xhci.0,chardev=c0,serial=VORN0001"
# Adapter n of the station (1 to 3), plugged in when the guest asks.
station_device() { echo "usb-serial,id=ser$1,bus=xhci.0,chardev=c$1,serial=VORN000$(($1 + 1))"; }
monitor() {
    echo "> $1" >>"$run/monitor.log"
    if ! exec 3<>"/dev/tcp/127.0.0.1/$monitor_port"; then
        echo "vm-test: cannot reach QEMU's monitor" >&2
        return
    fi
    printf '%s\n' "$1" >&3
    # The monitor echoes the command and answers; a second prompt ends it.
    timeout 2 cat <&3 | sed -E 's/\x1b\[[0-9;]*[A-Za-z]//g' >>"$run/monitor.log" || true
    exec 3<&- 3>&-
}

echo "vm-test: kernel $(cat "$cache/kernel-package"), board on $pty"
SECONDS=0
fails=0
passes=0
done_seen=0
output=""
exec 4< <(exec timeout 900 qemu-system-x86_64 \
    -m 512 -smp 1 -nodefaults -no-user-config -display none -no-reboot \
    -serial stdio -kernel "$cache/vmlinux" -initrd "$cache/initramfs.cpio.gz" \
    -append "console=ttyS0 loglevel=3 panic=-1" \
    -device qemu-xhci,id=xhci \
    -chardev serial,id=c0,path="$pty" -device "$usb_device" \
    -chardev serial,id=c1,path="${ptys[1]}" -chardev serial,id=c2,path="${ptys[2]}" \
    -chardev serial,id=c3,path="${ptys[3]}" \
    -virtfs local,path=/usr,mount_tag=hostusr,security_model=none,readonly=on \
    -virtfs local,path="$build",mount_tag=build,security_model=none,readonly=on \
    -virtfs local,path="$src",mount_tag=src,security_model=none,readonly=on \
    -monitor tcp:127.0.0.1:$monitor_port,server=on,wait=off \
    -trace 'usb_serial_*' -D "$run/usb-serial.trace" 2>&1)
qemu=$!
while IFS= read -r -u 4 line; do
    line="${line%$'\r'}"
    case "$line" in
    "@@CASE "*)
        read -r _ name verdict secs <<<"$line"
        [ "$verdict" = pass ] || printf '%s' "$output"
        output=""
        printf '  %-14s %-4s %6ss\n' "$name" "$verdict" "$secs"
        if [ "$verdict" = pass ]; then passes=$((passes + 1)); else fails=$((fails + 1)); fi
        ;;
    "@@VM unplug")
        monitor "device_del ser0"
        ;;
    "@@VM replug")
        monitor "device_add $usb_device"
        ;;
    "@@VM plug station")
        for n in 1 2 3; do monitor "device_add $(station_device $n)"; done
        ;;
    "@@VM unplug ser"[0-3])
        monitor "device_del ${line#@@VM unplug }"
        ;;
    "@@VM done") done_seen=1 ;;
    "@@VM "*) echo "  guest: ${line#@@VM }" ;;
    "    | "*) output+="$line"$'\n' ;;
    esac
    echo "$line" >>"$run/guest.log"
done
wait "$qemu" 2>/dev/null || true
qemu=""
# What the guest's ftdi_sio sent the chip: a close that drops DTR and RTS
# together (HUPCL) would reset a board whose DTR is wired to its reset.
drops=$(grep -c "got control 0x4001, value 0x300" "$run/usb-serial.trace" || true)
opens=$(grep -c "got control 0x4001, value 0x303" "$run/usb-serial.trace" || true)
if [ "$drops" -eq 0 ] && [ "$opens" -gt 0 ]; then
    printf '  %-14s %-4s %6s  (%d opens raised DTR/RTS, no close dropped them)\n' modem-lines pass - "$opens"
    passes=$((passes + 1))
else
    printf '  %-14s %-4s %6s  (%d closes dropped DTR and RTS)\n' modem-lines fail - "$drops"
    fails=$((fails + 1))
fi
# The event character the guest's driver gave the chip at its opens: CR
# (0x0d) with bit 8 on, by the vendor request 6.
events=$(grep -c "got control 0x4006, value 0x10d" "$run/usb-serial.trace" || true)
others=$(grep "got control 0x4006, " "$run/usb-serial.trace" | grep -vc "value 0x10d" || true)
if [ "$events" -gt 0 ] && [ "$others" -eq 0 ]; then
    printf '  %-14s %-4s %6s  (%d opens set CR as the event character)\n' event-char-cr pass - "$events"
    passes=$((passes + 1))
else
    printf '  %-14s %-4s %6s  (%d settings of CR, %d of something else)\n' event-char-cr fail - "$events" "$others"
    fails=$((fails + 1))
fi
if [ "$done_seen" != 1 ]; then
    echo "vm-test: the guest did not finish (log: $run/guest.log)"
    fails=$((fails + 1))
fi
echo "vm-test: $SECONDS s in all; the guest's console is in $run/guest.log"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
