#pragma once
// Inside the tty driver: an open port, a driver's registry of its open ports,
// and the driver object. Used by the tty_*.cpp files only.

#include <atomic>
#include <cstdint>
#include <map>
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
    std::atomic<uint32_t> readTimeoutMs{0};   // 0: wait as long as it takes
    std::atomic<uint32_t> writeTimeoutMs{0};  // 0: as long as the line moves
    std::atomic<bool> gone{false};
    std::mutex modemMutex;
    int lastModem = -1;         // last TIOCMGET reading, -1 before the first
    bool modemChanged = false;  // a change not yet reported by GetStatus
    std::mutex watchMutex;
    std::unique_ptr<Watcher> watcher;
};

// ---- the registry of a driver's open ports --------------------------------
// Handles count up and are never reused, so a stale handle (the wrapper keeps
// its handle after closing) is refused instead of reaching another device.
class PortRegistry {
  public:
    ftdi::FT_HANDLE add(std::shared_ptr<Port> p);
    std::shared_ptr<Port> find(ftdi::FT_HANDLE h) const;
    // Takes the port out of the registry; null for an unknown handle.
    std::shared_ptr<Port> take(ftdi::FT_HANDLE h);
    std::vector<std::pair<ftdi::FT_HANDLE, std::shared_ptr<Port>>> all() const;

  private:
    mutable std::mutex m_mutex;
    std::map<uintptr_t, std::shared_ptr<Port>> m_ports;
    uintptr_t m_next = 0x7100;
};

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
class TtyDriver final : public Driver {
  public:
    TtyDriver(const DriverOptions& o, TtyRoots roots);
    ~TtyDriver() override;  // closes the ports still open

    const char* name() const override { return "tty"; }

    // The entry points (tty_entry_points.cpp).
    ftdi::FT_STATUS CreateDeviceInfoList(uint32_t* count) override;
    ftdi::FT_STATUS GetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) override;
    ftdi::FT_STATUS OpenEx(void* arg, uint32_t flags, ftdi::FT_HANDLE* handle) override;
    ftdi::FT_STATUS Close(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS ResetDevice(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS CyclePort(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS SetLatencyTimer(ftdi::FT_HANDLE h, uint8_t ms) override;
    ftdi::FT_STATUS SetBaudRate(ftdi::FT_HANDLE h, uint32_t rate) override;
    ftdi::FT_STATUS SetDataCharacteristics(ftdi::FT_HANDLE h, uint8_t wordLength, uint8_t stopBits,
                                           uint8_t parity) override;
    ftdi::FT_STATUS SetFlowControl(ftdi::FT_HANDLE h, uint16_t mode, uint8_t xon,
                                   uint8_t xoff) override;
    ftdi::FT_STATUS SetTimeouts(ftdi::FT_HANDLE h, uint32_t readMs, uint32_t writeMs) override;
    ftdi::FT_STATUS GetDeviceInfo(ftdi::FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                                  char* description, void* reserved) override;
    ftdi::FT_STATUS Read(ftdi::FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) override;
    ftdi::FT_STATUS Write(ftdi::FT_HANDLE h, void* buffer, uint32_t count,
                          uint32_t* written) override;
    ftdi::FT_STATUS GetQueueStatus(ftdi::FT_HANDLE h, uint32_t* rxCount) override;
    ftdi::FT_STATUS GetStatus(ftdi::FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                              uint32_t* events) override;
    ftdi::FT_STATUS Purge(ftdi::FT_HANDLE h, uint32_t mask) override;
    ftdi::FT_STATUS SetEventNotification(ftdi::FT_HANDLE h, uint32_t mask, void* event) override;
    ftdi::FT_STATUS GetModemStatus(ftdi::FT_HANDLE h, uint32_t* status) override;
    ftdi::FT_STATUS SetDtr(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS ClrDtr(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS SetRts(ftdi::FT_HANDLE h) override;
    ftdi::FT_STATUS ClrRts(ftdi::FT_HANDLE h) override;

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

  private:
    ftdi::FT_STATUS createList(uint32_t* count);
    ftdi::FT_STATUS getList(ftdiDeviceNode* list, uint32_t* count);
    ftdi::FT_STATUS open(const char* text, uint32_t flags, ftdi::FT_HANDLE* handle);
    ftdi::FT_STATUS setLine(ftdi::FT_HANDLE h, unsigned long request, int line, const char* what);
    std::vector<TtyDevice> scan() const;
    ftdi::FT_STATUS openPort(const TtyDevice& d, ftdi::FT_HANDLE* handle);

    PortRegistry m_ports;
    TtyRoots m_roots;
    std::vector<TtyDevice> m_named;
    std::vector<TtyDevice> m_snapshot;
    bool m_listed = false;
    std::mutex m_listMutex;
    mutable std::mutex m_errorMutex;
    mutable std::string m_lastError;
    mutable bool m_lastGone = false;
};

}  // namespace vorn::tty
