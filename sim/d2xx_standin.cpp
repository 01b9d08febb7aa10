// The stand-in driver library: the vendor's entry points by their C names,
// backed by the simulated bus in real time, so that the run-time binding of
// the vendor library is tested by really loading a library.
#include "sim/d2xx_standin.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_bus.h"

// C linkage keeps the vendor's unmangled names and default visibility exports them, so a run-time
// loader finds them by name.
#define VORN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vorn::sim::SimBus;
using vorn::sim::Status;
using FT_STATUS = uint32_t;
using FT_HANDLE = void*;
// Status every entry point returns when no bus exists because the knobs failed to parse.
constexpr FT_STATUS otherError = 18;

// Our declaration of the vendor's device-list node on this platform.
struct DeviceListNode {
    // Field order and sizes must match the caller's node layout, because callers hand in an array
    // of these.
    uint32_t flags;
    uint32_t type;
    uint32_t id;
    uint32_t locId;
    char serialNumber[16];
    char description[64];
    void* ftHandle;
};

// The event object callers hand to FT_SetEventNotification on Linux: a
// condition, its mutex and a flag.
struct EventHandle {
    // Callers wait on cond under mutex until signalled is set, so this layout must match the
    // object they allocate.
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int signalled;
};

// The flag is set under the mutex before signalling, so a waiter that checks it under the same
// mutex cannot miss the wake.
void signalEvent(void* p) {
    auto* e = static_cast<EventHandle*>(p);
    pthread_mutex_lock(&e->mutex);
    e->signalled = 1;
    pthread_cond_signal(&e->cond);
    pthread_mutex_unlock(&e->mutex);
}

class RealClock final : public vorn::sim::SimClock {
  public:
    // Microseconds since this clock was built; steady_clock keeps the count monotonic across
    // wall-clock changes.
    uint64_t nowUs() override {
        using namespace std::chrono;
        return uint64_t(duration_cast<microseconds>(steady_clock::now() - m_epoch).count());
    }
    void sleepUntilUs(uint64_t us) override {
        // Returns at once when the time has already passed.
        uint64_t now = nowUs();
        if (us > now) std::this_thread::sleep_for(std::chrono::microseconds(us - now));
    }

  private:
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
};

// The library's state: the bus, and a thread that signals event objects when
// bytes arrive while nobody calls in (the vendor library does that too).
class Library {
  public:
    // stopping is set under the mutex before the notifier is woken and joined, so its wait cannot
    // miss the flag.
    ~Library() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_notifier.joinable()) m_notifier.join();
    }

    // The bus, made from VORN_SIM at the first call; nullptr after bad knobs.
    std::shared_ptr<SimBus> bus() {
        // The first call builds the bus from the environment; after bad knobs m_started stays
        // true, so later calls return nullptr until restart.
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_started) startLocked(getenv("VORN_SIM"));
        // The shared_ptr copy keeps this bus alive for the caller even if restart replaces it
        // meanwhile.
        return m_bus;
    }

    int restart(const char* knobs) {
        std::lock_guard<std::mutex> g(m_mutex);
        // A null argument re-reads VORN_SIM; returns -1 on bad knobs, which also drops the old
        // bus, and 0 otherwise.
        return startLocked(knobs ? knobs : getenv("VORN_SIM"));
    }

    std::string error() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_knobError;
    }

    // An event object was set: make sure someone watches the bus.
    void watch() {
        std::lock_guard<std::mutex> g(m_mutex);
        // The thread is started once; later calls only wake it so it recomputes its wait.
        if (!m_notifier.joinable()) m_notifier = std::thread([this] { notify(); });
        m_wake.notify_all();
    }

  private:
    // Caller holds m_mutex.
    int startLocked(const char* knobs) {
        m_started = true;
        vorn::sim::SimKnobs k;
        m_knobError = vorn::sim::parseSimKnobs(knobs ? knobs : "", k);
        if (!m_knobError.empty()) {
            m_knobError = "VORN_SIM: " + m_knobError;
            m_bus.reset();
            return -1;
        }
        // The bus gets the real clock and signalEvent for event objects; waking the notifier makes
        // it look at the new bus.
        m_bus = std::make_shared<SimBus>(k, m_clock, signalEvent);
        m_wake.notify_all();
        return 0;
    }

    void notify() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            // The bus is copied under the lock and advanced without it, so entry points are not
            // blocked while it runs.
            std::shared_ptr<SimBus> bus = m_bus;
            uint64_t wait = 100000;  // a bus with nothing under way is looked at now and then
            if (bus) {
                lock.unlock();
                bus->advance();
                uint64_t next = bus->nextEventUs(), now = m_clock.nowUs();
                // Waits until the next event, at most 100 ms: an event 3000 µs ahead gives 3 ms,
                // an overdue one gives 0 and the loop runs again without waiting.
                if (next != vorn::sim::neverUs)
                    wait = next > now ? std::min<uint64_t>(next - now, wait) : 0;
                lock.lock();
            }
            if (wait) m_wake.wait_for(lock, std::chrono::microseconds(wait));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_stopping = false;
    std::string m_knobError;
    RealClock m_clock;
    std::shared_ptr<SimBus> m_bus;
    std::thread m_notifier;
};

