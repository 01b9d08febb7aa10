#include "tty_driver.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "../host.h"
#include "../link_options.h"
#include "tty_sysfs.h"
#include "tty_termios.h"
#include "tty_watcher.h"

namespace vorn {

using namespace ftdi;

namespace {

class TtyDriver;

struct Port {
    int fd = -1;
    tty::TtyDevice dev;
    const TtyDriver* owner = nullptr;
    std::atomic<uint32_t> readTimeoutMs{0};   // 0: wait as long as it takes
    std::atomic<uint32_t> writeTimeoutMs{0};  // 0: as long as the line moves
    std::atomic<bool> gone{false};
    std::mutex modemMutex;
    int lastModem = -1;         // last TIOCMGET reading, -1 before the first
    bool modemChanged = false;  // a change not yet reported by GetStatus
    std::mutex watchMutex;
    std::unique_ptr<tty::Watcher> watcher;
};

// Open ports of this process by handle. Handles count up and are never
// reused, so a stale handle (the wrapper keeps its handle after closing) is
// refused instead of reaching another device.
struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<Port>> ports;
    uintptr_t next = 0x7100;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::shared_ptr<Port> findPort(FT_HANDLE h) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ports.find(reinterpret_cast<uintptr_t>(h));
    return it == r.ports.end() ? nullptr : it->second;
}

std::string canonicalOr(const std::string& path) {
    std::error_code ec;
    auto c = std::filesystem::canonical(path, ec);
    return ec ? path : c.string();
}

// A write that cannot move a single byte for this long (flow control held
// off, a peer that stopped reading) fails instead of hanging the program.
constexpr int writeStallLimitMs = 10000;

bool isGoneErrno(int e) { return e == EIO || e == ENXIO || e == ENODEV || e == EPIPE; }

// The driver the capture-less entry points serve: the newest one alive.
std::atomic<TtyDriver*> g_driver{nullptr};
std::mutex g_aliveMutex;
std::vector<TtyDriver*> g_alive;

class TtyDriver final : public Driver {
public:
    TtyDriver(const LinkOptions& o, TtyRoots roots);
    ~TtyDriver() override;

    const char* name() const override { return "tty"; }
    const EntryPoints& entryPoints() const override { return m_table; }
    void waitForData(FT_HANDLE h, uint32_t timeoutMs) override;
    std::string lastErrorText() const override {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_lastError;
    }
    bool lastErrorWasDeviceGone() const override {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_lastGone;
    }
    std::string searchDescription() const override;

    FT_STATUS fail(FT_STATUS status, const std::string& text, bool gone = false) const {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = text;
        m_lastGone = gone;
        return status;
    }
    // Converts errno at the driver's edge: gone, not possible on this kind of
    // device, or some other failure.
    FT_STATUS ioFailure(Port& p, int err, const std::string& what) const;
    FT_STATUS goneStatus(const Port& p) const {
        return fail(FT_IO_ERROR, p.dev.path + " is gone (unplugged, or its server stopped)", true);
    }

    std::vector<tty::TtyDevice> scan() const;
    FT_STATUS createList(uint32_t* count);
    FT_STATUS getList(ftdiDeviceNode* list, uint32_t* count);
    FT_STATUS open(const char* text, uint32_t flags, FT_HANDLE* handle);
    FT_STATUS openPort(const tty::TtyDevice& d, FT_HANDLE* handle);
    static void closePort(Port& p);
    void closeOwnPorts();

private:
    TtyRoots m_roots;
    std::vector<tty::TtyDevice> m_named;
    std::vector<tty::TtyDevice> m_snapshot;
    bool m_listed = false;
    std::mutex m_listMutex;
    mutable std::mutex m_errorMutex;
    mutable std::string m_lastError;
    mutable bool m_lastGone = false;
    EntryPoints m_table{};
};

TtyDriver* drv() { return g_driver.load(); }

// ---- the 23 entry points --------------------------------------------------

#define TTY_PORT(h)                                        \
    auto p = findPort(h);                                  \
    if (!p) return FT_INVALID_HANDLE;                      \
    if (p->gone) return drv()->goneStatus(*p);

FT_STATUS epCreateDeviceInfoList(uint32_t* count) { return drv()->createList(count); }

FT_STATUS epGetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) { return drv()->getList(list, count); }

FT_STATUS epOpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return drv()->open(static_cast<const char*>(arg), flags, handle);
}

