#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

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
    : m_knobs(knobs),
      m_board(knobs),
      m_isp(m_board.controller()),
      m_epochUs(steadyUs()),
      m_latency(knobs.latencyMs, knobs.eventChar) {
    m_isp.setSilent(knobs.ispSilent);
    m_isp.setTargetAnswers(!knobs.ispNoTarget);
}

PtyServer::~PtyServer() {
    closePty(m_port);
    closePty(m_ispPort);
}

uint64_t PtyServer::nowUs() const {
    return steadyUs() - m_epochUs;
}

std::string PtyServer::openPty(Pty& pty, const std::string& linkPath) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) return sysError("cannot open a pseudo-terminal");
    if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0)
        return sysError("cannot unlock the pseudo-terminal");
    char name[256];
    if (ptsname_r(pty.master, name, sizeof name) != 0)
        return sysError("cannot name the pseudo-terminal");
    pty.path = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) return sysError("cannot open " + pty.path);
    // Raw like a serial port at the board's rate: no echo of the board's bytes
    // back to it, no line editing.
    termios t{};
    if (tcgetattr(pty.slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B57600);
        cfsetospeed(&t, B57600);
        tcsetattr(pty.slave, TCSANOW, &t);
    }
    int flags = fcntl(pty.master, F_GETFL);
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);

    if (!linkPath.empty()) {
        // Replace an old symlink (a server that was killed), never a real file.
        struct stat st {};
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return "will not replace " + linkPath + ": it exists and is not a symlink";
            ::unlink(linkPath.c_str());
        }
        if (symlink(pty.path.c_str(), linkPath.c_str()) != 0)
            return sysError("cannot make the symlink " + linkPath);
        pty.link = linkPath;
    }
    return {};
}

void PtyServer::removeLink(Pty& pty) {
    if (pty.link.empty()) return;
    // Only our own link: someone may have put another one there since.
    char target[512];
    ssize_t n = readlink(pty.link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, size_t(n)) == pty.path) ::unlink(pty.link.c_str());
    pty.link.clear();
}

void PtyServer::closePty(Pty& pty) {
    // The name goes first: whoever sees the hang-up finds no stale link.
    removeLink(pty);
    // Closing every handle of the master makes the port hang up for its user.
    if (pty.slave >= 0) ::close(pty.slave);
    if (pty.master >= 0) ::close(pty.master);
    pty.slave = pty.master = -1;
}

std::string PtyServer::open(const std::string& linkPath) {
    return openPty(m_port, linkPath);
}

std::string PtyServer::openIsp(const std::string& linkPath) {
    return openPty(m_ispPort, linkPath);
}

void PtyServer::unplug() {
    m_unplugged = true;
    closePty(m_port);
    m_toBoard.clear();
    m_latency.clear();
    m_toPc.clear();
}

namespace {

// Writes through a temporary name in the same folder and renames it over the
// old file, so a reader sees the old contents or the new, never a mixture.
std::string replaceFile(const std::string& dir, const std::string& name, const void* data,
                        size_t n) {
    const std::string path = dir + "/" + name;
    const std::string temp = dir + "/." + name + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return sysError("cannot write " + temp);
    const char* p = static_cast<const char*>(data);
    size_t left = n;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            std::string err = sysError("cannot write " + temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return err;
        }
        p += w;
        left -= size_t(w);
    }
    if (::close(fd) != 0) {
        std::string err = sysError("cannot write " + temp);
        ::unlink(temp.c_str());
        return err;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string err = sysError("cannot replace " + path);
        ::unlink(temp.c_str());
        return err;
    }
    return {};
}

}  // namespace

std::string PtyServer::setDumpDir(const std::string& dir) {
    m_dumpDir = dir;
    return dump();
}

std::string PtyServer::dump() {
    if (m_dumpDir.empty()) return {};
    const avr::AvrController& chip = m_board.controller();
    using avr::Fuse;
    char fuses[32];
    int n = snprintf(fuses, sizeof fuses, "%02X %02X %02X %02X\n", chip.fuse(Fuse::Low),
                     chip.fuse(Fuse::High), chip.fuse(Fuse::Extended), chip.lockBits());
    if (std::string err = replaceFile(m_dumpDir, "flash.bin", chip.flash().data(),
                                      chip.flash().size());
        !err.empty())
        return err;
    if (std::string err = replaceFile(m_dumpDir, "eeprom.bin", chip.eeprom().data(),
                                      chip.eeprom().size());
        !err.empty())
        return err;
    return replaceFile(m_dumpDir, "fuses.txt", fuses, size_t(n));
}

void PtyServer::dumpNoting() {
    // A dump that fails mid-run is reported and the board goes on serving:
    // the files are a view for tests, the board does not depend on them.
    if (std::string err = dump(); !err.empty()) fprintf(stderr, "vorn_simserver: %s\n", err.c_str());
}

