#pragma once
// The simulated board, in this process: adapters on a simulated bus, each with
// a board model behind it, on the link's entry-point table. Tests reach the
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
    const ftdi::EntryPoints& entryPoints() const override;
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

    // The instance the entry points serve (the one made last and not yet gone).
    static SimDriver* current();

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