FT_STATUS epClose(FT_HANDLE h) {
    std::shared_ptr<Port> p;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.ports.find(reinterpret_cast<uintptr_t>(h));
        if (it == r.ports.end()) return FT_INVALID_HANDLE;
        p = it->second;
        r.ports.erase(it);
    }
    TtyDriver::closePort(*p);
    return FT_OK;
}

FT_STATUS epResetDevice(FT_HANDLE h) {
    TTY_PORT(h);
    if (int e = tty::flush(p->fd, 3)) return drv()->ioFailure(*p, e, "reset");
    if (tty::makeRaw(p->fd, true) != tty::LineResult::Ok) return drv()->ioFailure(*p, errno, "reset");
    return FT_OK;
}

FT_STATUS epCyclePort(FT_HANDLE h) {
    TTY_PORT(h);
    return drv()->fail(FT_NOT_SUPPORTED, "cycling the USB port of " + p->dev.path +
                                             " is not possible through the kernel's serial driver; "
                                             "unplug and replug the adapter instead");
}

FT_STATUS epSetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    TTY_PORT(h);
    if (ms == 0) return drv()->fail(FT_INVALID_PARAMETER, "a latency timer of 0 ms is not possible (1 to 255)");
    if (p->dev.latencyAttr.empty())
        return drv()->fail(FT_NOT_SUPPORTED, p->dev.path + " has no latency timer (it is not an FTDI "
                                                           "adapter served by the kernel module ftdi_sio)");
    int fd = ::open(p->dev.latencyAttr.c_str(), O_WRONLY | O_CLOEXEC);
    std::string value = std::to_string(ms) + "\n";
    int err = 0;
    if (fd < 0) err = errno;
    else {
        if (::write(fd, value.data(), value.size()) != ssize_t(value.size())) err = errno ? errno : EIO;
        ::close(fd);
    }
    if (err == EACCES || err == EPERM)
        return drv()->fail(FT_IO_ERROR, "changing the latency timer of " + p->dev.path + " needs write access to " +
                                            p->dev.latencyAttr + " (run as root, or add a udev rule)");
    if (err) return drv()->fail(FT_IO_ERROR, "cannot set the latency timer of " + p->dev.path + ": " + strerror(err));
    return FT_OK;
}

FT_STATUS epSetBaudRate(FT_HANDLE h, uint32_t rate) {
    TTY_PORT(h);
    bool ftdi = (p->dev.id >> 16) == tty::ftdiVendorId;
    if (rate == 0 || (ftdi && !tty::ftdiRatePossible(rate, uint16_t(p->dev.id))))
        return drv()->fail(FT_INVALID_BAUD_RATE, std::to_string(rate) + " baud cannot be set on " + p->dev.path);
    switch (tty::setRate(p->fd, rate)) {
        case tty::LineResult::Ok: return FT_OK;
        case tty::LineResult::Failed: return drv()->ioFailure(*p, errno, "setting " + std::to_string(rate) + " baud");
        default:
            return drv()->fail(FT_INVALID_BAUD_RATE,
                               std::to_string(rate) + " baud is not accepted by the driver of " + p->dev.path);
    }
}

FT_STATUS epSetDataCharacteristics(FT_HANDLE h, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
    TTY_PORT(h);
    switch (tty::setFrame(p->fd, wordLength, stopBits, parity)) {
        case tty::LineResult::Ok: return FT_OK;
        case tty::LineResult::Invalid:
            return drv()->fail(FT_INVALID_PARAMETER, "invalid frame: " + std::to_string(wordLength) + " data bits, stop code " +
                                                         std::to_string(stopBits) + ", parity code " + std::to_string(parity));
        case tty::LineResult::Unsupported: {
            static const char* const names[] = {"no", "odd", "even", "mark", "space"};
            return drv()->fail(FT_NOT_SUPPORTED, p->dev.path + " does not take " + std::to_string(wordLength) +
                                                     " data bits with " + names[parity] + " parity and " +
                                                     (stopBits ? "2" : "1") + " stop bit(s)");
        }
        default: return drv()->ioFailure(*p, errno, "setting the frame format");
    }
}

FT_STATUS epSetFlowControl(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    TTY_PORT(h);
    switch (tty::setFlow(p->fd, mode, xon, xoff)) {
        case tty::LineResult::Ok: return FT_OK;
        case tty::LineResult::Invalid: return drv()->fail(FT_INVALID_PARAMETER, "invalid flow control mode " + std::to_string(mode));
        case tty::LineResult::Unsupported:
            return drv()->fail(FT_NOT_SUPPORTED, mode == 0x0200
                                                     ? "DTR/DSR flow control is not offered by Linux serial drivers"
                                                     : p->dev.path + " does not take this flow control");
        default: return drv()->ioFailure(*p, errno, "setting flow control");
    }
}

