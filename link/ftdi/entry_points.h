#pragma once
// Our own declarations of the USB-serial driver library's entry points: the
// status values, and the table of function pointers a library exports. Only a
// library's own functions live in such a table (the vendor's, bound once when
// it is loaded; see TableDriver); the chip calls the Driver object it was
// made with (link/ftdi/driver.h).

#include <cstdint>

#include "link/ftdi/ftdi_types.h"

namespace vorn::ftdi {

using FT_STATUS = uint32_t;
using FT_HANDLE = void*;

// Driver status values (0 is success), as the driver library numbers them.
enum Status : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

// Flags of OpenEx.
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

// Event bits of GetStatus and SetEventNotification.
constexpr uint32_t FT_EVENT_RXCHAR = 1;
constexpr uint32_t FT_EVENT_MODEM_STATUS = 2;

struct EntryPoints {
    FT_STATUS (*CreateDeviceInfoList)(uint32_t* count);
    FT_STATUS (*GetDeviceInfoList)(ftdiDeviceNode* list, uint32_t* count);
    FT_STATUS (*OpenEx)(void* arg, uint32_t flags, FT_HANDLE* handle);
    FT_STATUS (*Close)(FT_HANDLE h);
    FT_STATUS (*ResetDevice)(FT_HANDLE h);
    FT_STATUS (*CyclePort)(FT_HANDLE h);
    FT_STATUS (*SetLatencyTimer)(FT_HANDLE h, uint8_t ms);
    FT_STATUS (*SetBaudRate)(FT_HANDLE h, uint32_t rate);
    FT_STATUS (*SetDataCharacteristics)(FT_HANDLE h, uint8_t wordLength, uint8_t stopBits,
                                        uint8_t parity);
    FT_STATUS (*SetFlowControl)(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff);
    FT_STATUS (*SetTimeouts)(FT_HANDLE h, uint32_t readMs, uint32_t writeMs);
    FT_STATUS (*GetDeviceInfo)(FT_HANDLE h, uint32_t* type, uint32_t* id, char* serial,
                               char* description, void* reserved);
    FT_STATUS (*Read)(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* got);
    FT_STATUS (*Write)(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* written);
    FT_STATUS (*GetQueueStatus)(FT_HANDLE h, uint32_t* rxCount);
    FT_STATUS (*GetStatus)(FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                           uint32_t* events);
    FT_STATUS (*Purge)(FT_HANDLE h, uint32_t mask);
    FT_STATUS (*SetEventNotification)(FT_HANDLE h, uint32_t mask, void* event);
    FT_STATUS (*GetModemStatus)(FT_HANDLE h, uint32_t* status);
    FT_STATUS (*SetDtr)(FT_HANDLE h);
    FT_STATUS (*ClrDtr)(FT_HANDLE h);
    FT_STATUS (*SetRts)(FT_HANDLE h);
    FT_STATUS (*ClrRts)(FT_HANDLE h);
};

}  // namespace vorn::ftdi
