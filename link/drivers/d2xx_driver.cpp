/*
 * Loads the vendor's D2XX shared library with dlopen when the driver is built, and looks up each
 * FT_ entry point into an EntryPoints table that table() hands out. The constructor throws
 * std::runtime_error if the library cannot be loaded or lacks any one of the bound names, so a
 * driver that exists always has a full table. Failed statuses reach answered(), and note() turns
 * them into a readable text plus a "device gone" flag. Both are kept under one mutex, so
 * lastErrorText() and lastErrorWasDeviceGone() read a matching pair.
 */
#include "link/drivers/d2xx_driver.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/ftdi/table_driver.h"

namespace vorn {

using namespace ftdi;

namespace {

// Gives the symbolic name of the ten statuses this driver spells out; any other value gets the
// generic phrase, and note() still appends the number, so no failure is reported without its code.
const char* statusName(FT_STATUS s) {
    switch (s) {
        case FT_OK:
            return "FT_OK";
        case FT_INVALID_HANDLE:
            return "FT_INVALID_HANDLE";
        case FT_DEVICE_NOT_FOUND:
            return "FT_DEVICE_NOT_FOUND";
        case FT_DEVICE_NOT_OPENED:
            return "FT_DEVICE_NOT_OPENED";
        case FT_IO_ERROR:
            return "FT_IO_ERROR";
        case FT_INSUFFICIENT_RESOURCES:
            return "FT_INSUFFICIENT_RESOURCES";
        case FT_INVALID_PARAMETER:
            return "FT_INVALID_PARAMETER";
        case FT_INVALID_BAUD_RATE:
            return "FT_INVALID_BAUD_RATE";
        case FT_NOT_SUPPORTED:
            return "FT_NOT_SUPPORTED";
        case FT_OTHER_ERROR:
            return "FT_OTHER_ERROR";
        default:
            return "an unknown status";
    }
}

// The library's own table, bound once; every call passes through
// answered(), which keeps the reason for a failure on the driver.
class D2xxDriver final : public TableDriver {
  public:
    explicit D2xxDriver(const DriverOptions& o);
    // The library stays loaded: it may run threads of its own, and a second
    // load of the same library gets the same copy anyway.
    ~D2xxDriver() override = default;

    const char* name() const override { return "d2xx"; }
    const EntryPoints& table() const override { return m_raw; }
    // Locked because note() may write the text from another calling thread while it is being read.
    std::string lastErrorText() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastError;
    }
    bool lastErrorWasDeviceGone() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastGone;
    }
    // Names the library path actually tried, so the user can tell the default from a
    // --d2xx-library choice.
    std::string searchDescription() const override {
        return "looked for FTDI devices (USB vendor 0403) through the vendor's D2XX library " +
               m_library +
               "; if an adapter is plugged in, the kernel module ftdi_sio may hold it (sudo rmmod "
               "ftdi_sio, "
               "or use --driver tty), or your user may lack access to its USB device (a udev rule)";
    }

  protected:
    // Keeps the reason for a failed call where the program can ask for it.
    FT_STATUS answered(const char* entry, FT_STATUS s) override {
        // A success leaves the previous failure text and flag in place; only a new failure
        // replaces them.
        if (s != FT_OK) note(entry, s);
        return s;
    }

  private:
    void note(const char* entry, FT_STATUS s) {
        std::string text =
            std::string(entry) + " answered " + statusName(s) + " (" + std::to_string(s) + ")";
        // The listing calls and the open have no open handle to lose. Only on the remaining calls
        // does FT_IO_ERROR or FT_DEVICE_NOT_FOUND mean the adapter vanished: FT_Read answering
        // FT_IO_ERROR sets gone, while FT_OpenEx answering FT_DEVICE_NOT_FOUND gets the open
        // advice and gone stays false.
        bool onOpenDevice = std::string(entry) != "FT_OpenEx" &&
                            std::string(entry) != "FT_CreateDeviceInfoList" &&
                            std::string(entry) != "FT_GetDeviceInfoList";
        if (std::string(entry) == "FT_OpenEx")
            text +=
                ": the device is absent, open in another program, or held by the kernel module "
                "ftdi_sio "
                "(sudo rmmod ftdi_sio, or use --driver tty)";
        bool gone = onOpenDevice && (s == FT_IO_ERROR || s == FT_DEVICE_NOT_FOUND);
        if (gone) text += ": the device is gone (unplugged?)";
        // The text is built before locking; the text and the flag are then stored in one locked
        // step, so a reader never pairs one failure's text with another's flag.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastError = text;
        m_lastGone = gone;
    }

