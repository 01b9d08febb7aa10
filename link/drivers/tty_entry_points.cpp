// The 23 entry points of the tty driver, over its own registry of open
// ports, converting errno to driver status at this edge.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "link/ftdi/comm_event.h"
#include "link/drivers/tty_port.h"
#include "link/drivers/tty_termios.h"

namespace vorn::tty {

using namespace ftdi;

namespace {

// Writes at most size-1 characters and always ends with a zero byte: a 20-character serial into 17
// bytes keeps 16 characters. A null destination is skipped, so callers may pass null for fields
// they do not want.
void copyText(char* dst, size_t size, const std::string& s) {
    if (!dst) return;
    size_t n = std::min(s.size(), size - 1);
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

}  // namespace

FT_STATUS TtyDriver::CreateDeviceInfoList(uint32_t* count) {
    return createList(count);
}

FT_STATUS TtyDriver::GetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) {
    return getList(list, count);
}

// The argument is taken as text; open() itself rejects any flag other than open by serial or by
// description.
FT_STATUS TtyDriver::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return open(static_cast<const char*>(arg), flags, handle);
}

// Declares p in the calling function, so it can appear once per method. An unknown handle answers
// FT_INVALID_HANDLE without recording an error text, and a port already marked gone answers the
// gone status on every later call until it is closed.
#define TTY_PORT(h)                   \
    auto p = m_ports.find(h);         \
    if (!p) return FT_INVALID_HANDLE; \
    if (p->gone) return goneStatus(*p);

// take() removes the handle from the registry, so a second Close answers FT_INVALID_HANDLE. It
// skips TTY_PORT, so a gone port can still be closed.
FT_STATUS TtyDriver::Close(FT_HANDLE h) {
    auto p = m_ports.take(h);
    if (!p) return FT_INVALID_HANDLE;
    closePort(*p);
    return FT_OK;
}

FT_STATUS TtyDriver::ResetDevice(FT_HANDLE h) {
    TTY_PORT(h);
    // Mask 3 sets both purge bits that Purge accepts, emptying both queues before the line is set
    // raw again.
    if (int e = flush(p->fd, 3)) return ioFailure(*p, e, "reset");
    if (makeRaw(p->fd, true) != LineResult::Ok) return ioFailure(*p, errno, "reset");
    return FT_OK;
}

// Fails even on a live port, but only after the handle check, so a bad handle still answers
// FT_INVALID_HANDLE.
FT_STATUS TtyDriver::CyclePort(FT_HANDLE h) {
    TTY_PORT(h);
    return fail(FT_NOT_SUPPORTED, "cycling the USB port of " + p->dev.path +
                                      " is not possible through the kernel's serial driver; "
                                      "unplug and replug the adapter instead");
}

FT_STATUS TtyDriver::SetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    TTY_PORT(h);
    // A uint8_t already caps the value at 255, so only 0 needs rejecting.
    if (ms == 0)
        return fail(FT_INVALID_PARAMETER, "a latency timer of 0 ms is not possible (1 to 255)");
    if (p->dev.latencyAttr.empty())
        return fail(FT_NOT_SUPPORTED, p->dev.path +
                                          " has no latency timer (it is not an FTDI "
                                          "adapter served by the kernel module ftdi_sio)");
    // writeLatencyMs returns an errno value, 0 on success; permission errors get their own advice.
    const int err = writeLatencyMs(p->dev.latencyAttr, ms);
    if (err == EACCES || err == EPERM)
        return fail(FT_IO_ERROR, "changing the latency timer of " + p->dev.path +
                                     " needs write access to " + p->dev.latencyAttr +
                                     " (run as root, or add a udev rule)");
    if (err)
        return fail(FT_IO_ERROR,
                    "cannot set the latency timer of " + p->dev.path + ": " + strerror(err));
    return FT_OK;
}

