#pragma once
// The small thread behind SetEventNotification on a serial device: it sleeps
// in poll() and signals the chosen event when bytes arrive (mask 1), when the
// modem lines change (mask 2), and when the device goes away.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "link/ftdi/comm_event.h"

namespace vorn::tty {

class Watcher {
  public:
    // `modemChanged` reads the modem lines and answers true when they differ
    // from the last reading (shared with GetStatus, so neither misses a change).
    explicit Watcher(int fd, std::function<bool()> modemChanged);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Replaces the event and mask. Once this returns the old event is never
    // touched again, so its owner may destroy it. Mask 0 or no event: off.
    void set(uint32_t mask, ftdi::CommEvent* event);

  private:
    void run();
    void signal();
    void wake();

    int m_fd;
    int m_wakeFd = -1;
    std::function<bool()> m_modemChanged;
    std::mutex m_mutex;  // guards the event and mask, and is held while signalling
    uint32_t m_mask = 0;
    ftdi::CommEvent* m_event = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace vorn::tty