    void* symbol(const char* name);

    std::string m_library;
    void* m_lib = nullptr;
    EntryPoints m_raw{};  // the library's own functions
    mutable std::mutex m_mutex;
    std::string m_lastError;
    bool m_lastGone = false;
};

// dlerror() is called first to clear any earlier error state. A null address throws, so the
// constructor stops at the first missing name.
void* D2xxDriver::symbol(const char* name) {
    dlerror();
    void* f = dlsym(m_lib, name);
    if (!f)
        throw std::runtime_error(
            "the D2XX driver library \"" + m_library + "\" has no entry point " + name +
            "; give the path of the vendor's complete library with --d2xx-library PATH");
    return f;
}

// An empty option falls back to defaultD2xxLibrary.
D2xxDriver::D2xxDriver(const DriverOptions& o)
    : m_library(o.d2xxLibrary.empty() ? defaultD2xxLibrary : o.d2xxLibrary) {
    // RTLD_NOW resolves the library's own dependencies at load, so a broken install fails here
    // rather than at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    m_lib = dlopen(m_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) {
        // dlerror() may return null, hence the fallback wording.
        const char* why = dlerror();
        throw std::runtime_error(
            "cannot load the D2XX driver library \"" + m_library + "\" (" +
            (why ? why : "not found") +
            "); install the vendor's library or give its path with --d2xx-library PATH, "
            "or use --driver tty");
    }

// Stringizes the field name behind the FT_ prefix: VORN_D2XX_BIND(OpenEx) looks up "FT_OpenEx" and
// casts it to the type of m_raw.OpenEx. Each EntryPoints field name must therefore match the
// library's name without its prefix.
#define VORN_D2XX_BIND(field) \
    m_raw.field = reinterpret_cast<decltype(m_raw.field)>(symbol("FT_" #field));
    VORN_D2XX_BIND(CreateDeviceInfoList)
    VORN_D2XX_BIND(GetDeviceInfoList)
    VORN_D2XX_BIND(OpenEx)
    VORN_D2XX_BIND(Close)
    VORN_D2XX_BIND(ResetDevice)
    VORN_D2XX_BIND(CyclePort)
    VORN_D2XX_BIND(SetLatencyTimer)
    VORN_D2XX_BIND(SetBaudRate)
    VORN_D2XX_BIND(SetDataCharacteristics)
    VORN_D2XX_BIND(SetFlowControl)
    VORN_D2XX_BIND(SetTimeouts)
    VORN_D2XX_BIND(GetDeviceInfo)
    VORN_D2XX_BIND(Read)
    VORN_D2XX_BIND(Write)
    VORN_D2XX_BIND(GetQueueStatus)
    VORN_D2XX_BIND(GetStatus)
    VORN_D2XX_BIND(Purge)
    VORN_D2XX_BIND(SetEventNotification)
    VORN_D2XX_BIND(GetModemStatus)
    VORN_D2XX_BIND(SetDtr)
    VORN_D2XX_BIND(ClrDtr)
    VORN_D2XX_BIND(SetRts)
    VORN_D2XX_BIND(ClrRts)
#undef VORN_D2XX_BIND
}

}  // namespace

// Any exception from loading or binding propagates to the caller; no half-built driver is
// returned.
std::unique_ptr<Driver> makeD2xxDriver(const DriverOptions& options) {
    return std::make_unique<D2xxDriver>(options);
}

}  // namespace vorn
