// Kept apart from <termios.h>: the kernel's termios2 carries any bit rate
// (BOTHER) and both headers cannot live in one translation unit.
#include "link/drivers/tty_termios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace vorn::tty {

namespace {

bool get(int fd, termios2& t) {
    return ioctl(fd, TCGETS2, &t) == 0;
}

// Applies `want` at once (as the adapter does), then reads back what the
// kernel kept.
bool put(int fd, const termios2& want, termios2& kept) {
    if (ioctl(fd, TCSETS2, &want) != 0) return false;
    return get(fd, kept);
}

// Applies `want`; when the kernel did not keep what `kept` checks, puts the
// settings from before back and answers Unsupported.
template <class Check>
LineResult putChecked(int fd, const termios2& want, Check check) {
    termios2 before{}, kept{};
    if (!get(fd, before)) return LineResult::Failed;
    if (!put(fd, want, kept)) return LineResult::Failed;
    if (check(kept)) return LineResult::Ok;
    ioctl(fd, TCSETS2, &before);
    return LineResult::Unsupported;
}

}  // namespace

LineResult makeRaw(int fd, bool keepFormat) {
    termios2 t{};
    if (!get(fd, t)) return LineResult::Failed;
    t.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    // Closing would drop DTR and RTS (and the next open raise them again): a
    // board with DTR wired to its reset would restart at every close. The
    // vendor's library leaves the lines alone; without HUPCL so does the
    // close, and the kernel keeps the setting for the next open.
    t.c_cflag &= ~tcflag_t(HUPCL);
    if (!keepFormat) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    termios2 kept{};
    return put(fd, t, kept) ? LineResult::Ok : LineResult::Failed;
}

namespace {
// Closest rate a clock of `base` bit/s can reach: divisor 1, 1.5 (a special
// code of the chip), or 2 to 16383.875 in eighths.
double closestRate(uint32_t rate, double base) {
    double best = base;
    auto consider = [&](double r) {
        if (std::fabs(r - rate) < std::fabs(best - rate)) best = r;
    };
    consider(base / 1.5);
    double eighths = std::round(base * 8.0 / rate);
    eighths = std::clamp(eighths, 16.0, 131071.0);
    consider(base * 8.0 / eighths);
    return best;
}
}  // namespace

bool ftdiRatePossible(uint32_t rate, uint16_t productId) {
    if (rate == 0) return false;
    auto within = [rate](double r) { return std::fabs(r - rate) <= 0.03 * rate; };
    if (within(closestRate(rate, 3000000.0))) return true;
    bool highSpeed = productId == 0x6010 || productId == 0x6011 || productId == 0x6014;
    return highSpeed && within(closestRate(rate, 12000000.0));
}

LineResult setRate(int fd, uint32_t rate) {
    termios2 t{};
    if (!get(fd, t)) return LineResult::Failed;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    // The kernel driver rounds to what it can divide; far off means refused
    // (a fallback to some default rate).
    return putChecked(fd, t, [&](const termios2& kept) {
        uint64_t got = kept.c_ospeed;
        return got >= uint64_t(rate) * 97 / 100 && got <= uint64_t(rate) * 103 / 100 + 1;
    });
}

uint32_t currentRate(int fd) {
    termios2 t{};
    return get(fd, t) ? t.c_ospeed : 0;
}

LineResult setFrame(int fd, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
    tcflag_t size, stop, par;
    switch (wordLength) {
        case 8:
            size = CS8;
            break;
        case 7:
            size = CS7;
            break;
        default:
            return LineResult::Invalid;
    }
    switch (stopBits) {
        case 0:
            stop = 0;
            break;
        case 2:
            stop = CSTOPB;
            break;
        default:
            return LineResult::Invalid;
    }
    switch (parity) {
        case 0:
            par = 0;
            break;
        case 1:
            par = PARENB | PARODD;
            break;
        case 2:
            par = PARENB;
            break;
        case 3:
            par = PARENB | PARODD | CMSPAR;
            break;  // mark: parity bit always 1
        case 4:
            par = PARENB | CMSPAR;
            break;  // space: parity bit always 0
        default:
            return LineResult::Invalid;
    }
    termios2 t{};
    if (!get(fd, t)) return LineResult::Failed;
    const tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    t.c_cflag = (t.c_cflag & ~mask) | size | stop | par;
    // Parity is generated and checked by the adapter; received bytes are not
    // marked or stripped.
    t.c_iflag &= ~tcflag_t(INPCK | PARMRK | ISTRIP);
    return putChecked(
        fd, t, [&](const termios2& kept) { return (kept.c_cflag & mask) == (t.c_cflag & mask); });
}

LineResult setFlow(int fd, uint16_t mode, uint8_t xon, uint8_t xoff) {
    termios2 t{};
    if (mode != 0x0000 && mode != 0x0100 && mode != 0x0200 && mode != 0x0400)
        return LineResult::Invalid;
    // Linux has no DTR/DSR handshake in termios.
    if (mode == 0x0200) return LineResult::Unsupported;
    if (!get(fd, t)) return LineResult::Failed;
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (mode == 0x0100) t.c_cflag |= CRTSCTS;
    if (mode == 0x0400) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = xon;
        t.c_cc[VSTOP] = xoff;
    }
    return putChecked(fd, t, [&](const termios2& kept) {
        return (kept.c_cflag & CRTSCTS) == (t.c_cflag & CRTSCTS) &&
               (kept.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF));
    });
}

int flush(int fd, uint32_t mask) {
    int which = mask == 1 ? TCIFLUSH : mask == 2 ? TCOFLUSH : TCIOFLUSH;
    return ioctl(fd, TCFLSH, which) == 0 ? 0 : errno;
}

}  // namespace vorn::tty