Library& library() {
    // A function-local static is built on first use, and its destruction stops the notifier
    // thread.
    static Library lib;
    return lib;
}

// The copy is per thread, so the returned pointer stays valid until the same thread calls again.
thread_local std::string t_errorText;

// Handles are the bus's integer handles carried in a pointer.
vorn::sim::Handle handleOf(FT_HANDLE h) {
    return reinterpret_cast<vorn::sim::Handle>(h);
}

}  // namespace

// Each entry point holds its own bus reference for the whole call and fails with otherError when
// there is none.
#define STANDIN_BUS                                \
    std::shared_ptr<SimBus> bus = library().bus(); \
    if (!bus) return otherError

VORN_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    STANDIN_BUS;
    return bus->createDeviceInfoList(count);
}

VORN_EXPORT FT_STATUS FT_GetDeviceInfoList(DeviceListNode* list, uint32_t* count) {
    STANDIN_BUS;
    // list must have room for every node the bus reports, normally sized from
    // FT_CreateDeviceInfoList; count is written only on success.
    if (!list || !count) return vorn::sim::INVALID_PARAMETER;
    std::vector<vorn::sim::DeviceNode> nodes;
    // A non-zero status from the bus is passed back with list and count untouched.
    if (FT_STATUS s = bus->getDeviceInfoList(nodes)) return s;
    for (size_t i = 0; i < nodes.size(); ++i) {
        DeviceListNode& n = list[i];
        memset(&n, 0, sizeof n);
        n.flags = nodes[i].flags;
        n.type = nodes[i].type;
        n.id = nodes[i].id;
        n.locId = nodes[i].locid;
        // Nodes are zeroed first, so a 16-character serial fills its field with no ending zero,
        // while a description copies at most 63 and always ends with one.
        nodes[i].serial.copy(n.serialNumber, sizeof n.serialNumber);
        nodes[i].description.copy(n.description, sizeof n.description - 1);
        n.ftHandle = reinterpret_cast<void*>(nodes[i].handle);
    }
    *count = uint32_t(nodes.size());
    return vorn::sim::OK;
}

VORN_EXPORT FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    STANDIN_BUS;
    vorn::sim::Handle h = 0;
    // arg is read as a C string whatever the flags say; the handle is written only on success and
    // when the pointer is non-null.
    FT_STATUS s = bus->openEx(static_cast<const char*>(arg), flags, &h);
    if (s == vorn::sim::OK && handle) *handle = reinterpret_cast<FT_HANDLE>(h);
    return s;
}

