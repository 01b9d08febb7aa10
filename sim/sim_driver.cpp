/*
 * Adapts the simulated bus to the driver interface. Each FT_ entry point turns its handle into the
 * bus's integer handle and forwards the call, so status values pass through unchanged, which the
 * static_assert checks at compile time. The driver owns a clock over the host's time and a bus
 * built on that clock, and event objects are signalled through commEventSignal. The accessors for
 * tests advance the bus before handing out an adapter. makeSimDriver parses the knob text, and
 * programDrivers adds this driver to the link drivers.
 */
#include "sim/sim_driver.h"

#include <stdexcept>
#include <vector>

#include "link/ftdi/comm_event.h"
#include "link/host.h"

namespace vorn {

using namespace ftdi;

// Compares across the two status types, so the static_assert below stops the build if the two
// numberings differ.
constexpr bool sameStatus(FT_STATUS a, uint32_t b) {
    return a == b;
}
static_assert(sameStatus(FT_OK, sim::OK) && sameStatus(FT_INVALID_HANDLE, sim::INVALID_HANDLE) &&
                  sameStatus(FT_DEVICE_NOT_FOUND, sim::DEVICE_NOT_FOUND) &&
                  sameStatus(FT_DEVICE_NOT_OPENED, sim::DEVICE_NOT_OPENED) &&
                  sameStatus(FT_IO_ERROR, sim::IO_ERROR) &&
                  sameStatus(FT_INVALID_PARAMETER, sim::INVALID_PARAMETER) &&
                  sameStatus(FT_INVALID_BAUD_RATE, sim::INVALID_BAUD_RATE),
              "the simulated bus numbers its status values as the driver does");

// The host's clock, kept from running backwards when a test swaps hosts.
class SimDriver::HostClock final : public sim::SimClock {
  public:
    // Returns the largest time seen so far. If a new host reports 5000 µs after the old one
    // reached 8000, the answer stays 8000 until the host passes it.
    uint64_t nowUs() override {
        uint64_t t = host().nowUs();
        if (t > m_last) m_last = t;
        return m_last;
    }
    // Sleeps for the difference rather than to the absolute time, because the host may lag behind
    // the clamped clock. Asked for 9000 at a clamped 8000 while the host says 5000, it sleeps
    // until host time 6000.
    void sleepUntilUs(uint64_t us) override {
        uint64_t now = nowUs();
        if (us > now) host().sleepUntilUs(host().nowUs() + (us - now));
    }

  private:
    uint64_t m_last = 0;
};

namespace {

// The bus's integer handle travels inside the pointer type, so a null FT_HANDLE becomes handle 0.
sim::Handle handleOf(FT_HANDLE h) {
    return reinterpret_cast<sim::Handle>(h);
}

}  // namespace

// Every entry point goes to this driver's own bus.

FT_STATUS SimDriver::CreateDeviceInfoList(uint32_t* count) {
    return m_bus->createDeviceInfoList(count);
}

FT_STATUS SimDriver::GetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) {
    if (!list || !count) return FT_INVALID_PARAMETER;
    std::vector<sim::DeviceNode> nodes;
    FT_STATUS s = m_bus->getDeviceInfoList(nodes);
    // Nodes are written only after the bus call succeeds.
    if (s != FT_OK) return s;
    // The caller's block has room for the count the list was made with.
    for (size_t i = 0; i < nodes.size(); ++i) {
        ftdiDeviceNode& n = list[i];
        // Each node is zeroed first because std::string::copy adds no terminator; the description
        // copy leaves its last byte for one.
        n = ftdiDeviceNode{};
        n.flags = nodes[i].flags;
        n.deviceType = nodes[i].type;
        n.id = nodes[i].id;
        n.locid = nodes[i].locid;
        nodes[i].serial.copy(n.serialNumber, sizeof n.serialNumber);
        nodes[i].description.copy(n.description, sizeof n.description - 1);
        n.ftHandle = reinterpret_cast<void*>(nodes[i].handle);
    }
    *count = uint32_t(nodes.size());
    return FT_OK;
}

FT_STATUS SimDriver::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    sim::Handle h = 0;
    FT_STATUS s = m_bus->openEx(static_cast<const char*>(arg), flags, &h);
    // The caller's handle is written only on success, so a failed open leaves it as it was.
    if (s == FT_OK && handle) *handle = reinterpret_cast<FT_HANDLE>(h);
    return s;
}