FT_STATUS epSetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) {
    TTY_PORT(h);
    p->readTimeoutMs = readMs;
    p->writeTimeoutMs = writeMs;
    return FT_OK;
}

void copyText(char* dst, size_t size, const std::string& s) {
    if (!dst) return;
    size_t n = std::min(s.size(), size - 1);
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

FT_STATUS epGetDeviceInfo(FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial, char* description, void*) {
    TTY_PORT(h);
    if (type) *type = p->dev.type;
    if (id) *id = p->dev.id;
    copyText(serial, 17, p->dev.serial);
    copyText(description, 65, p->dev.description);
    return FT_OK;
}

// Waits for `events` on fd; answers poll's revents, 0 on time-out (a
// negative time-out waits without end).
short pollOnce(int fd, short events, int timeoutMs) {
    pollfd f{fd, events, 0};
    int r = poll(&f, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : POLLERR;
    return r == 0 ? 0 : f.revents;
}

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FT_STATUS epRead(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) {
    if (got) *got = 0;
    TTY_PORT(h);
    if (!got || (!buffer && count)) return FT_INVALID_PARAMETER;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t timeout = p->readTimeoutMs;
    int64_t deadline = steadyMs() + timeout;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(p->fd, out + done, count - done);
        int e = errno;
        if (n > 0) {
            done += uint32_t(n);
            continue;
        }
        if (n < 0 && e == EINTR) continue;
        if (n == 0 || e != EAGAIN) {
            // End of file means the line was hung up: the device is gone.
            *got = done;
            FT_STATUS s = drv()->ioFailure(*p, n == 0 ? EIO : e, "reading");
            return done && p->gone ? FT_OK : s;
        }
        int wait = -1;
        if (timeout) {
            int64_t left = deadline - steadyMs();
            if (left <= 0) break;
            wait = int(left);
        }
        short re = pollOnce(p->fd, POLLIN, wait);
        if ((re & (POLLHUP | POLLERR | POLLNVAL)) && !(re & POLLIN)) {
            p->gone = true;
            *got = done;
            return done ? FT_OK : drv()->goneStatus(*p);
        }
    }
    *got = done;
    return FT_OK;
}

FT_STATUS epWrite(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* written) {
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
        if (n < 0 && e != EAGAIN) return drv()->ioFailure(*p, e, "writing");
        int64_t left = deadline - steadyMs();
        if (left <= 0) {
            if (timeout) break;  // the vendor's way: success, fewer bytes written
            return drv()->fail(FT_IO_ERROR, "writing to " + p->dev.path + " stalled for " +
                                                std::to_string(writeStallLimitMs / 1000) +
                                                " s (flow control holding it off, or nobody reads)");
        }
        short re = pollOnce(p->fd, POLLOUT, int(left));
        if ((re & (POLLHUP | POLLERR | POLLNVAL)) && !(re & POLLOUT)) {
            p->gone = true;
            return drv()->goneStatus(*p);
        }
    }
    *written = done;
    return FT_OK;
}

FT_STATUS epGetQueueStatus(FT_HANDLE h, uint32_t* rxCount) {
    TTY_PORT(h);
    if (!rxCount) return FT_INVALID_PARAMETER;
    int n = 0;
    if (ioctl(p->fd, FIONREAD, &n) != 0) return drv()->ioFailure(*p, errno, "reading the receive queue count");
    *rxCount = uint32_t(n);
    return FT_OK;
}

// Reads the modem lines; notes a change since the previous reading. Answers
// true when this reading changed them.
bool checkModem(Port& p) {
    int bits = 0;
    if (ioctl(p.fd, TIOCMGET, &bits) != 0) return false;
    std::lock_guard<std::mutex> lock(p.modemMutex);
    const int lines = TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD;
    bool changed = p.lastModem >= 0 && ((p.lastModem ^ bits) & lines);
    p.lastModem = bits;
    if (changed) p.modemChanged = true;
    return changed;
}

