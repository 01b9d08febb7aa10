/*
 * Scripts the far end of a serial adapter in virtual time by filling a TableDriver entry-point
 * table with lambdas that capture nothing and reach the live driver through the static pointer
 * behind self(). The constructor sets that pointer and the destructor clears it, so every call
 * goes to the most recently constructed instance. A test queues bytes in rx with arrival times.
 * GetQueueStatus, Read and Purge see only bytes whose time has come on host(), and waitForData
 * moves the host clock forward. Writes, settings and purges are recorded for the test to check,
 * and the fail flags turn single calls into error statuses.
 */
#pragma once
// A driver for protocol tests whose far end is a script: the test says which
// bytes arrive at which virtual time and reads back what the PC wrote. It
// stands in for the driver library, below everything the programs use.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/drivers/driver.h"
#include "link/ftdi/table_driver.h"
#include "link/host.h"

namespace vorn::test {

class WireDriver : public TableDriver {
  public:
    // One scripted byte and the host time in microseconds from which the PC side can see it.
    struct Arrival {
        uint64_t atUs;
        uint8_t byte;
    };

    // self() is set first because the lambdas below capture nothing and can reach this object only
    // through it.
    WireDriver() {
        self() = this;
        m_ep = {};
        // The count is reported even when failList makes the status an error.
        m_ep.CreateDeviceInfoList = [](uint32_t* n) {
            *n = self()->devices;
            return self()->failList ? ftdi::FT_STATUS(ftdi::FT_IO_ERROR) : ftdi::FT_STATUS(ftdi::FT_OK);
        };
        // Fills as many nodes as the caller asks for. Each node is zeroed first, so a serial
        // shorter than the 16 copied bytes ends in zero.
        m_ep.GetDeviceInfoList = [](ftdiDeviceNode* list, uint32_t* n) -> ftdi::FT_STATUS {
            for (uint32_t i = 0; i < *n; ++i) {
                list[i] = {};
                list[i].deviceType = 5;
                list[i].id = 0x04036001;
                std::string s = self()->serialOf(i);
                memcpy(list[i].serialNumber, s.data(), std::min<size_t>(16, s.size()));
                strcpy(list[i].description, "Wire test adapter");
            }
            return ftdi::FT_OK;
        };
        // Refuses when the driver is already open, when it is not opened by serial number, or when
        // opensAllowed is used up. For example, with opensAllowed = 1 the first open succeeds and
        // every later one returns FT_DEVICE_NOT_OPENED. The handle given out is the driver itself,
        // which ok() checks.
        m_ep.OpenEx = [](void* arg, uint32_t flags, ftdi::FT_HANDLE* h) -> ftdi::FT_STATUS {
            auto* d = self();
            if (d->open || flags != ftdi::FT_OPEN_BY_SERIAL_NUMBER ||
                (d->opensAllowed >= 0 && d->opens >= d->opensAllowed))
                return ftdi::FT_DEVICE_NOT_OPENED;
            std::string want = static_cast<const char*>(arg);
            for (uint32_t i = 0; i < d->devices; ++i)
                if (d->serialOf(i) == want) {
                    d->open = true;
                    ++d->opens;
                    *h = d;
                    return ftdi::FT_OK;
                }
            return ftdi::FT_DEVICE_NOT_FOUND;
        };
        // Close checks only that the handle is the live driver, not that it is open.
        m_ep.Close = [](ftdi::FT_HANDLE h) -> ftdi::FT_STATUS {
            if (h != self()) return ftdi::FT_INVALID_HANDLE;
            self()->open = false;
            return ftdi::FT_OK;
        };
        m_ep.ResetDevice = [](ftdi::FT_HANDLE h) { return ok(h) && !self()->failReset ? ftdi::FT_STATUS(0) : ftdi::FT_STATUS(4); };
        // These setters store the value before they check the handle, so a test sees the setting
        // even when the call fails.
        m_ep.SetBaudRate = [](ftdi::FT_HANDLE h, uint32_t r) { self()->rate = r; return status(h); };
        m_ep.SetDataCharacteristics = [](ftdi::FT_HANDLE h, uint8_t w, uint8_t s, uint8_t p) {
            self()->frame = {w, s, p};
            return status(h);
        };
        m_ep.SetFlowControl = [](ftdi::FT_HANDLE h, uint16_t m, uint8_t, uint8_t) {
            self()->flow = m;
            return status(h);
        };
        // Reports only bytes whose arrival time is at or before the host's current time.
        m_ep.GetQueueStatus = [](ftdi::FT_HANDLE h, uint32_t* n) -> ftdi::FT_STATUS {
            if (!ok(h)) return ftdi::FT_INVALID_HANDLE;
            *n = self()->arrived();
            return ftdi::FT_OK;
        };
        // Never waits: it copies up to n bytes that have already arrived, possibly none, and
        // returns FT_OK for any valid handle.
        m_ep.Read = [](ftdi::FT_HANDLE h, void* buf, uint32_t n, uint32_t* got) -> ftdi::FT_STATUS {
            if (!ok(h)) return ftdi::FT_INVALID_HANDLE;
            uint32_t k = 0;
            auto* d = self();
            while (k < n && d->arrived() > 0) {
                static_cast<uint8_t*>(buf)[k++] = d->rx.front().byte;
                d->rx.pop_front();
            }
            *got = k;
            return ftdi::FT_OK;
        };
        // Each call is logged as one string together with its host time. failWrite makes every
        // write fail.
        m_ep.Write = [](ftdi::FT_HANDLE h, void* buf, uint32_t n, uint32_t* done) -> ftdi::FT_STATUS {
            if (!ok(h) || self()->failWrite) return ftdi::FT_IO_ERROR;
            self()->writes.emplace_back(static_cast<const char*>(buf), n);
            self()->writeTimesUs.push_back(host().nowUs());
            *done = n;
            return ftdi::FT_OK;
        };
        m_ep.GetDeviceInfo = [](ftdi::FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial, char* desc,
                                void*) -> ftdi::FT_STATUS {
            if (!ok(h)) return ftdi::FT_INVALID_HANDLE;
            *type = self()->deviceType;
            *id = self()->deviceId;
            // Always reports the first serial, whichever serial was opened.
            strcpy(serial, self()->serialOf(0).c_str());
            strcpy(desc, "Wire test adapter");
            return ftdi::FT_OK;
        };
        m_ep.GetModemStatus = [](ftdi::FT_HANDLE h, uint32_t* st) -> ftdi::FT_STATUS {
            if (!ok(h) || self()->failModem) return ftdi::FT_IO_ERROR;
            *st = self()->modem;
            return ftdi::FT_OK;
        };
        // Every mask is logged. When bit 0 is set, the bytes that have already arrived are
        // dropped, and bytes due later stay queued.
        m_ep.Purge = [](ftdi::FT_HANDLE h, uint32_t mask) -> ftdi::FT_STATUS {
            if (!ok(h)) return ftdi::FT_INVALID_HANDLE;
            self()->purges.push_back(mask);
            if (mask & 1) {
                auto* d = self();
                while (d->arrived() > 0) d->rx.pop_front();
            }
            return ftdi::FT_OK;
        };
    }
    ~WireDriver() override { self() = nullptr; }

