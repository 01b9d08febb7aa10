#pragma once
// A temporary folder, and a small sysfs tree in it laid out as the kernel lays
// out USB serial adapters, for the tty driver's listing.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

struct FakeUsbTty {
    std::string name;  // ttyUSB3, ttyACM0
    uint16_t vid = 0x0403;
    uint16_t pid = 0x6001;
    std::string serial;  // no serial attribute when empty
    std::string product = "Vorn USB Extension";
    int bus = 1;
    int devnum = 4;            // also its port: distinct per adapter
    bool latencyTimer = true;  // ttyUSB only: the usb-serial port's attribute
    bool eventChar = true;     // ttyUSB only: its event_char attribute (write-only)
};

// Adds <sysRoot>/class/tty/NAME with its device link into a USB device
// folder under <sysRoot>/devices, and the bus entry <sysRoot>/bus/usb/devices.
void addUsbTty(const std::filesystem::path& sysRoot, const FakeUsbTty& t);
// A serial port that is not on USB (ttyS0): a class entry whose device is a
// platform device.
void addPlainTty(const std::filesystem::path& sysRoot, const std::string& name);
// A USB device with no tty (an adapter no kernel driver took).
void addBareUsbDevice(const std::filesystem::path& sysRoot, uint16_t vid, uint16_t pid, int bus,
                      int port);
// The path of the fake latency_timer attribute of a ttyUSB.
std::filesystem::path latencyFile(const std::filesystem::path& sysRoot, const std::string& name);
// The path of the fake event_char attribute of a ttyUSB: empty until written.
std::filesystem::path eventCharFile(const std::filesystem::path& sysRoot, const std::string& name);

}  // namespace vorn::testing
