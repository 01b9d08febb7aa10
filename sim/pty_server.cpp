#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vorn::sim {

namespace {

uint64_t steadyUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string sysError(const std::string& what) {
    return what + ": " + strerror(errno);
}

}  // namespace

PtyServer::PtyServer(const SimKnobs& knobs)
    : m_knobs(knobs), m_board(knobs), m_epochUs(steadyUs()) {}

PtyServer::~PtyServer() {
    removeLink();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
}

uint64_t PtyServer::nowUs() const {
    return steadyUs() - m_epochUs;
}

std::string PtyServer::open(const std::string& linkPath) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return sysError("cannot open a pseudo-terminal");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return sysError("cannot unlock the pseudo-terminal");
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return sysError("cannot name the pseudo-terminal");
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return sysError("cannot open " + m_slavePath);
    // Raw like a serial port at the board's rate: no echo of the board's bytes
    // back to it, no line editing.
    termios t{};
    if (tcgetattr(m_slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B57600);
        cfsetospeed(&t, B57600);
        tcsetattr(m_slave, TCSANOW, &t);
    }
    int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);

    if (!linkPath.empty()) {
        // Replace an old symlink (a server that was killed), never a real file.
        struct stat st {};
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return "will not replace " + linkPath + ": it exists and is not a symlink";
            ::unlink(linkPath.c_str());
        }
        if (symlink(m_slavePath.c_str(), linkPath.c_str()) != 0)
            return sysError("cannot make the symlink " + linkPath);
        m_linkPath = linkPath;
    }
    return {};
}

void PtyServer::removeLink() {
    if (m_linkPath.empty()) return;
    // Only our own link: someone may have put another one there since.
    char target[512];
    ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, size_t(n)) == m_slavePath) ::unlink(m_linkPath.c_str());
    m_linkPath.clear();
}

void PtyServer::unplug() {
    m_unplugged = true;
    // The name goes first: whoever sees the hang-up finds no stale link.
    removeLink();
    // Closing every handle of the master makes the port hang up for its user.
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = m_master = -1;
    m_toBoard.clear();
    m_toPc.clear();
}

std::string PtyServer::run(volatile sig_atomic_t& stop) {
    sigset_t waitMask;
    sigprocmask(SIG_SETMASK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    auto& out = m_board.output();
    auto crossed = [this] { return m_knobs.unplugAfter && ++m_crossed == m_knobs.unplugAfter; };

    while (!stop) {
        uint64_t now = nowUs();
        if (!m_unplugged) {
            bool pull = false;
            while (!pull && !m_toBoard.empty() && m_toBoard.front().atUs <= now) {
                m_board.receive(m_toBoard.front().b, m_toBoard.front().atUs);
                m_toBoard.pop_front();
                pull = crossed();
            }
            if (!pull) m_board.advanceTo(now);
            while (!pull && !out.empty() && out.front().atUs + m_knobs.usbDelayUs <= now) {
                m_toPc += char(out.front().b);
                out.pop_front();
                pull = crossed();
            }
            if (!m_toPc.empty()) {
                ssize_t n = ::write(m_master, m_toPc.data(), m_toPc.size());
                if (n > 0) m_toPc.erase(0, size_t(n));
            }
            if (pull) {
                if (!m_toPc.empty()) tcdrain(m_master);
                unplug();
            }
        }

        uint64_t next = neverUs;
        if (!m_unplugged) {
            next = m_board.nextEventUs();
            if (!m_toBoard.empty()) next = std::min(next, m_toBoard.front().atUs);
            if (!out.empty()) next = std::min(next, out.front().atUs + m_knobs.usbDelayUs);
        }
        pollfd p{m_master, short(POLLIN | (m_toPc.empty() ? 0 : POLLOUT)), 0};
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != neverUs) {
            uint64_t us = next > now ? next - now : 0;
            wait.tv_sec = time_t(us / 1000000);
            wait.tv_nsec = long(us % 1000000) * 1000;
            timeout = &wait;
        }
        int r = ppoll(m_master >= 0 ? &p : nullptr, m_master >= 0 ? 1 : 0, timeout, &waitMask);
        if (r < 0) {
            if (errno == EINTR) continue;
            return sysError("waiting on the pseudo-terminal failed");
        }
        if (r > 0 && (p.revents & POLLIN)) {
            uint8_t buf[256];
            ssize_t n = ::read(m_master, buf, sizeof buf);
            uint64_t at = nowUs();
            for (ssize_t i = 0; i < n; ++i) m_toBoard.push_back({m_pcPacer.next(at), buf[i]});
        }
    }
    return {};
}

}  // namespace vorn::sim
