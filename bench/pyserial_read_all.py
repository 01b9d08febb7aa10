#!/usr/bin/env python3
"""Read All of a tester table as a user would write it with pyserial: for every
parameter row "N?" and the reply line up to its CR, then the same 5 ms pause
the tester makes. Prints the milliseconds the exchanges took.

    python3 bench/pyserial_read_all.py PORT TABLE.csv
"""
import sys
import time

import serial


def parameters(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    for line in lines[1:]:
        first = line.split(",", 1)[0].strip().strip('"')
        if first and first != "#" and first.lstrip("-").isdigit():
            yield first


def main():
    port, table = sys.argv[1], sys.argv[2]
    numbers = list(parameters(table))
    with serial.Serial(port, 57600, timeout=0.5) as ser:
        ser.reset_input_buffer()
        start = time.monotonic()
        for n in numbers:
            ser.write(f"{n}?\r".encode())
            reply = ser.read_until(b"\r")
            if not reply.endswith(b"\r"):
                sys.exit(f"no reply to {n}?")
            time.sleep(0.005)
        elapsed = time.monotonic() - start
    print(f"{elapsed * 1000:.1f}")


if __name__ == "__main__":
    main()
