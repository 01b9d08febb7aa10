#include "link/drivers/tty_driver.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include "link/host.h"
#include "link/drivers/tty_port.h"
#include "link/drivers/tty_termios.h"

namespace vorn::tty {

using namespace ftdi;

namespace {

std::string permissionAdvice(const std::string& path) {
    struct stat st;
    std::string groupName = "dialout";
    if (stat(path.c_str(), &st) == 0)
        if (const struct group* g = getgrgid(st.st_gid)) groupName = g->gr_name;
    return "permission denied on " + path + ": add your user to the " + groupName +
           " group (sudo usermod -aG " + groupName + " $USER, then log in again)";
}

}  // namespace

TtyDriver::TtyDriver(const DriverOptions& o, TtyRoots roots) : m_roots(std::move(roots)) {
    for (const auto& named : o.ttyDevices) {
        TtyDevice d;
        std::string error;
        if (!parseNamedDevice(named, m_roots.sysRoot, d, error)) throw std::runtime_error(error);
        m_named.push_back(std::move(d));
    }
}

TtyDriver::~TtyDriver() {
    for (auto& [h, p] : m_ports.all())
        if (auto mine = m_ports.take(h)) closePort(*mine);
}

FT_STATUS TtyDriver::ioFailure(Port& p, int err, const std::string& what) const {
    if (isGoneErrno(err)) {
        p.gone = true;
        return goneStatus(p);
    }
    if (err == ENOTTY || err == EINVAL)
        return fail(FT_NOT_SUPPORTED,
                    what + " is not possible on " + p.dev.path + " (not a serial adapter)");
    return fail(FT_IO_ERROR, what + " on " + p.dev.path + " failed: " + strerror(err));
}

std::vector<TtyDevice> TtyDriver::scan() const {
    auto list = listFtdiAdapters(m_roots.sysRoot, m_roots.devDir);
    for (const auto& n : m_named) {
        struct stat st;
        if (stat(n.path.c_str(), &st) != 0) continue;  // not there (yet): like an unplugged adapter
        std::string real = canonicalOr(n.path);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TtyDevice& d) { return canonicalOr(d.path) == real; }),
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
    std::map<std::string, FT_HANDLE> open;
    for (const auto& [h, p] : m_ports.all()) open[canonicalOr(p->dev.path)] = h;
    for (uint32_t i = 0; i < n; ++i) {
        const auto& d = m_snapshot[i];
        ftdiDeviceNode node{};
        auto it = open.find(canonicalOr(d.path));
        node.flags = it != open.end() ? 1 : 0;  // 1: opened
        node.deviceType = d.type;
        node.id = d.id;
        node.locid = d.locid;
        // Fixed fields: a text of exactly the field's size has no zero byte.
        memcpy(node.serialNumber, d.serial.data(),
               std::min(d.serial.size(), sizeof node.serialNumber));
        memcpy(node.description, d.description.data(),
               std::min(d.description.size(), sizeof node.description));
        node.ftHandle = it != open.end() ? it->second : nullptr;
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
        if (have == want || (want.size() == field && have.compare(0, field, want) == 0))
            return openPort(d, handle);
    }
    return fail(FT_DEVICE_NOT_FOUND, std::string("no device with ") +
                                         (bySerial ? "serial text \"" : "description \"") + want +
                                         "\" is attached");
}

FT_STATUS TtyDriver::openPort(const TtyDevice& d, FT_HANDLE* handle) {
    int fd = ::open(d.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == EACCES || e == EPERM) return fail(FT_DEVICE_NOT_OPENED, permissionAdvice(d.path));
        if (e == ENOENT || e == ENXIO || e == ENODEV)
            return fail(FT_DEVICE_NOT_FOUND, d.path + " is gone (unplugged?)", true);
        if (e == EBUSY)
            return fail(FT_DEVICE_NOT_OPENED, d.path + " is already open in another program");
        return fail(FT_DEVICE_NOT_OPENED, "cannot open " + d.path + ": " + strerror(e));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            return fail(FT_DEVICE_NOT_OPENED,
                        d.path + " is already open (in this or another program)");
        return fail(FT_DEVICE_NOT_OPENED, "cannot lock " + d.path + ": " + strerror(e));
    }
    if (!isatty(fd)) {
        ::close(fd);
        return fail(FT_DEVICE_NOT_OPENED, d.path + " is not a serial device");
    }
    // Also keep out programs that open without taking the lock (works for
    // everyone but root).
    ioctl(fd, TIOCEXCL);
    if (makeRaw(fd, false) != LineResult::Ok) {
        int e = errno;
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(FT_DEVICE_NOT_OPENED, "cannot configure " + d.path + ": " + strerror(e));
    }
    // A short reply waits in the chip until its latency timer runs out, 16 ms
    // on an adapter Linux has just set up: one exchange a row would take that
    // long each. 1 ms changes only when bytes are passed on, never which; where
    // the attribute is not ours to write the program says so after connecting.
    if (const int latency = readLatencyMs(d.latencyAttr); latency >= 0 && latency != 1)
        writeLatencyMs(d.latencyAttr, 1);
    // Even at 1 ms a reply's last bytes wait for the timer's next tick. Every
    // reply of the board ends with CR: with CR as the chip's event character
    // the chip passes a reply on as soon as its CR arrives. Timing only, like
    // the timer. The attribute is root's alone and cannot be read back, so
    // elsewhere it is the udev rule's to set at plug-in; after the open, so
    // that whatever the kernel's open resets in the chip comes first.
    if (!d.eventCharAttr.empty()) writeEventChar(d.eventCharAttr, eventCharCr);
    auto p = std::make_shared<Port>();
    p->fd = fd;
    p->dev = d;
    *handle = m_ports.add(std::move(p));
    return FT_OK;
}