FT_STATUS epGetStatus(FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount, uint32_t* events) {
    TTY_PORT(h);
    int rx = 0, tx = 0;
    if (ioctl(p->fd, FIONREAD, &rx) != 0) return drv()->ioFailure(*p, errno, "reading the receive queue count");
    if (ioctl(p->fd, TIOCOUTQ, &tx) != 0) tx = 0;
    checkModem(*p);
    uint32_t ev = rx > 0 ? FT_EVENT_RXCHAR : 0;
    {
        std::lock_guard<std::mutex> lock(p->modemMutex);
        if (p->modemChanged) ev |= FT_EVENT_MODEM_STATUS;
        p->modemChanged = false;
    }
    if (rxCount) *rxCount = uint32_t(rx);
    if (txCount) *txCount = uint32_t(tx);
    if (events) *events = ev;
    return FT_OK;
}

FT_STATUS epPurge(FT_HANDLE h, uint32_t mask) {
    TTY_PORT(h);
    if (mask & ~3u) return drv()->fail(FT_INVALID_PARAMETER, "invalid purge mask " + std::to_string(mask));
    if (mask == 0) return FT_OK;
    if (int e = tty::flush(p->fd, mask)) return drv()->ioFailure(*p, e, "purging");
    return FT_OK;
}

FT_STATUS epSetEventNotification(FT_HANDLE h, uint32_t mask, void* event) {
    TTY_PORT(h);
    if (mask & ~(FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS))
        return drv()->fail(FT_NOT_SUPPORTED, "only received characters (1) and modem status changes (2) can be "
                                             "signalled on " + p->dev.path);
    std::lock_guard<std::mutex> lock(p->watchMutex);
    auto* ev = static_cast<CommEvent*>(event);
    if (!p->watcher && mask && ev) {
        checkModem(*p);  // the reference reading for "changed"
        Port* raw = p.get();
        p->watcher = std::make_unique<tty::Watcher>(p->fd, [raw] { return checkModem(*raw); });
    }
    if (p->watcher) p->watcher->set(mask, ev);
    return FT_OK;
}

FT_STATUS epGetModemStatus(FT_HANDLE h, uint32_t* status) {
    TTY_PORT(h);
    if (!status) return FT_INVALID_PARAMETER;
    int bits = 0;
    if (ioctl(p->fd, TIOCMGET, &bits) != 0) return drv()->ioFailure(*p, errno, "reading the modem lines");
    uint32_t s = 0;
    if (bits & TIOCM_CTS) s |= 0x10;
    if (bits & TIOCM_DSR) s |= 0x20;
    if (bits & TIOCM_RI) s |= 0x40;
    if (bits & TIOCM_CD) s |= 0x80;
    *status = s;
    return FT_OK;
}

FT_STATUS setLine(FT_HANDLE h, unsigned long request, int line, const char* what) {
    TTY_PORT(h);
    if (ioctl(p->fd, request, &line) != 0) return drv()->ioFailure(*p, errno, what);
    return FT_OK;
}

FT_STATUS epSetDtr(FT_HANDLE h) { return setLine(h, TIOCMBIS, TIOCM_DTR, "setting DTR"); }
FT_STATUS epClrDtr(FT_HANDLE h) { return setLine(h, TIOCMBIC, TIOCM_DTR, "clearing DTR"); }
FT_STATUS epSetRts(FT_HANDLE h) { return setLine(h, TIOCMBIS, TIOCM_RTS, "setting RTS"); }
FT_STATUS epClrRts(FT_HANDLE h) { return setLine(h, TIOCMBIC, TIOCM_RTS, "clearing RTS"); }

#undef TTY_PORT

// ---- the driver object ----------------------------------------------------

TtyDriver::TtyDriver(const LinkOptions& o, TtyRoots roots) : m_roots(std::move(roots)) {
    for (const auto& spec : o.ttyDevices) {
        tty::TtyDevice d;
        std::string error;
        if (!tty::parseNamedDevice(spec, m_roots.sysRoot, d, error)) throw std::runtime_error(error);
        m_named.push_back(std::move(d));
    }
    m_table = EntryPoints{
        epCreateDeviceInfoList, epGetDeviceInfoList, epOpenEx,        epClose,
        epResetDevice,          epCyclePort,         epSetLatencyTimer, epSetBaudRate,
        epSetDataCharacteristics, epSetFlowControl,  epSetTimeouts,   epGetDeviceInfo,
        epRead,                 epWrite,             epGetQueueStatus, epGetStatus,
        epPurge,                epSetEventNotification, epGetModemStatus, epSetDtr,
        epClrDtr,               epSetRts,            epClrRts,
    };
    std::lock_guard<std::mutex> lock(g_aliveMutex);
    g_alive.push_back(this);
    g_driver = this;
}

