#pragma once
// The simulated board, in this process: adapters on a simulated bus, each with
// a board model behind it, each call on the driver object itself. Tests reach the
// bus, the adapters and the boards with dynamic_cast<SimDriver*>(link.driver()).
//
// Time comes from vorn::host(): under a VirtualTimeHost nothing really waits.
// Install the host before binding the driver; the simulated time never runs
// backwards even when the host is swapped later.

#include <memory>

#include <vector>

#include "link/drivers/driver.h"
#include "sim/sim_bus.h"

namespace vorn {

class SimDriver : public Driver {
  public:
    explicit SimDriver(const sim::SimKnobs& knobs);
    ~SimDriver() override;

    const char* name() const override { return "sim"; }

    // The entry points, over this driver's own bus.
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
    int eventChar(const std::string& serial) const override;

    const sim::SimKnobs& knobs() const { return m_knobs; }
    sim::SimBus& bus() { return *m_bus; }
    // Adapter `index` on the bus and the board behind it. Brings the bus up to
    // the host's present first, so what a test reads is what has happened.
    // board(i).controller() is the board's AVR: what its boot loader wrote.
    sim::SimAdapter& adapter(int index = 0);
    sim::BoardModel& board(int index = 0);

  private:
    class HostClock;
    sim::SimKnobs m_knobs;
    std::unique_ptr<HostClock> m_clock;
    std::unique_ptr<sim::SimBus> m_bus;
};

// Knobs from --sim KNOB=VALUE,...; throws std::runtime_error with the error
// text (or the knob help for --sim help).
std::unique_ptr<Driver> makeSimDriver(const DriverOptions& options);

// The one list of drivers the programs offer: the link's own and the
// simulated board.
std::vector<DriverInfo> programDrivers();

}  // namespace vorn