FT_STATUS TtyDriver::SetBaudRate(FT_HANDLE h, uint32_t rate) {
    TTY_PORT(h);
    // The id holds the vendor in its upper 16 bits and the product in its lower 16. Only FTDI
    // chips are checked against ftdiRatePossible, so a pseudo-terminal takes any nonzero rate that
    // setRate accepts.
    bool ftdi = (p->dev.id >> 16) == ftdiVendorId;
    if (rate == 0 || (ftdi && !ftdiRatePossible(rate, uint16_t(p->dev.id))))
        return fail(FT_INVALID_BAUD_RATE,
                    std::to_string(rate) + " baud cannot be set on " + p->dev.path);
    // Failed carries errno; any other non-Ok result means the kernel driver refused that rate.
    switch (setRate(p->fd, rate)) {
        case LineResult::Ok:
            return FT_OK;
        case LineResult::Failed:
            return ioFailure(*p, errno, "setting " + std::to_string(rate) + " baud");
        default:
            return fail(
                FT_INVALID_BAUD_RATE,
                std::to_string(rate) + " baud is not accepted by the driver of " + p->dev.path);
    }
}

FT_STATUS TtyDriver::SetDataCharacteristics(FT_HANDLE h, uint8_t wordLength, uint8_t stopBits,
                                            uint8_t parity) {
    TTY_PORT(h);
    switch (setFrame(p->fd, wordLength, stopBits, parity)) {
        case LineResult::Ok:
            return FT_OK;
        case LineResult::Invalid:
            return fail(FT_INVALID_PARAMETER,
                        "invalid frame: " + std::to_string(wordLength) + " data bits, stop code " +
                            std::to_string(stopBits) + ", parity code " + std::to_string(parity));
        case LineResult::Unsupported: {
            static const char* const names[] = {"no", "odd", "even", "mark", "space"};
            return fail(FT_NOT_SUPPORTED, p->dev.path + " does not take " +
                                              std::to_string(wordLength) + " data bits with " +
                                              names[parity] + " parity and " +
                                              (stopBits ? "2" : "1") + " stop bit(s)");
        }
        default:
            return ioFailure(*p, errno, "setting the frame format");
    }
}

FT_STATUS TtyDriver::SetFlowControl(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    TTY_PORT(h);
    switch (setFlow(p->fd, mode, xon, xoff)) {
        case LineResult::Ok:
            return FT_OK;
        case LineResult::Invalid:
            return fail(FT_INVALID_PARAMETER, "invalid flow control mode " + std::to_string(mode));
        case LineResult::Unsupported:
            return fail(FT_NOT_SUPPORTED,
                        mode == 0x0200
                            ? "DTR/DSR flow control is not offered by Linux serial drivers"
                            : p->dev.path + " does not take this flow control");
        default:
            return ioFailure(*p, errno, "setting flow control");
    }
}

FT_STATUS TtyDriver::SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) {
    TTY_PORT(h);
    // Only stored here; Read and Write apply them on each call.
    p->readTimeoutMs = readMs;
    p->writeTimeoutMs = writeMs;
    return FT_OK;
}

FT_STATUS TtyDriver::GetDeviceInfo(FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                                   char* description, void*) {
    TTY_PORT(h);
    if (type) *type = p->dev.type;
    if (id) *id = p->dev.id;
    // 17 and 65 bytes hold the 16- and 64-character fields plus the terminator, the same widths
    // open() matches cut texts against.
    copyText(serial, 17, p->dev.serial);
    copyText(description, 65, p->dev.description);
    return FT_OK;
}