void TtyDriver::waitForData(FT_HANDLE h, uint32_t timeoutMs) {
    if (!timeoutMs) return;
    auto p = m_ports.find(h);
    if (!p || p->gone) {
        // Nothing will arrive; let a little time pass so a polling caller
        // does not spin while it runs out its time-out.
        host().sleepMs(std::min<uint32_t>(timeoutMs, 10));
        return;
    }
    const uint64_t startUs = host().nowUs();
    const auto pollStart = std::chrono::steady_clock::now();
    short re = pollOnce(p->fd, POLLIN, int(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    // A hung-up line polls as readable too; the queue count tells.
    int n = 0;
    if ((re & (POLLHUP | POLLERR | POLLNVAL)) && ioctl(p->fd, FIONREAD, &n) != 0 &&
        isGoneErrno(errno)) {
        p->gone = true;
        goneStatus(*p);
    }
    // The time really spent also passes on the host (a no-op on the real
    // clock; a virtual clock is moved along). Counted in whole microseconds,
    // not milliseconds: a poll that crossed a millisecond boundary would
    // otherwise sleep on to the next whole millisecond after the reply came,
    // about 0.4 ms late for most replies.
    const auto spent = std::chrono::steady_clock::now() - pollStart;
    host().sleepUntilUs(
        startUs + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
}

std::string TtyDriver::searchDescription() const {
    std::string s = "looked for FTDI adapters (USB vendor 0403) as ttyUSB*/ttyACM* under " +
                    m_roots.sysRoot + "/class/tty";
    std::vector<std::string> missing;
    for (const auto& n : m_named) {
        struct stat st;
        if (stat(n.path.c_str(), &st) != 0) missing.push_back(n.path);
    }
    if (!m_named.empty()) s += " and " + std::to_string(m_named.size()) + " named device path(s)";
    std::string why = diagnoseEmptyList(m_roots.sysRoot);
    if (!why.empty()) s += "; " + why;
    for (const auto& m : missing) s += "; the named device " + m + " does not exist";
    return s;
}

int TtyDriver::latencyMs(const std::string& serial) const {
    for (const auto& d : scan())
        if (d.serial == serial) return readLatencyMs(d.latencyAttr);
    return -1;
}

std::string TtyDriver::latencyFix(const std::string& serial) const {
    std::string attr;
    for (const auto& d : scan())
        if (d.serial == serial) attr = d.latencyAttr;
    return "install the udev rule 99-vorn-ftdi.rules (the package puts it in "
           "/usr/lib/udev/rules.d; it sets 1 ms whenever the adapter is plugged in) and replug "
           "the adapter" +
           (attr.empty() ? std::string() : ", or run: echo 1 | sudo tee " + attr);
}

std::string TtyDriver::lastErrorText() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

bool TtyDriver::lastErrorWasDeviceGone() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastGone;
}

FT_STATUS TtyDriver::fail(FT_STATUS status, const std::string& text, bool gone) const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = text;
    m_lastGone = gone;
    return status;
}

FT_STATUS TtyDriver::goneStatus(const Port& p) const {
    return fail(FT_IO_ERROR, p.dev.path + " is gone (unplugged, or its server stopped)", true);
}

}  // namespace vorn::tty

namespace vorn {

std::unique_ptr<Driver> makeTtyDriver(const DriverOptions& options) {
    return makeTtyDriverAt(options, TtyRoots{});
}

std::unique_ptr<Driver> makeTtyDriverAt(const DriverOptions& options, const TtyRoots& roots) {
    return std::make_unique<tty::TtyDriver>(options, roots);
}

}  // namespace vorn
