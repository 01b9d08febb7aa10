/*
 * Keeps a driver's open ports in a registry under counting handles and supplies the small system
 * helpers its entry points share. Ports travel as shared_ptr, so a port handed out by find or all
 * stays alive even if take removes it meanwhile. closePort stops the watcher before releasing and
 * closing the descriptor.
 */
#include "link/drivers/tty_port.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>

namespace vorn::tty {

using namespace ftdi;

FT_HANDLE PortRegistry::add(std::shared_ptr<Port> p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tokens start at 0x7100 and only grow, so a removed handle never matches a later port.
    uintptr_t token = m_next++;
    m_ports[token] = std::move(p);
    return reinterpret_cast<FT_HANDLE>(token);
}

std::shared_ptr<Port> PortRegistry::find(FT_HANDLE h) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_ports.find(reinterpret_cast<uintptr_t>(h));
    return it == m_ports.end() ? nullptr : it->second;
}

std::shared_ptr<Port> PortRegistry::take(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_ports.find(reinterpret_cast<uintptr_t>(h));
    if (it == m_ports.end()) return nullptr;
    auto p = it->second;
    m_ports.erase(it);
    return p;
}

std::vector<std::pair<FT_HANDLE, std::shared_ptr<Port>>> PortRegistry::all() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<FT_HANDLE, std::shared_ptr<Port>>> out;
    for (const auto& [token, p] : m_ports) out.emplace_back(reinterpret_cast<FT_HANDLE>(token), p);
    return out;
}

void closePort(Port& p) {
    {
        // The watcher goes first, under its mutex, while fd is still open for the thread it may be
        // polling.
        std::lock_guard<std::mutex> lock(p.watchMutex);
        p.watcher.reset();
    }
    if (p.fd >= 0) {
        // Leaves exclusive mode and drops the flock before closing, so the next open of the device
        // is not refused.
        ioctl(p.fd, TIOCNXCL);
        flock(p.fd, LOCK_UN);
        ::close(p.fd);
        p.fd = -1;
    }
}

short pollOnce(int fd, short events, int timeoutMs) {
    pollfd f{fd, events, 0};
    int r = poll(&f, 1, timeoutMs);
    // An interrupted poll counts as a time-out; any other error is answered as POLLERR.
    if (r < 0) return errno == EINTR ? 0 : POLLERR;
    return r == 0 ? 0 : f.revents;
}

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool checkModem(Port& p) {
    int bits = 0;
    if (ioctl(p.fd, TIOCMGET, &bits) != 0) return false;
    std::lock_guard<std::mutex> lock(p.modemMutex);
    const int lines = TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD;
    // The first reading (lastModem -1) only sets the baseline; only CTS, DSR, RI and CD count, so
    // a DTR or RTS change is not reported.
    bool changed = p.lastModem >= 0 && ((p.lastModem ^ bits) & lines);
    p.lastModem = bits;
    if (changed) p.modemChanged = true;
    return changed;
}

std::string canonicalOr(const std::string& path) {
    std::error_code ec;
    auto c = std::filesystem::canonical(path, ec);
    // An unresolvable path, such as a missing file, comes back unchanged.
    return ec ? path : c.string();
}

bool isGoneErrno(int e) {
    return e == EIO || e == ENXIO || e == ENODEV || e == EPIPE;
}

}  // namespace vorn::tty