TtyDriver::~TtyDriver() {
    closeOwnPorts();
    std::lock_guard<std::mutex> lock(g_aliveMutex);
    g_alive.erase(std::find(g_alive.begin(), g_alive.end(), this));
    g_driver = g_alive.empty() ? nullptr : g_alive.back();
}

void TtyDriver::closeOwnPorts() {
    std::vector<std::shared_ptr<Port>> mine;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.ports.begin(); it != r.ports.end();) {
            if (it->second->owner == this) {
                mine.push_back(it->second);
                it = r.ports.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : mine) closePort(*p);
}

void TtyDriver::closePort(Port& p) {
    {
        std::lock_guard<std::mutex> lock(p.watchMutex);
        p.watcher.reset();
    }
    if (p.fd >= 0) {
        ioctl(p.fd, TIOCNXCL);
        flock(p.fd, LOCK_UN);
        ::close(p.fd);
        p.fd = -1;
    }
}

FT_STATUS TtyDriver::ioFailure(Port& p, int err, const std::string& what) const {
    if (isGoneErrno(err)) {
        p.gone = true;
        return goneStatus(p);
    }
    if (err == ENOTTY || err == EINVAL)
        return fail(FT_NOT_SUPPORTED, what + " is not possible on " + p.dev.path + " (not a serial adapter)");
    return fail(FT_IO_ERROR, what + " on " + p.dev.path + " failed: " + strerror(err));
}

std::vector<tty::TtyDevice> TtyDriver::scan() const {
    auto list = tty::listFtdiAdapters(m_roots.sysRoot, m_roots.devDir);
    for (const auto& n : m_named) {
        struct stat st;
        if (stat(n.path.c_str(), &st) != 0) continue;  // not there (yet): like an unplugged adapter
        std::string real = canonicalOr(n.path);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const tty::TtyDevice& d) { return canonicalOr(d.path) == real; }),
                   list.end());
        list.push_back(n);
    }
    return list;
}

FT_STATUS TtyDriver::createList(uint32_t* count) {
    if (!count) return FT_INVALID_PARAMETER;
    auto list = scan();
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_snapshot = std::move(list);
    m_listed = true;
    *count = uint32_t(m_snapshot.size());
    return FT_OK;
}

FT_STATUS TtyDriver::getList(ftdiDeviceNode* list, uint32_t* count) {
    if (!list || !count) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (!m_listed) {
        m_snapshot = scan();
        m_listed = true;
    }
    // The count names the room the caller made (the wrapper passes the
    // number CreateDeviceInfoList gave); never write past it.
    uint32_t n = std::min<uint32_t>(*count, uint32_t(m_snapshot.size()));
    std::map<std::string, uintptr_t> open;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> rl(r.mutex);
        for (const auto& [h, p] : r.ports) open[canonicalOr(p->dev.path)] = h;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const auto& d = m_snapshot[i];
        ftdiDeviceNode node{};
        auto it = open.find(canonicalOr(d.path));
        node.flags = it != open.end() ? 1 : 0;  // 1: opened
        node.deviceType = d.type;
        node.id = d.id;
        node.locid = d.locid;
        // Fixed fields: a text of exactly the field's size has no zero byte.
        memcpy(node.serialNumber, d.serial.data(), std::min(d.serial.size(), sizeof node.serialNumber));
        memcpy(node.description, d.description.data(), std::min(d.description.size(), sizeof node.description));
        node.ftHandle = it != open.end() ? reinterpret_cast<void*>(it->second) : nullptr;
        list[i] = node;
    }
    *count = n;
    return FT_OK;
}

FT_STATUS TtyDriver::open(const char* text, uint32_t flags, FT_HANDLE* handle) {
    if (handle) *handle = nullptr;
    if (!text || !handle) return FT_INVALID_PARAMETER;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION)
        return fail(FT_INVALID_PARAMETER, "devices open by serial text or by description only");
    std::string want(text);
    bool bySerial = flags == FT_OPEN_BY_SERIAL_NUMBER;
    // A text taken from the node's fixed field may have been cut to its size.
    const size_t field = bySerial ? 16 : 64;
    for (const auto& d : scan()) {
        const std::string& have = bySerial ? d.serial : d.description;
        if (have == want || (want.size() == field && have.compare(0, field, want) == 0)) return openPort(d, handle);
    }
    return fail(FT_DEVICE_NOT_FOUND, std::string("no device with ") + (bySerial ? "serial text \"" : "description \"") +
                                         want + "\" is attached");
}