FT_STATUS TtyDriver::Read(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) {
    // Zeroed before the handle check, so every failing call reports no bytes.
    if (got) *got = 0;
    TTY_PORT(h);
    if (!got || (!buffer && count)) return FT_INVALID_PARAMETER;
    auto* out = static_cast<uint8_t*>(buffer);
    // A time-out of 0 waits without limit (poll with -1). Otherwise one deadline bounds the whole
    // call: with 100 ms and 3 of 10 bytes arrived when it passes, the loop breaks and answers
    // FT_OK with *got 3, like the vendor's library.
    uint32_t timeout = p->readTimeoutMs;
    int64_t deadline = steadyMs() + timeout;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(p->fd, out + done, count - done);
        // errno is captured at once, before steadyMs() or poll can change it.
        int e = errno;
        if (n > 0) {
            done += uint32_t(n);
            continue;
        }
        if (n < 0 && e == EINTR) continue;
        if (n == 0 || e != EAGAIN) {
            // End of file means the line was hung up: the device is gone.
            *got = done;
            FT_STATUS s = ioFailure(*p, n == 0 ? EIO : e, "reading");
            // Bytes already read are handed over as a success; the port is now marked gone, so the
            // next call reports it.
            return done && p->gone ? FT_OK : s;
        }
        int wait = -1;
        if (timeout) {
            int64_t left = deadline - steadyMs();
            if (left <= 0) break;
            wait = int(left);
        }
        short re = pollOnce(p->fd, POLLIN, wait);
        // A hang-up that still has data pending keeps reading, so the last bytes are not lost.
        if ((re & (POLLHUP | POLLERR | POLLNVAL)) && !(re & POLLIN)) {
            p->gone = true;
            *got = done;
            return done ? FT_OK : goneStatus(*p);
        }
    }
    *got = done;
    return FT_OK;
}

FT_STATUS TtyDriver::Write(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    TTY_PORT(h);
    if (!written || (!buffer && count)) return FT_INVALID_PARAMETER;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t timeout = p->writeTimeoutMs;
    const int64_t limit = timeout ? timeout : writeStallLimitMs;
    int64_t deadline = steadyMs() + limit;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(p->fd, in + done, count - done);
        int e = errno;
        if (n > 0) {
            done += uint32_t(n);
            *written = done;
            if (!timeout) deadline = steadyMs() + limit;  // the line moves: no stall
            continue;
        }
        if (n < 0 && e == EINTR) continue;
        if (n < 0 && e != EAGAIN) return ioFailure(*p, e, "writing");
        int64_t left = deadline - steadyMs();
        if (left <= 0) {
            if (timeout) break;  // the vendor's way: success, fewer bytes written
            return fail(FT_IO_ERROR, "writing to " + p->dev.path + " stalled for " +
                                         std::to_string(writeStallLimitMs / 1000) +
                                         " s (flow control holding it off, or nobody reads)");
        }
        short re = pollOnce(p->fd, POLLOUT, int(left));
        if ((re & (POLLHUP | POLLERR | POLLNVAL)) && !(re & POLLOUT)) {
            p->gone = true;
            return goneStatus(*p);
        }
    }
    *written = done;
    return FT_OK;
}

FT_STATUS TtyDriver::GetQueueStatus(FT_HANDLE h, uint32_t* rxCount) {
    TTY_PORT(h);
    if (!rxCount) return FT_INVALID_PARAMETER;
    int n = 0;
    // FIONREAD gives the bytes waiting in the kernel's receive queue.
    if (ioctl(p->fd, FIONREAD, &n) != 0)
        return ioFailure(*p, errno, "reading the receive queue count");
    *rxCount = uint32_t(n);
    return FT_OK;
}

FT_STATUS TtyDriver::GetStatus(FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                               uint32_t* events) {
    TTY_PORT(h);
    int rx = 0, tx = 0;
    if (ioctl(p->fd, FIONREAD, &rx) != 0)
        return ioFailure(*p, errno, "reading the receive queue count");
    // An unreadable transmit count is not an error; it is reported as 0.
    if (ioctl(p->fd, TIOCOUTQ, &tx) != 0) tx = 0;
    checkModem(*p);
    uint32_t ev = rx > 0 ? FT_EVENT_RXCHAR : 0;
    {
        // The flag is read and cleared in one locked step, so each change is reported by only one
        // GetStatus.
        std::lock_guard<std::mutex> lock(p->modemMutex);
        if (p->modemChanged) ev |= FT_EVENT_MODEM_STATUS;
        p->modemChanged = false;
    }
    if (rxCount) *rxCount = uint32_t(rx);
    if (txCount) *txCount = uint32_t(tx);
    if (events) *events = ev;
    return FT_OK;
}

