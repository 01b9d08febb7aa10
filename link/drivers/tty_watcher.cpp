#include "link/drivers/tty_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "link/ftdi/entry_points.h"

namespace vorn::tty {

namespace {
// While bytes sit unread the descriptor stays readable, so poll() cannot
// tell when more arrive; the queue count is looked at this often instead.
constexpr int unreadRecheckMs = 10;
// Modem lines have no poll() event; with mask 2 they are read this often.
constexpr int modemRecheckMs = 50;
}  // namespace

Watcher::Watcher(int fd, std::function<bool()> modemChanged)
    : m_fd(fd), m_modemChanged(std::move(modemChanged)) {
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

Watcher::~Watcher() {
    m_stop = true;
    wake();
    if (m_thread.joinable()) m_thread.join();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void Watcher::set(uint32_t mask, ftdi::CommEvent* event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mask = event ? mask : 0;
        m_event = event;
    }
    wake();
}

void Watcher::wake() {
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    (void)n;
}

void Watcher::signal() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_event) ftdi::commEventSignal(m_event);
}

void Watcher::run() {
    int lastCount = 0;
    while (!m_stop) {
        uint32_t mask;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            mask = m_mask;
        }
        bool wantRx = mask & ftdi::FT_EVENT_RXCHAR;
        bool wantModem = mask & ftdi::FT_EVENT_MODEM_STATUS;
        int timeout = -1;
        if (wantModem) timeout = modemRecheckMs;
        if (wantRx && lastCount > 0) timeout = unreadRecheckMs;

        pollfd fds[2] = {{m_fd, short(wantRx && lastCount == 0 ? POLLIN : 0), 0},
                         {m_wakeFd, POLLIN, 0}};
        int r = poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR) break;
        if (m_stop) break;
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            ssize_t n = ::read(m_wakeFd, &v, sizeof v);
            (void)n;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Gone: wake the waiter once so its status call reports the error.
            if (mask) signal();
            break;
        }
        if (wantRx) {
            int count = 0;
            if (ioctl(m_fd, FIONREAD, &count) != 0) {
                signal();
                break;
            }
            if (count > lastCount) signal();
            lastCount = count;
        } else {
            lastCount = 0;
        }
        if (wantModem && m_modemChanged && m_modemChanged()) signal();
    }
}

}  // namespace vorn::tty