std::string permissionAdvice(const std::string& path) {
    struct stat st;
    std::string groupName = "dialout";
    if (stat(path.c_str(), &st) == 0)
        if (const struct group* g = getgrgid(st.st_gid)) groupName = g->gr_name;
    return "permission denied on " + path + ": add your user to the " + groupName +
           " group (sudo usermod -aG " + groupName + " $USER, then log in again)";
}

FT_STATUS TtyDriver::openPort(const tty::TtyDevice& d, FT_HANDLE* handle) {
    int fd = ::open(d.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == EACCES || e == EPERM) return fail(FT_DEVICE_NOT_OPENED, permissionAdvice(d.path));
        if (e == ENOENT || e == ENXIO || e == ENODEV)
            return fail(FT_DEVICE_NOT_FOUND, d.path + " is gone (unplugged?)", true);
        if (e == EBUSY) return fail(FT_DEVICE_NOT_OPENED, d.path + " is already open in another program");
        return fail(FT_DEVICE_NOT_OPENED, "cannot open " + d.path + ": " + strerror(e));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return fail(FT_DEVICE_NOT_OPENED, d.path + " is already open (in this or another program)");
        return fail(FT_DEVICE_NOT_OPENED, "cannot lock " + d.path + ": " + strerror(e));
    }
    if (!isatty(fd)) {
        ::close(fd);
        return fail(FT_DEVICE_NOT_OPENED, d.path + " is not a serial device");
    }
    // Also keep out programs that open without taking the lock (works for
    // everyone but root).
    ioctl(fd, TIOCEXCL);
    if (tty::makeRaw(fd, false) != tty::LineResult::Ok) {
        int e = errno;
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(FT_DEVICE_NOT_OPENED, "cannot configure " + d.path + ": " + strerror(e));
    }
    auto p = std::make_shared<Port>();
    p->fd = fd;
    p->dev = d;
    p->owner = this;
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    uintptr_t token = r.next++;
    r.ports[token] = std::move(p);
    *handle = reinterpret_cast<FT_HANDLE>(token);
    return FT_OK;
}

void TtyDriver::waitForData(FT_HANDLE h, uint32_t timeoutMs) {
    if (!timeoutMs) return;
    auto p = findPort(h);
    if (!p || p->gone) {
        // Nothing will arrive; let a little time pass so a polling caller
        // does not spin while it runs out its time-out.
        host().sleepMs(std::min<uint32_t>(timeoutMs, 10));
        return;
    }
    uint64_t startUs = host().nowUs();
    int64_t startMs = steadyMs();
    short re = pollOnce(p->fd, POLLIN, int(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    // A hung-up line polls as readable too; the queue count tells.
    int n = 0;
    if ((re & (POLLHUP | POLLERR | POLLNVAL)) && ioctl(p->fd, FIONREAD, &n) != 0 && isGoneErrno(errno)) {
        p->gone = true;
        goneStatus(*p);
    }
    // The time really spent also passes on the host (a no-op on the real
    // clock; a virtual clock is moved along).
    host().sleepUntilUs(startUs + uint64_t(steadyMs() - startMs) * 1000);
}

std::string TtyDriver::searchDescription() const {
    std::string s = "looked for FTDI adapters (USB vendor 0403) as ttyUSB*/ttyACM* under " + m_roots.sysRoot +
                    "/class/tty";
    std::vector<std::string> missing;
    for (const auto& n : m_named) {
        struct stat st;
        if (stat(n.path.c_str(), &st) != 0) missing.push_back(n.path);
    }
    if (!m_named.empty()) s += " and " + std::to_string(m_named.size()) + " named device path(s)";
    std::string why = tty::diagnoseEmptyList(m_roots.sysRoot);
    if (!why.empty()) s += "; " + why;
    for (const auto& m : missing) s += "; the named device " + m + " does not exist";
    return s;
}

}  // namespace

std::unique_ptr<Driver> makeTtyDriver(const LinkOptions& options) { return makeTtyDriverAt(options, TtyRoots{}); }

std::unique_ptr<Driver> makeTtyDriverAt(const LinkOptions& options, const TtyRoots& roots) {
    return std::make_unique<TtyDriver>(options, roots);
}

}  // namespace vorn
