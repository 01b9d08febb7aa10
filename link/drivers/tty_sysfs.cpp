#include "link/drivers/tty_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vorn::tty {

namespace fs = std::filesystem;

namespace {

// One line of a sysfs attribute without its line end; empty when absent.
std::string attr(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    std::string s;
    if (!in || !std::getline(in, s)) return {};
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

uint32_t hexAttr(const fs::path& dir, const char* name) {
    std::string s = attr(dir, name);
    return s.empty() ? 0 : uint32_t(strtoul(s.c_str(), nullptr, 16));
}

uint32_t decAttr(const fs::path& dir, const char* name) {
    std::string s = attr(dir, name);
    return s.empty() ? 0 : uint32_t(strtoul(s.c_str(), nullptr, 10));
}

bool isUnder(const fs::path& p, const fs::path& root) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

// The USB device (the folder with idVendor) above a tty's device link.
// Walks up from the resolved link, never leaving the sysfs root.
fs::path usbDeviceOf(const fs::path& ttyEntry, const fs::path& sysRoot) {
    std::error_code ec;
    fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return {};
    fs::path dev = fs::canonical(ttyEntry / "device", ec);
    if (ec) return {};
    for (fs::path p = dev; isUnder(p, root) && p != root; p = p.parent_path()) {
        if (fs::exists(p / "idVendor", ec)) return p;
        if (p == p.parent_path()) break;
    }
    return {};
}

// Orders ttyACM before ttyUSB and 2 before 10.
bool byKernelName(const TtyDevice& a, const TtyDevice& b) {
    auto split = [](const std::string& n) {
        size_t i = n.find_first_of("0123456789");
        std::string prefix = n.substr(0, i);
        unsigned long num = i == std::string::npos ? 0 : strtoul(n.c_str() + i, nullptr, 10);
        return std::make_pair(prefix, num);
    };
    return split(a.name) < split(b.name);
}

bool isSerialName(const std::string& n) {
    return (n.rfind("ttyUSB", 0) == 0 || n.rfind("ttyACM", 0) == 0) && n.size() > 6;
}

// Fills the USB part of `d` from the sysfs entry of kernel name `name`.
// Answers the vendor id found (0 when the tty has no USB device).
uint16_t fillFromSysfs(const fs::path& sysRoot, const std::string& name, TtyDevice& d) {
    fs::path entry = sysRoot / "class" / "tty" / name;
    fs::path usb = usbDeviceOf(entry, sysRoot);
    if (usb.empty()) return 0;
    uint16_t vid = uint16_t(hexAttr(usb, "idVendor"));
    uint16_t pid = uint16_t(hexAttr(usb, "idProduct"));
    d.name = name;
    d.id = uint32_t(vid) << 16 | pid;
    d.type = vid == ftdiVendorId ? deviceTypeFromProduct(pid) : 3;
    d.locid = decAttr(usb, "busnum") << 16 | (decAttr(usb, "devnum") & 0xFFFF);
    std::error_code ec;
    fs::path lat = fs::canonical(entry / "device", ec) / "latency_timer";
    if (!ec && fs::exists(lat, ec)) d.latencyAttr = lat.string();
    fs::path event = lat.parent_path() / "event_char";
    if (!ec && fs::exists(event, ec)) d.eventCharAttr = event.string();
    d.serial = attr(usb, "serial");
    d.description = attr(usb, "product");
    return vid;
}

}  // namespace

uint32_t deviceTypeFromProduct(uint16_t productId) {
    switch (productId) {
        case 0x6001:
            return 5;
        case 0x6010:
            return 4;
        case 0x6014:
            return 8;
        case 0x6015:
            return 9;
        default:
            return 3;
    }
}

std::vector<TtyDevice> listFtdiAdapters(const std::string& sysRoot, const std::string& devDir) {
    std::vector<TtyDevice> out;
    std::error_code ec;
    fs::path classDir = fs::path(sysRoot) / "class" / "tty";
    for (const auto& e : fs::directory_iterator(classDir, ec)) {
        std::string name = e.path().filename().string();
        if (!isSerialName(name)) continue;
        TtyDevice d;
        if (fillFromSysfs(sysRoot, name, d) != ftdiVendorId) continue;
        d.path = (fs::path(devDir) / name).string();
        // Adapters without a programmed serial text would all answer to "":
        // their kernel name tells them apart.
        if (d.serial.empty()) d.serial = name;
        if (d.description.empty()) d.description = "FTDI adapter on " + name;
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end(), byKernelName);
    return out;
}

bool parseNamedDevice(const std::string& named, const std::string& sysRoot, TtyDevice& out,
                      std::string& error) {
    TtyDevice d;
    size_t eq = named.find('=');
    d.path = named.substr(0, eq);
    if (d.path.empty()) {
        error =
            "--tty-device \"" + named + "\" names no device path; use PATH[=SERIAL[:DESCRIPTION]]";
        return false;
    }
    d.serial = fs::path(d.path).filename().string();
    d.description = "Serial device " + d.path;
    if (eq != std::string::npos) {
        std::string rest = named.substr(eq + 1);
        size_t colon = rest.find(':');
        std::string serial = rest.substr(0, colon);
        if (!serial.empty()) d.serial = serial;
        if (colon != std::string::npos && colon + 1 < rest.size())
            d.description = rest.substr(colon + 1);
    }
    // A named path that is (or links to) an adapter sysfs knows keeps its USB
    // identity; the texts stay the ones given.
    std::error_code ec;
    fs::path real = fs::canonical(d.path, ec);
    if (!ec) {
        TtyDevice usb;
        std::string kernelName = real.filename().string();
        if (isSerialName(kernelName) && fillFromSysfs(sysRoot, kernelName, usb) != 0) {
            d.name = usb.name;
            d.id = usb.id;
            d.type = usb.type;
            d.locid = usb.locid;
            d.latencyAttr = usb.latencyAttr;
            d.eventCharAttr = usb.eventCharAttr;
        }
    }
    out = std::move(d);
    return true;
}

int readLatencyMs(const std::string& attrPath) {
    if (attrPath.empty()) return -1;
    std::ifstream in(attrPath);
    int ms = -1;
    if (!(in >> ms) || ms < 0) return -1;
    return ms;
}

int writeLatencyMs(const std::string& attrPath, int ms) {
    // A plain write(2): the attribute's store answers its error there, which
    // a buffered stream would hide until it is closed.
    int fd = ::open(attrPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::string value = std::to_string(ms) + "\n";
    int err = 0;
    if (::write(fd, value.data(), value.size()) != ssize_t(value.size())) err = errno ? errno : EIO;
    ::close(fd);
    return err;
}

int writeEventChar(const std::string& attrPath, int value) {
    return writeLatencyMs(attrPath, value);  // the same plain number written the same way
}

std::string diagnoseEmptyList(const std::string& sysRoot) {
    std::error_code ec;
    fs::path root(sysRoot);
    if (!fs::is_directory(root / "class" / "tty", ec))
        return sysRoot + "/class/tty does not exist: sysfs is not mounted there";

    // Serial adapters that are there but are not FTDI's.
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(root / "class" / "tty", ec)) {
        std::string name = e.path().filename().string();
        if (!isSerialName(name)) continue;
        TtyDevice d;
        uint16_t vid = fillFromSysfs(root, name, d);
        if (vid != ftdiVendorId) {
            std::ostringstream s;
            s << name << " (vendor " << std::hex;
            s.width(4);
            s.fill('0');
            s << vid << ")";
            others.push_back(s.str());
        }
    }

    // An FTDI chip on the bus that has no serial device: nobody bound it.
    bool ftdiOnBus = false;
    for (const auto& e : fs::directory_iterator(root / "bus" / "usb" / "devices", ec))
        if (hexAttr(e.path(), "idVendor") == ftdiVendorId) ftdiOnBus = true;
    bool moduleLoaded = fs::exists(root / "module" / "ftdi_sio", ec);

    std::string why;
    if (ftdiOnBus && !moduleLoaded)
        why =
            "an FTDI adapter is on the USB bus but has no serial device: the kernel module "
            "ftdi_sio "
            "is not loaded (sudo modprobe ftdi_sio)";
    else if (ftdiOnBus)
        why =
            "an FTDI adapter is on the USB bus but has no serial device: it may be held by another "
            "driver (the vendor's D2XX library unbinds ftdi_sio; replug the adapter)";
    else if (!moduleLoaded)
        why =
            "no FTDI adapter is plugged in, and the kernel module ftdi_sio is not loaded (it loads "
            "by itself when an adapter is plugged in)";
    else
        why = "no FTDI adapter is plugged in";
    if (!others.empty()) {
        why += "; serial adapters of other vendors found:";
        for (const auto& o : others) why += " " + o;
    }
    return why;
}

}  // namespace vorn::tty
