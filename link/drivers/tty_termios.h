#pragma once
// Line settings of a serial device through the kernel's termios2 interface.
// Every setter reads the settings back: a choice the device's kernel driver
// silently ignored is reported as unsupported, never as done.

#include <cstdint>

namespace vorn::tty {

enum class LineResult {
    Ok,
    Invalid,      // a value outside the driver interface's range
    Unsupported,  // a valid choice this system cannot make (DTR/DSR flow control...)
    Failed,       // the system call failed; errno tells why
};

// Raw mode for a byte pipe: no echo, no line editing, no character
// translation, receiver on, modem-control lines ignored for opening, a read
// of an empty queue answers EAGAIN (VMIN 1 with O_NONBLOCK). When
// `keepFormat` the rate, frame and flow control stay as they are; else the
// frame becomes 8N1 without flow control.
LineResult makeRaw(int fd, bool keepFormat);

// Whether an FTDI chip with this product id can divide its clock to within
// 3% of `rate` (the tolerance of an asynchronous serial line). The older
// chips run from 3 MHz (1/8 steps of the divisor, plus the special 2 MHz);
// the high-speed ones (0x6010, 0x6011, 0x6014) also from 12 MHz.
bool ftdiRatePossible(uint32_t rate, uint16_t productId);

// Any rate the kernel can encode; `rate` has already been checked against
// what the adapter can divide.
LineResult setRate(int fd, uint32_t rate);
// The output rate in bits per second, 0 when it cannot be read.
uint32_t currentRate(int fd);

// wordLength 7 or 8; stopBits 0 (one) or 2 (two); parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space.
LineResult setFrame(int fd, uint8_t wordLength, uint8_t stopBits, uint8_t parity);

// mode 0x0000 none, 0x0100 RTS/CTS, 0x0200 DTR/DSR (not offered by Linux),
// 0x0400 XON/XOFF with the two characters.
LineResult setFlow(int fd, uint16_t mode, uint8_t xon, uint8_t xoff);

// Discards received (mask 1), unsent (mask 2) or both (3). Answers 0 or errno.
int flush(int fd, uint32_t mask);

}  // namespace vorn::tty
