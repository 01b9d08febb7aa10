#!/bin/sh
# Runs inside the test guest (busybox sh), against the kernel's own ftdi_sio:
# the emulated FT232 on the guest's USB bus is wired to vorn_simserver on the
# host. Each case prints "@@CASE NAME pass|fail SECONDS"; a line "@@VM WHAT"
# asks the host to act (unplug, replug) and the case waits for the result.
# The host's programs run through the host's own loader and libraries, which
# the host shares read-only (its /usr at /host, the build folder at /build).
LD=/host/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
LIBS=/host/lib/x86_64-linux-gnu
BIN=/build/bin
SERIAL=VORN0001
DESCRIPTION="QEMU USB SERIAL"
TEMPLATE=$BIN/vorn5_organ.csv
OUT=/tmp/case.out
export HOME=/tmp

host() { "$LD" --library-path "$LIBS" "$@"; }
vornctl() { host "$BIN/vornctl" --driver tty "$@"; }
uptime_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }

# case NAME COMMAND...: runs the command, prints its output indented (the
# host shows it when the case fails) and the case's verdict with its time.
case_() {
    name=$1
    shift
    t0=$(uptime_cs)
    if "$@" >"$OUT" 2>&1; then verdict=pass; else verdict=fail; fi
    t1=$(uptime_cs)
    sed 's/^/    | /' "$OUT"
    printf '@@CASE %s %s %d.%02d\n' "$name" "$verdict" $(((t1 - t0) / 100)) $(((t1 - t0) % 100))
}

# Asks the host to act; straight to the console, past the case's output.
request() { echo "@@VM $1" >/dev/console; }

# Waits up to $1 seconds for the command to succeed.
wait_for() {
    limit=$(($(uptime_cs) + $1 * 100))
    shift
    until "$@" 2>/dev/null; do
        [ "$(uptime_cs)" -ge "$limit" ] && return 1
        sleep 0.1
    done
}

expect_in() { # FILE TEXT
    grep -qF -- "$2" "$1" || { echo "expected \"$2\" in:"; cat "$1"; return 1; }
}

# ---- the cases ----------------------------------------------------------------
adapter_seen() {
    wait_for 20 test -c /dev/ttyUSB0 || { echo "no /dev/ttyUSB0"; ls /sys/bus/usb/devices; return 1; }
    tty=/sys/class/tty/ttyUSB0
    echo "device: $(readlink -f $tty/device)"
    ls "$(readlink -f $tty/device)"
    dmesg | grep -i -e ftdi -e usb | tail -5
}

conformance() {
    VORN_CONFORMANCE_SERIAL=$SERIAL VORN_CONFORMANCE_DESCRIPTION="$DESCRIPTION" \
        host "$BIN/vorn_drivers_tests" --gtest_filter='*Conformance*/device' --gtest_brief=1
}

adapters() {
    vornctl adapters >/tmp/adapters.txt || { cat /tmp/adapters.txt; return 1; }
    cat /tmp/adapters.txt
    expect_in /tmp/adapters.txt "$(printf '0\t%s\t%s\tlatency ' "$SERIAL" "$DESCRIPTION")"
}

ready() { vornctl ready; }

info() {
    vornctl info >/tmp/info.txt || { cat /tmp/info.txt; return 1; }
    cat /tmp/info.txt
    expect_in /tmp/info.txt "3.62"
}

latency_set() {
    # The driver brought the timer down at its first open (the guest runs as
    # root, so it may).
    expect_in /sys/class/tty/ttyUSB0/device/latency_timer 1 &&
        vornctl adapters >/tmp/adapters.txt && expect_in /tmp/adapters.txt "latency 1 ms"
}

# The kernel's event_char attribute: root's alone and write-only, so the
# driver sets CR at every open (the host reads what reached the chip from
# QEMU's trace) and cannot say afterwards what is in force.
event_char() {
    attr=/sys/class/tty/ttyUSB0/device/event_char
    ls -l "$attr" | tee /tmp/mode.txt
    expect_in /tmp/mode.txt "--w-------" || return 1
    if cat "$attr" >/dev/null 2>&1; then echo "the attribute could be read"; return 1; fi
    vornctl adapters >/tmp/adapters.txt && expect_in /tmp/adapters.txt "event char unknown"
}

set_query() {
    vornctl set 1001 42 --ack && [ "$(vornctl query 1001 --value)" = 42 ]
}