VORN_EXPORT FT_STATUS FT_Close(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->close(handleOf(h));
}
VORN_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->resetDevice(handleOf(h));
}
VORN_EXPORT FT_STATUS FT_CyclePort(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->cyclePort(handleOf(h));
}
VORN_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    STANDIN_BUS;
    return bus->setLatencyTimer(handleOf(h), ms);
}
VORN_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, uint32_t rate) {
    STANDIN_BUS;
    return bus->setBaudRate(handleOf(h), rate);
}
VORN_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, uint8_t wordLength, uint8_t stopBits,
                                                uint8_t parity) {
    STANDIN_BUS;
    return bus->setDataCharacteristics(handleOf(h), wordLength, stopBits, parity);
}
VORN_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    STANDIN_BUS;
    return bus->setFlowControl(handleOf(h), mode, xon, xoff);
}
VORN_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) {
    STANDIN_BUS;
    return bus->setTimeouts(handleOf(h), readMs, writeMs);
}
VORN_EXPORT FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                                       char* description, void*) {
    // The last argument is ignored.
    STANDIN_BUS;
    return bus->getDeviceInfo(handleOf(h), type, id, serial, description);
}
VORN_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) {
    STANDIN_BUS;
    return bus->read(handleOf(h), buffer, count, got);
}
VORN_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* written) {
    STANDIN_BUS;
    return bus->write(handleOf(h), buffer, count, written);
}
VORN_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE h, uint32_t* rxCount) {
    STANDIN_BUS;
    return bus->getQueueStatus(handleOf(h), rxCount);
}
VORN_EXPORT FT_STATUS FT_GetStatus(FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                                   uint32_t* events) {
    STANDIN_BUS;
    return bus->getStatus(handleOf(h), rxCount, txCount, events);
}
VORN_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, uint32_t mask) {
    STANDIN_BUS;
    return bus->purge(handleOf(h), mask);
}
VORN_EXPORT FT_STATUS FT_SetEventNotification(FT_HANDLE h, uint32_t mask, void* event) {
    STANDIN_BUS;
    FT_STATUS s = bus->setEventNotification(handleOf(h), mask, event);
    // The watcher thread starts only after a successful call with a non-null event.
    if (s == vorn::sim::OK && event) library().watch();
    return s;
}
VORN_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE h, uint32_t* status) {
    STANDIN_BUS;
    return bus->getModemStatus(handleOf(h), status);
}
VORN_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE h) {
    // Set and clear both map to setDtr with true or false; RTS below works the same way.
    STANDIN_BUS;
    return bus->setDtr(handleOf(h), true);
}
VORN_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->setDtr(handleOf(h), false);
}
VORN_EXPORT FT_STATUS FT_SetRts(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->setRts(handleOf(h), true);
}
VORN_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE h) {
    STANDIN_BUS;
    return bus->setRts(handleOf(h), false);
}

VORN_EXPORT const char* VornSim_LastErrorText() {
    // With a bus, its own last error text is returned; without one, the knob error explains why
    // there is none.
    std::string knobError = library().error();
    std::shared_ptr<SimBus> bus = library().bus();
    t_errorText = bus ? bus->lastErrorText() : knobError;
    return t_errorText.c_str();
}

VORN_EXPORT int VornSim_LastErrorWasDeviceGone() {
    std::shared_ptr<SimBus> bus = library().bus();
    // Reports 0 when there is no bus.
    return bus && bus->lastErrorWasDeviceGone() ? 1 : 0;
}

VORN_EXPORT int VornSim_Restart(const char* knobs) {
    return library().restart(knobs);
}

VORN_EXPORT int VornSim_Unplug(int index) {
    std::shared_ptr<SimBus> bus = library().bus();
    // Returns -1 with no bus or for an index outside 0 to adapterCount() - 1; otherwise unplugs
    // that adapter and returns 0.
    if (!bus || index < 0 || index >= bus->adapterCount()) return -1;
    bus->unplug(index);
    return 0;
}