FT_STATUS SimDriver::Close(FT_HANDLE h) {
    return m_bus->close(handleOf(h));
}
FT_STATUS SimDriver::ResetDevice(FT_HANDLE h) {
    return m_bus->resetDevice(handleOf(h));
}
FT_STATUS SimDriver::CyclePort(FT_HANDLE h) {
    return m_bus->cyclePort(handleOf(h));
}
FT_STATUS SimDriver::SetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    return m_bus->setLatencyTimer(handleOf(h), ms);
}
FT_STATUS SimDriver::SetBaudRate(FT_HANDLE h, uint32_t rate) {
    return m_bus->setBaudRate(handleOf(h), rate);
}
FT_STATUS SimDriver::SetDataCharacteristics(FT_HANDLE h, uint8_t w, uint8_t s, uint8_t p) {
    return m_bus->setDataCharacteristics(handleOf(h), w, s, p);
}
FT_STATUS SimDriver::SetFlowControl(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return m_bus->setFlowControl(handleOf(h), mode, xon, xoff);
}
FT_STATUS SimDriver::SetTimeouts(FT_HANDLE h, uint32_t r, uint32_t w) {
    return m_bus->setTimeouts(handleOf(h), r, w);
}
FT_STATUS SimDriver::GetDeviceInfo(FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                                   char* description, void*) {
    return m_bus->getDeviceInfo(handleOf(h), type, id, serial, description);
}
FT_STATUS SimDriver::Read(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) {
    return m_bus->read(handleOf(h), buffer, count, got);
}
FT_STATUS SimDriver::Write(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* written) {
    return m_bus->write(handleOf(h), buffer, count, written);
}
FT_STATUS SimDriver::GetQueueStatus(FT_HANDLE h, uint32_t* rx) {
    return m_bus->getQueueStatus(handleOf(h), rx);
}
FT_STATUS SimDriver::GetStatus(FT_HANDLE h, uint32_t* rx, uint32_t* tx, uint32_t* events) {
    return m_bus->getStatus(handleOf(h), rx, tx, events);
}
FT_STATUS SimDriver::Purge(FT_HANDLE h, uint32_t mask) {
    return m_bus->purge(handleOf(h), mask);
}
FT_STATUS SimDriver::SetEventNotification(FT_HANDLE h, uint32_t mask, void* event) {
    return m_bus->setEventNotification(handleOf(h), mask, event);
}
FT_STATUS SimDriver::GetModemStatus(FT_HANDLE h, uint32_t* status) {
    return m_bus->getModemStatus(handleOf(h), status);
}
FT_STATUS SimDriver::SetDtr(FT_HANDLE h) {
    // The four line calls fold into two bus calls that carry the new state as a bool.
    return m_bus->setDtr(handleOf(h), true);
}
FT_STATUS SimDriver::ClrDtr(FT_HANDLE h) {
    return m_bus->setDtr(handleOf(h), false);
}
FT_STATUS SimDriver::SetRts(FT_HANDLE h) {
    return m_bus->setRts(handleOf(h), true);
}
FT_STATUS SimDriver::ClrRts(FT_HANDLE h) {
    return m_bus->setRts(handleOf(h), false);
}

// m_bus keeps a reference to *m_clock, so the clock must be built first and outlive the bus.
SimDriver::SimDriver(const sim::SimKnobs& knobs)
    : m_knobs(knobs),
      m_clock(std::make_unique<HostClock>()),
      m_bus(std::make_unique<sim::SimBus>(
          knobs, *m_clock, [](void* e) { commEventSignal(static_cast<CommEvent*>(e)); })) {}

SimDriver::~SimDriver() = default;

void SimDriver::waitForData(FT_HANDLE h, uint32_t timeoutMs) {
    // Blocks the calling thread inside the bus, which releases its lock while it sleeps.
    m_bus->waitForData(handleOf(h), timeoutMs);
}

std::string SimDriver::lastErrorText() const {
    return m_bus->lastErrorText();
}
bool SimDriver::lastErrorWasDeviceGone() const {
    return m_bus->lastErrorWasDeviceGone();
}
std::string SimDriver::searchDescription() const {
    return m_bus->searchDescription();
}

int SimDriver::latencyMs(const std::string& serial) const {
    return m_bus->latencyMs(serial);
}
int SimDriver::eventChar(const std::string& serial) const {
    return m_bus->eventChar(serial);
}
std::string SimDriver::latencyFix(const std::string&) const {
    // The serial is ignored: the same advice is given for every adapter.
    return "start the program with --sim latency_ms=1";
}

sim::SimAdapter& SimDriver::adapter(int index) {
    // Brings every adapter up to the present first, so a test sees its state as of now.
    m_bus->advance();
    return m_bus->adapter(index);
}

sim::BoardModel& SimDriver::board(int index) {
    return adapter(index).board();
}

std::unique_ptr<Driver> makeSimDriver(const DriverOptions& options) {
    sim::SimKnobs knobs;
    // An invalid knob text throws std::runtime_error carrying the parser's message, and no driver
    // is made.
    if (std::string err = sim::parseSimKnobs(options.simKnobs, knobs); !err.empty())
        throw std::runtime_error(err);
    return std::make_unique<SimDriver>(knobs);
}

std::vector<DriverInfo> programDrivers() {
    std::vector<DriverInfo> list = linkDrivers();
    // sim is appended after the link drivers, so it comes last in the list.
    list.push_back({"sim", "the simulated board, in this process (no hardware needed)", makeSimDriver});
    return list;
}

}  // namespace vorn