void PtyServer::serveIsp(const uint8_t* data, size_t n, uint64_t atUs) {
    // The programmer drops a half-received frame after a pause, as its own
    // receive time-out would: a client that gave up mid-frame and a new one
    // that opened the port start clean.
    constexpr uint64_t ispIdleUs = 500000;
    if (atUs - m_ispLastUs > ispIdleUs) m_isp.restartLink();
    m_ispLastUs = atUs;
    std::vector<uint8_t> answer;
    for (size_t i = 0; i < n; ++i) {
        bool was = m_isp.inProgrammingMode();
        m_isp.feed(&data[i], 1, answer);
        bool is = m_isp.inProgrammingMode();
        if (is != was) m_board.setHeldInReset(is);
        if (was && !is) dumpNoting();
    }
    m_toIsp.append(answer.begin(), answer.end());
}

std::string PtyServer::run(volatile sig_atomic_t& stop, volatile sig_atomic_t* dumpNow) {
    sigset_t waitMask;
    sigprocmask(SIG_SETMASK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    if (dumpNow) sigdelset(&waitMask, SIGUSR1);
    auto& out = m_board.output();
    auto crossed = [this] { return m_knobs.unplugAfter && ++m_crossed == m_knobs.unplugAfter; };
    m_bootLoaderRunsDumped = m_board.bootLoaderRuns();

    while (!stop) {
        if (dumpNow && *dumpNow) {
            *dumpNow = 0;
            dumpNoting();
        }
        uint64_t now = nowUs();
        if (!m_unplugged) {
            bool pull = false;
            while (!pull && !m_toBoard.empty() && m_toBoard.front().atUs <= now) {
                m_board.receive(m_toBoard.front().b, m_toBoard.front().atUs);
                m_toBoard.pop_front();
                pull = crossed();
            }
            if (!pull) m_board.advanceTo(now);
            // The boot loader has handed over: the memories are final before
            // avrdude hears the answer to its last command.
            if (m_board.bootLoaderRuns() != m_bootLoaderRunsDumped) {
                m_bootLoaderRunsDumped = m_board.bootLoaderRuns();
                dumpNoting();
            }
            while (!pull && !out.empty() && out.front().atUs + m_knobs.usbDelayUs <= now) {
                m_latency.arrive(out.front().b, out.front().atUs + m_knobs.usbDelayUs, m_toPc);
                out.pop_front();
                pull = crossed();
            }
            // The bytes counted as crossed reach the PC before the cable goes.
            m_latency.release(pull ? neverUs : now, m_toPc);
            if (!m_toPc.empty()) {
                ssize_t n = ::write(m_port.master, m_toPc.data(), m_toPc.size());
                if (n > 0) m_toPc.erase(0, size_t(n));
            }
            if (pull) {
                if (!m_toPc.empty()) tcdrain(m_port.master);
                unplug();
            }
        }
        if (!m_toIsp.empty()) {
            ssize_t n = ::write(m_ispPort.master, m_toIsp.data(), m_toIsp.size());
            if (n > 0) m_toIsp.erase(0, size_t(n));
        }

        uint64_t next = neverUs;
        if (!m_unplugged) {
            next = m_board.nextEventUs();
            if (!m_toBoard.empty()) next = std::min(next, m_toBoard.front().atUs);
            if (!out.empty()) next = std::min(next, out.front().atUs + m_knobs.usbDelayUs);
            next = std::min(next, m_latency.dueUs());
        }
        pollfd p[2];
        int count = 0, boardAt = -1, ispAt = -1;
        if (m_port.master >= 0) {
            boardAt = count;
            p[count++] = {m_port.master, short(POLLIN | (m_toPc.empty() ? 0 : POLLOUT)), 0};
        }
        if (m_ispPort.master >= 0) {
            ispAt = count;
            p[count++] = {m_ispPort.master, short(POLLIN | (m_toIsp.empty() ? 0 : POLLOUT)), 0};
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != neverUs) {
            uint64_t us = next > now ? next - now : 0;
            wait.tv_sec = time_t(us / 1000000);
            wait.tv_nsec = long(us % 1000000) * 1000;
            timeout = &wait;
        }
        int r = ppoll(count ? p : nullptr, nfds_t(count), timeout, &waitMask);
        if (r < 0) {
            if (errno == EINTR) continue;
            return sysError("waiting on the pseudo-terminal failed");
        }
        if (r > 0 && boardAt >= 0 && (p[boardAt].revents & POLLIN)) {
            uint8_t buf[256];
            ssize_t n = ::read(m_port.master, buf, sizeof buf);
            uint64_t at = nowUs();
            for (ssize_t i = 0; i < n; ++i) m_toBoard.push_back({m_pcPacer.next(at), buf[i]});
        }
        if (r > 0 && ispAt >= 0 && (p[ispAt].revents & POLLIN)) {
            uint8_t buf[512];
            ssize_t n = ::read(m_ispPort.master, buf, sizeof buf);
            if (n > 0) serveIsp(buf, size_t(n), nowUs());
        }
    }
    return {};
}

}  // namespace vorn::sim
