#pragma once
// The simulated USB bus: adapters with their boards, and the driver's entry
// points over them with the driver's status codes. Both the in-process sim
// driver and the stand-in driver library are thin faces on this class; they
// supply the clock and the way an event object is signalled.
//
// Thread-safe: every entry point takes the bus lock, and the waits release it
// while they sleep.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/ftdi/entry_points.h"
#include "sim/sim_adapter.h"
#include "sim/sim_knobs.h"

namespace vorn::sim {

// The driver's status values (0 is success): the entry-point table's own.
using Status = ftdi::Status;
inline constexpr Status OK = ftdi::FT_OK;
inline constexpr Status INVALID_HANDLE = ftdi::FT_INVALID_HANDLE;
inline constexpr Status DEVICE_NOT_FOUND = ftdi::FT_DEVICE_NOT_FOUND;
inline constexpr Status DEVICE_NOT_OPENED = ftdi::FT_DEVICE_NOT_OPENED;
inline constexpr Status IO_ERROR = ftdi::FT_IO_ERROR;
inline constexpr Status INVALID_PARAMETER = ftdi::FT_INVALID_PARAMETER;
inline constexpr Status INVALID_BAUD_RATE = ftdi::FT_INVALID_BAUD_RATE;

constexpr uint32_t deviceTypeFT232R = 5;
constexpr uint32_t adapterId = 0x04036001;  // vendor 0x0403, product 0x6001
constexpr uint32_t flagOpened = 1;          // device-list flag: the port is open

class SimClock {
  public:
    virtual ~SimClock() = default;
    virtual uint64_t nowUs() = 0;
    virtual void sleepUntilUs(uint64_t us) = 0;
};

struct DeviceNode {
    uint32_t flags = 0;
    uint32_t type = deviceTypeFT232R;
    uint32_t id = adapterId;
    uint32_t locid = 0;
    std::string serial;       // at most 16 characters
    std::string description;  // at most 64 characters
    uintptr_t handle = 0;
};

using Handle = uintptr_t;  // 0 is never a valid handle

class SimBus {
  public:
    // `signal` sets an event object given to SetEventNotification.
    SimBus(const SimKnobs& knobs, SimClock& clock, std::function<void(void* event)> signal);

    // ---- the entry points -----------------------------------------------------
    Status createDeviceInfoList(uint32_t* count);
    // Copies the list made by the last createDeviceInfoList; at most `room` nodes.
    Status getDeviceInfoList(std::vector<DeviceNode>& nodes);
    Status openEx(const char* arg, uint32_t flags, Handle* handle);
    Status close(Handle h);
    Status resetDevice(Handle h);
    Status cyclePort(Handle h);
    Status setLatencyTimer(Handle h, uint8_t ms);
    Status setBaudRate(Handle h, uint32_t rate);
    Status setDataCharacteristics(Handle h, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    Status setFlowControl(Handle h, uint16_t mode, uint8_t xon, uint8_t xoff);
    Status setTimeouts(Handle h, uint32_t readMs, uint32_t writeMs);
    Status getDeviceInfo(Handle h, uint32_t* type, uint32_t* id, char* serial, char* description);
    // Returns what has arrived; a read of more bytes than have arrived waits
    // for them until the read time-out (0: until they came or nothing more will).
    Status read(Handle h, void* buffer, uint32_t count, uint32_t* got);
    Status write(Handle h, const void* buffer, uint32_t count, uint32_t* written);
    Status getQueueStatus(Handle h, uint32_t* rxCount);
    Status getStatus(Handle h, uint32_t* rxCount, uint32_t* txCount, uint32_t* events);
    Status purge(Handle h, uint32_t mask);
    Status setEventNotification(Handle h, uint32_t mask, void* event);
    Status getModemStatus(Handle h, uint32_t* status);
    Status setDtr(Handle h, bool on);
    Status setRts(Handle h, bool on);

    // Sleeps until a byte may have arrived on `h` or `timeoutMs` passed.
    void waitForData(Handle h, uint32_t timeoutMs);

    std::string lastErrorText() const;
    bool lastErrorWasDeviceGone() const;
    // Where a program found no adapter: what the bus holds.
    std::string searchDescription() const;
    // The latency timer of the plugged-in adapter with this serial text; -1
    // when there is none.
    int latencyMs(const std::string& serial) const;
    // Its event character (low 8 bits the character, bit 8 on); -1 when
    // there is no such adapter.
    int eventChar(const std::string& serial) const;

    // ---- what tests use --------------------------------------------------------
    // The adapters, gone ones included, in bus order.
    int adapterCount() const;
    SimAdapter& adapter(int index);
    // The adapter behind an open handle, or nullptr.
    SimAdapter* adapterOf(Handle h);
    // Plugs in another adapter with its own board (knobs as given at start,
    // serial text counted on).
    SimAdapter& plugIn();
    // Pulls adapter `index`'s cable now.
    void unplug(int index);
    // Brings everything on the bus up to the clock's present.
    void advance();
    // The next time anything happens on an open adapter; neverUs when idle.
    uint64_t nextEventUs() const;
    std::mutex& mutex() { return m_mutex; }

  private:
    struct Open {
        int adapter;
    };
    // Looks up an open handle; fails with the right status for a stale handle
    // or a vanished adapter. Advances that adapter to now.
    Status use(Handle h, SimAdapter*& a);
    Status fail(Status s, std::string text, bool gone = false);
    void advanceLocked(SimAdapter& a, uint64_t now);
    // Waits until `enough` says so, the deadline passes or nothing more can
    // happen. Called with the lock held; releases it while sleeping.
    void waitUntil(std::unique_lock<std::mutex>& lock, Handle h, uint64_t deadlineUs,
                   const std::function<bool(SimAdapter&)>& enough);

    mutable std::mutex m_mutex;
    SimKnobs m_knobs;
    SimClock& m_clock;
    std::function<void(void*)> m_signal;
    std::vector<std::unique_ptr<SimAdapter>> m_adapters;
    std::vector<DeviceNode> m_list;
    std::map<Handle, Open> m_open;
    Handle m_nextHandle = 1;
    std::string m_lastError;
    bool m_lastGone = false;
};

}  // namespace vorn::sim