    const char* name() const override { return "wire"; }
    const ftdi::EntryPoints& table() const override { return m_ep; }
    // Sleeps the host until the timeout ends, or until the next queued byte is due if that comes
    // earlier. For example, at 1000 µs with a 5 ms timeout and a byte due at 2000 µs, it sleeps to
    // 2000 µs.
    void waitForData(ftdi::FT_HANDLE, uint32_t timeoutMs) override {
        uint64_t now = host().nowUs(), until = now + uint64_t(timeoutMs) * 1000;
        if (!rx.empty() && rx.front().atUs < until) until = rx.front().atUs;
        host().sleepUntilUs(until);
        ++waits;
    }

    // Bytes `text` arrive one after another from `startUs`, `gapUs` apart.
    void arrive(const std::string& text, uint64_t startUs, uint64_t gapUs = 174) {
        // Example: arrive("ab", 0) queues 'a' at 0 µs and 'b' at 174 µs. arrived() stops at the
        // first byte still in the future, so arrivals must be queued in time order.
        for (unsigned char c : text) {
            rx.push_back({startUs, c});
            startUs += gapUs;
        }
    }
    // Joins every write in order, so a test can compare the whole output at once.
    std::string written() const {
        std::string all;
        for (auto& w : writes) all += w;
        return all;
    }

    uint32_t devices = 1;
    bool failList = false, failReset = false, open = false;
    int opens = 0, waits = 0;
    int opensAllowed = -1;  // opens that succeed in all (-1: any number)
    bool failModem = false, failWrite = false;
    uint32_t rate = 0, flow = 0xFFFF, modem = 0, deviceType = 5, deviceId = 0x04036001;
    std::vector<uint8_t> frame;
    std::deque<Arrival> rx;
    std::vector<std::string> writes;
    std::vector<uint64_t> writeTimesUs;  // when each write was made
    std::vector<uint32_t> purges;
    // Serial for each device index. An index past the end gets "WIRE" followed by the index.
    std::vector<std::string> serials;

private:
    // A function-local static: one pointer is shared by all instances and all the entry-point
    // lambdas.
    static WireDriver*& self() {
        static WireDriver* d = nullptr;
        return d;
    }
    static bool ok(ftdi::FT_HANDLE h) { return h && h == self() && self()->open; }
    static ftdi::FT_STATUS status(ftdi::FT_HANDLE h) { return ok(h) ? ftdi::FT_OK : ftdi::FT_INVALID_HANDLE; }
    std::string serialOf(uint32_t i) const {
        return i < serials.size() ? serials[i] : "WIRE" + std::to_string(i);
    }
    // Counts from the front of rx up to the first byte that is not yet due.
    uint32_t arrived() const {
        uint64_t now = host().nowUs();
        uint32_t n = 0;
        for (auto& a : rx) {
            if (a.atUs > now) break;
            ++n;
        }
        return n;
    }
    ftdi::EntryPoints m_ep;
};

}  // namespace vorn::test
