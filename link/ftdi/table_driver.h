#pragma once
// A driver over a library's own table of entry points (the vendor's, bound
// once when the library is loaded): each entry point calls the table's
// function and hands its status to answered(), where a driver keeps the
// reason for a failure on itself. The library keeps its own state behind
// the handles it gives out, so one table serves every chip of the driver.

#include "link/ftdi/driver.h"
#include "link/ftdi/entry_points.h"

namespace vorn {

class TableDriver : public Driver {
  public:
    // The library's functions; an entry point the table lacks answers
    // FT_NOT_SUPPORTED instead of calling nowhere.
    virtual const ftdi::EntryPoints& table() const = 0;

    ftdi::FT_STATUS CreateDeviceInfoList(uint32_t* count) override {
        return call("FT_CreateDeviceInfoList", table().CreateDeviceInfoList, count);
    }
    ftdi::FT_STATUS GetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) override {
        return call("FT_GetDeviceInfoList", table().GetDeviceInfoList, list, count);
    }
    ftdi::FT_STATUS OpenEx(void* arg, uint32_t flags, ftdi::FT_HANDLE* handle) override {
        return call("FT_OpenEx", table().OpenEx, arg, flags, handle);
    }
    ftdi::FT_STATUS Close(ftdi::FT_HANDLE h) override { return call("FT_Close", table().Close, h); }
    ftdi::FT_STATUS ResetDevice(ftdi::FT_HANDLE h) override {
        return call("FT_ResetDevice", table().ResetDevice, h);
    }
    ftdi::FT_STATUS CyclePort(ftdi::FT_HANDLE h) override {
        return call("FT_CyclePort", table().CyclePort, h);
    }
    ftdi::FT_STATUS SetLatencyTimer(ftdi::FT_HANDLE h, uint8_t ms) override {
        return call("FT_SetLatencyTimer", table().SetLatencyTimer, h, ms);
    }
    ftdi::FT_STATUS SetBaudRate(ftdi::FT_HANDLE h, uint32_t rate) override {
        return call("FT_SetBaudRate", table().SetBaudRate, h, rate);
    }
    ftdi::FT_STATUS SetDataCharacteristics(ftdi::FT_HANDLE h, uint8_t wordLength, uint8_t stopBits,
                                           uint8_t parity) override {
        return call("FT_SetDataCharacteristics", table().SetDataCharacteristics, h, wordLength,
                    stopBits, parity);
    }
    ftdi::FT_STATUS SetFlowControl(ftdi::FT_HANDLE h, uint16_t mode, uint8_t xon,
                                   uint8_t xoff) override {
        return call("FT_SetFlowControl", table().SetFlowControl, h, mode, xon, xoff);
    }
    ftdi::FT_STATUS SetTimeouts(ftdi::FT_HANDLE h, uint32_t readMs, uint32_t writeMs) override {
        return call("FT_SetTimeouts", table().SetTimeouts, h, readMs, writeMs);
    }
    ftdi::FT_STATUS GetDeviceInfo(ftdi::FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                                  char* description, void* reserved) override {
        return call("FT_GetDeviceInfo", table().GetDeviceInfo, h, type, id, serial, description,
                    reserved);
    }
    ftdi::FT_STATUS Read(ftdi::FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got) override {
        return call("FT_Read", table().Read, h, buffer, count, got);
    }
    ftdi::FT_STATUS Write(ftdi::FT_HANDLE h, void* buffer, uint32_t count,
                          uint32_t* written) override {
        return call("FT_Write", table().Write, h, buffer, count, written);
    }
    ftdi::FT_STATUS GetQueueStatus(ftdi::FT_HANDLE h, uint32_t* rxCount) override {
        return call("FT_GetQueueStatus", table().GetQueueStatus, h, rxCount);
    }
    ftdi::FT_STATUS GetStatus(ftdi::FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                              uint32_t* events) override {
        return call("FT_GetStatus", table().GetStatus, h, rxCount, txCount, events);
    }
    ftdi::FT_STATUS Purge(ftdi::FT_HANDLE h, uint32_t mask) override {
        return call("FT_Purge", table().Purge, h, mask);
    }
    ftdi::FT_STATUS SetEventNotification(ftdi::FT_HANDLE h, uint32_t mask, void* event) override {
        return call("FT_SetEventNotification", table().SetEventNotification, h, mask, event);
    }
    ftdi::FT_STATUS GetModemStatus(ftdi::FT_HANDLE h, uint32_t* status) override {
        return call("FT_GetModemStatus", table().GetModemStatus, h, status);
    }
    ftdi::FT_STATUS SetDtr(ftdi::FT_HANDLE h) override {
        return call("FT_SetDtr", table().SetDtr, h);
    }
    ftdi::FT_STATUS ClrDtr(ftdi::FT_HANDLE h) override {
        return call("FT_ClrDtr", table().ClrDtr, h);
    }
    ftdi::FT_STATUS SetRts(ftdi::FT_HANDLE h) override {
        return call("FT_SetRts", table().SetRts, h);
    }
    ftdi::FT_STATUS ClrRts(ftdi::FT_HANDLE h) override {
        return call("FT_ClrRts", table().ClrRts, h);
    }

  protected:
    // Every entry point's status passes here with the entry point's C name.
    virtual ftdi::FT_STATUS answered(const char* entry, ftdi::FT_STATUS status) {
        (void)entry;
        return status;
    }

  private:
    template <typename F, typename... A>
    ftdi::FT_STATUS call(const char* entry, F* f, A... a) {
        return answered(entry, f ? f(a...) : ftdi::FT_STATUS(ftdi::FT_NOT_SUPPORTED));
    }
};

}  // namespace vorn