FT_STATUS TtyDriver::Purge(FT_HANDLE h, uint32_t mask) {
    TTY_PORT(h);
    // Only bits 1 and 2 are purge bits; an empty mask succeeds without touching the line.
    if (mask & ~3u) return fail(FT_INVALID_PARAMETER, "invalid purge mask " + std::to_string(mask));
    if (mask == 0) return FT_OK;
    if (int e = flush(p->fd, mask)) return ioFailure(*p, e, "purging");
    return FT_OK;
}

FT_STATUS TtyDriver::SetEventNotification(FT_HANDLE h, uint32_t mask, void* event) {
    TTY_PORT(h);
    if (mask & ~(FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS))
        return fail(FT_NOT_SUPPORTED,
                    "only received characters (1) and modem status changes (2) can be "
                    "signalled on " +
                        p->dev.path);
    std::lock_guard<std::mutex> lock(p->watchMutex);
    auto* ev = static_cast<CommEvent*>(event);
    // The watcher is made once, on the first call with both a nonzero mask and an event; later
    // calls only pass their mask and event to it, even mask 0. A call with mask 0 before any
    // watcher exists changes nothing.
    if (!p->watcher && mask && ev) {
        checkModem(*p);  // the reference reading for "changed"
        Port* raw = p.get();
        p->watcher = std::make_unique<Watcher>(p->fd, [raw] { return checkModem(*raw); });
    }
    if (p->watcher) p->watcher->set(mask, ev);
    return FT_OK;
}

FT_STATUS TtyDriver::GetModemStatus(FT_HANDLE h, uint32_t* status) {
    TTY_PORT(h);
    if (!status) return FT_INVALID_PARAMETER;
    int bits = 0;
    if (ioctl(p->fd, TIOCMGET, &bits) != 0) return ioFailure(*p, errno, "reading the modem lines");
    uint32_t s = 0;
    // Maps the kernel's line bits to the status bits: CTS and CD high give 0x90.
    if (bits & TIOCM_CTS) s |= 0x10;
    if (bits & TIOCM_DSR) s |= 0x20;
    if (bits & TIOCM_RI) s |= 0x40;
    if (bits & TIOCM_CD) s |= 0x80;
    *status = s;
    return FT_OK;
}

// TIOCMBIS and TIOCMBIC take a pointer to a bit mask and set or clear only those bits, leaving the
// other modem lines as they were.
FT_STATUS TtyDriver::setLine(FT_HANDLE h, unsigned long request, int line, const char* what) {
    TTY_PORT(h);
    if (ioctl(p->fd, request, &line) != 0) return ioFailure(*p, errno, what);
    return FT_OK;
}

FT_STATUS TtyDriver::SetDtr(FT_HANDLE h) {
    return setLine(h, TIOCMBIS, TIOCM_DTR, "setting DTR");
}
FT_STATUS TtyDriver::ClrDtr(FT_HANDLE h) {
    return setLine(h, TIOCMBIC, TIOCM_DTR, "clearing DTR");
}
FT_STATUS TtyDriver::SetRts(FT_HANDLE h) {
    return setLine(h, TIOCMBIS, TIOCM_RTS, "setting RTS");
}
FT_STATUS TtyDriver::ClrRts(FT_HANDLE h) {
    return setLine(h, TIOCMBIC, TIOCM_RTS, "clearing RTS");
}

#undef TTY_PORT

}  // namespace vorn::tty
