#pragma once
// Inside the tty driver: an open port, the registry of this process's open
// ports, and the driver object the capture-less entry points serve. Used by
// the tty_*.cpp files only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/drivers/driver.h"
#include "link/drivers/tty_driver.h"
#include "link/drivers/tty_sysfs.h"
#include "link/drivers/tty_watcher.h"

namespace vorn::tty {

class TtyDriver;

// One open device. Shared by the registry and any call in progress, so a
// close from another thread cannot pull it away mid-call.
struct Port {
    int fd = -1;
    TtyDevice dev;
    const TtyDriver* owner = nullptr;
    std::atomic<uint32_t> readTimeoutMs{0};   // 0: wait as long as it takes
    std::atomic<uint32_t> writeTimeoutMs{0};  // 0: as long as the line moves
    std::atomic<bool> gone{false};
    std::mutex modemMutex;
    int lastModem = -1;         // last TIOCMGET reading, -1 before the first
    bool modemChanged = false;  // a change not yet reported by GetStatus
    std::mutex watchMutex;
    std::unique_ptr<Watcher> watcher;
};

// ---- the registry of open ports -------------------------------------------
// Handles count up and are never reused, so a stale handle (the wrapper keeps
// its handle after closing) is refused instead of reaching another device.
ftdi::FT_HANDLE addPort(std::shared_ptr<Port> p);
std::shared_ptr<Port> findPort(ftdi::FT_HANDLE h);
// Takes the port out of the registry; null for an unknown handle.
std::shared_ptr<Port> takePort(ftdi::FT_HANDLE h);
std::vector<std::pair<ftdi::FT_HANDLE, std::shared_ptr<Port>>> openPorts();
// Stops the watcher, drops the lock and closes the device.
void closePort(Port& p);

// ---- helpers at the system's edge -----------------------------------------
// errno values that mean the device has gone (unplugged, server stopped).
bool isGoneErrno(int e);
// Waits for `events` on fd; answers poll's revents, 0 on time-out (a
// negative time-out waits without end).
short pollOnce(int fd, short events, int timeoutMs);
int64_t steadyMs();
// Reads the modem lines; notes a change since the previous reading for
// GetStatus. Answers true when this reading changed them.
bool checkModem(Port& p);
std::string canonicalOr(const std::string& path);

// A write that cannot move a single byte for this long (flow control held
// off, a peer that stopped reading) fails instead of hanging the program.
constexpr int writeStallLimitMs = 10000;

// ---- the driver -------------------------------------------------------------
// The 23 capture-less functions (tty_entry_points.cpp).
const ftdi::EntryPoints& entryPointTable();

class TtyDriver final : public Driver {
  public:
    TtyDriver(const DriverOptions& o, TtyRoots roots);
    ~TtyDriver() override;

    const char* name() const override { return "tty"; }
    const ftdi::EntryPoints& entryPoints() const override { return entryPointTable(); }
    void waitForData(ftdi::FT_HANDLE h, uint32_t timeoutMs) override;
    std::string lastErrorText() const override;
    bool lastErrorWasDeviceGone() const override;
    std::string searchDescription() const override;
    int latencyMs(const std::string& serial) const override;
    std::string latencyFix(const std::string& serial) const override;

    // Keeps the reason for a failure for the program, and answers `status`.
    ftdi::FT_STATUS fail(ftdi::FT_STATUS status, const std::string& text, bool gone = false) const;
    // Converts errno at the driver's edge: gone, not possible on this kind of
    // device, or some other failure.
    ftdi::FT_STATUS ioFailure(Port& p, int err, const std::string& what) const;
    ftdi::FT_STATUS goneStatus(const Port& p) const;

    ftdi::FT_STATUS createList(uint32_t* count);
    ftdi::FT_STATUS getList(ftdiDeviceNode* list, uint32_t* count);
    ftdi::FT_STATUS open(const char* text, uint32_t flags, ftdi::FT_HANDLE* handle);

  private:
    std::vector<TtyDevice> scan() const;
    ftdi::FT_STATUS openPort(const TtyDevice& d, ftdi::FT_HANDLE* handle);
    void closeOwnPorts();

    TtyRoots m_roots;
    std::vector<TtyDevice> m_named;
    std::vector<TtyDevice> m_snapshot;
    bool m_listed = false;
    std::mutex m_listMutex;
    mutable std::mutex m_errorMutex;
    mutable std::string m_lastError;
    mutable bool m_lastGone = false;
};

// The driver the entry points serve: the newest one alive.
TtyDriver* driverInForce();

}  // namespace vorn::tty