table_read() {
    vornctl table read /tmp/table.csv --template "$TEMPLATE" && [ -s /tmp/table.csv ]
}

table_send() { vornctl table send /tmp/table.csv >/tmp/sent.txt || { cat /tmp/sent.txt; return 1; }; }

upload() {
    head -c 2048 /dev/urandom >/tmp/core.dat
    vornctl upload /tmp/core.dat
}

# The cable goes while a program waits for the board; it says so, and the
# list is empty afterwards.
unplug() {
    # Started directly, so that $! is the program itself.
    "$LD" --library-path "$LIBS" "$BIN/vornctl" --driver tty --trace /tmp/unplug.trace send "1?" \
        --timeout 30000 >/tmp/unplug.txt 2>&1 &
    pid=$!
    # Once it holds the port and has asked the board (its trace shows the line).
    wait_for 20 sh -c "ls -l /proc/$pid/fd 2>/dev/null | grep -q ttyUSB0" ||
        { echo "vornctl did not open the port"; kill $pid; return 1; }
    wait_for 20 grep -q 'TX 1?' /tmp/unplug.trace || { echo "vornctl sent nothing"; kill $pid; return 1; }
    request unplug
    wait_for 20 sh -c '! test -e /dev/ttyUSB0' || { echo "ttyUSB0 stayed"; kill $pid; return 1; }
    wait $pid
    rc=$?
    cat /tmp/unplug.txt
    [ $rc = 5 ] || { echo "exit status $rc, not 5"; return 1; }
    expect_in /tmp/unplug.txt "went away"
}

none_listed() {
    vornctl adapters >/tmp/none.txt 2>&1
    rc=$?
    cat /tmp/none.txt
    [ $rc = 3 ] && expect_in /tmp/none.txt "no adapter found"
}

replug() {
    request replug
    wait_for 20 test -c /dev/ttyUSB0 || { echo "no /dev/ttyUSB0 after the replug"; return 1; }
    vornctl adapters >/tmp/again.txt && expect_in /tmp/again.txt "$SERIAL" && vornctl info
}

# Four adapters, each with its board, finalized at once by one vornctl;
# one is pulled in the middle of its job: it ends "link lost" with its
# record, the three others pass.
four_boards() {
    request "plug station"
    wait_for 30 test -c /dev/ttyUSB3 || { echo "the station's adapters did not come"; ls /dev; return 1; }
    log=/tmp/station.jsonl
    out=/tmp/station.txt
    rm -f "$log"
    "$LD" --library-path "$LIBS" "$BIN/vornctl" --driver tty --all --record "$log" finalize >"$out" 2>&1 &
    pid=$!
    # Once every board's job is under way, and VORN0003's board is storing
    # its defaults, its adapter goes.
    wait_for 60 sh -c "[ \$(grep -c 'job started' $log 2>/dev/null) = 4 ]" ||
        { echo "not every board started"; cat "$out"; kill $pid; return 1; }
    wait_for 60 grep -q "^VORN0003: Storing factory defaults" "$out" ||
        { echo "VORN0003 did not begin to finalize"; cat "$out"; kill $pid; return 1; }
    request "unplug ser2"
    wait $pid
    rc=$?
    cat "$out"
    [ $rc = 5 ] || { echo "exit status $rc, not 5"; return 1; }
    for serial in VORN0001 VORN0002 VORN0004; do
        expect_in "$out" "$(printf '%s\t0\tok' $serial)" || return 1
        grep "\"serial\":\"$serial\"" "$log" | grep -q '"verdict":"passed"' ||
            { echo "no passed record of $serial"; cat "$log"; return 1; }
    done
    expect_in "$out" "$(printf 'VORN0003\t5\tdevice\t')" || return 1
    grep '"serial":"VORN0003"' "$log" | grep -q '"verdict":"link lost"' ||
        { echo "no link-lost record of VORN0003"; cat "$log"; return 1; }
}

case_ adapter-seen adapter_seen
case_ conformance conformance
case_ adapters adapters
case_ ready ready
case_ info info
case_ latency-set latency_set
case_ event-char event_char
case_ set-query set_query
case_ table-read table_read
case_ table-send table_send
case_ upload upload
case_ unplug unplug
case_ none-listed none_listed
case_ replug replug
case_ four-boards four_boards
