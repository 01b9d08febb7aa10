/*
 * Builds a throwaway sysfs-like tree on disk for tests. TempDir makes a unique folder under the
 * system temp directory and deletes it, with everything in it, when destroyed. The add functions
 * write attribute files and symlinks under a chosen root: each USB device gets a folder
 * devices/…/usbBUS/BUS-PORT holding idVendor, idProduct, busnum and devnum, linked from
 * bus/usb/devices, and each tty gets class/tty/NAME whose device link points back into that tree.
 * latencyFile and eventCharFile follow that link, so they need an earlier addUsbTty for the same
 * name.
 */
#include "tests/drivers/fake_sysfs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vorn::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-drv-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX inside the buffer it is given, which is why tmpl's own
    // data is passed and then kept.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

namespace {

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // Parent folders are made first, so attributes can be written in any order.
    std::ofstream(file) << text << "\n";
}

std::string hex4(uint16_t v) {
    char b[8];
    // Lowercase and four digits wide: 0x0403 becomes "0403".
    snprintf(b, sizeof b, "%04x", v);
    return b;
}

fs::path usbDevice(const fs::path& sysRoot, int bus, int port) {
    return sysRoot / "devices" / "pci0000:00" / "0000:00:14.0" / ("usb" + std::to_string(bus)) /
           (std::to_string(bus) + "-" + std::to_string(port));
}

void fillUsbDevice(const fs::path& sysRoot, const fs::path& usb, uint16_t vid, uint16_t pid,
                   int bus, int devnum) {
    put(usb / "idVendor", hex4(vid));
    put(usb / "idProduct", hex4(pid));
    put(usb / "busnum", std::to_string(bus));
    put(usb / "devnum", std::to_string(devnum));
    fs::create_directories(sysRoot / "bus" / "usb" / "devices");
    std::error_code ec;
    // ec swallows the failure when the link already exists, so a second fill of the same bus and
    // port does not throw.
    fs::create_directory_symlink(usb, sysRoot / "bus" / "usb" / "devices" / usb.filename(), ec);
}

}  // namespace

void addUsbTty(const fs::path& sysRoot, const FakeUsbTty& t) {
    // Each adapter on a port of its own, numbered like its device number.
    fs::path usb = usbDevice(sysRoot, t.bus, t.devnum);
    fillUsbDevice(sysRoot, usb, t.vid, t.pid, t.bus, t.devnum);
    if (!t.serial.empty()) put(usb / "serial", t.serial);
    if (!t.product.empty()) put(usb / "product", t.product);
    fs::path iface = usb / (usb.filename().string() + ":1.0");
    fs::path device, classTarget;
    // rfind at position 0 is a prefix test.
    if (t.name.rfind("ttyUSB", 0) == 0) {
        device = iface / t.name;  // the usb-serial port
        if (t.latencyTimer) put(device / "latency_timer", "16");
        if (t.eventChar) put(device / "event_char", "");
    } else {
        device = iface;  // cdc-acm: the interface itself
    }
    classTarget = device / "tty" / t.name;
    fs::create_directories(classTarget);
    // Unlike the bus link, these links are not error-guarded: adding the same tty name twice
    // throws.
    fs::create_directory_symlink(device, classTarget / "device");
    fs::create_directories(sysRoot / "class" / "tty");
    fs::create_directory_symlink(classTarget, sysRoot / "class" / "tty" / t.name);
}

void addPlainTty(const fs::path& sysRoot, const std::string& name) {
    fs::path device = sysRoot / "devices" / "platform" / "serial8250";
    fs::path classTarget = device / "tty" / name;
    fs::create_directories(classTarget);
    fs::create_directory_symlink(device, classTarget / "device");
    fs::create_directories(sysRoot / "class" / "tty");
    fs::create_directory_symlink(classTarget, sysRoot / "class" / "tty" / name);
}

void addBareUsbDevice(const fs::path& sysRoot, uint16_t vid, uint16_t pid, int bus, int port) {
    // The port number also serves as the device number here.
    fillUsbDevice(sysRoot, usbDevice(sysRoot, bus, port), vid, pid, bus, port);
}

fs::path latencyFile(const fs::path& sysRoot, const std::string& name) {
    // canonical throws when NAME was never added, because the device link must exist to be
    // followed.
    return fs::canonical(sysRoot / "class" / "tty" / name / "device") / "latency_timer";
}

fs::path eventCharFile(const fs::path& sysRoot, const std::string& name) {
    return fs::canonical(sysRoot / "class" / "tty" / name / "device") / "event_char";
}

}  // namespace vorn::testing
