#pragma once
// Enumerations of the chip wrapper and the driver's device-list node.
// Plain enums with an int base so a value outside the list can still be passed
// (and is refused by the wrapper with its fixed message).

#include <cstdint>

namespace vorn {

enum fBaudRate : int {
    fBaud300, fBaud600, fBaud1200, fBaud2400, fBaud4800, fBaud9600, fBaud14400, fBaud19200,
    fBaud38400, fBaud57600, fBaud115200, fBaud230400, fBaud460800, fBaud921600
};
enum fWordLength : int { fBits8, fBits7 };
enum fStopBits : int { fStopBits1, fStopBits2 };
enum fParity : int { fParityNone, fParityOdd, fParityEven, fParityMark, fParitySpace };
enum fFlowControl : int { fFlowNone, fFlowRTSCTS, fFlowDTRDSR, fFlowXONXOFF };
enum fQueue : int { fSendQueue, fReceiveQueue, fAll };
enum fDevice : int {
    fDevice232BM, fDevice232AM, fDevice100AX, fDeviceUnknown, fDevice2232C, fDevice232R
};
enum fEvent : int { fEventRXChar, fEventModemStatus, fEventAny, fEventTimedOut, fEventError };

// Driver values of the enumerations; -1 for a value outside its enumeration.
int64_t baudRateValue(fBaudRate b);
int wordLengthValue(fWordLength w);
int stopBitsValue(fStopBits s);
int parityValue(fParity p);
int flowControlValue(fFlowControl f);
int queueMask(fQueue q);
fDevice deviceFromType(uint32_t driverType);
uint32_t eventMask(fEvent e);

// One node of the driver's device information list. Its layout is the
// driver's: 100 bytes with the 32-bit driver, 104 here where the handle field
// is a pointer; createDeviceInfoList allocates count x sizeof(ftdiDeviceNode).
struct ftdiDeviceNode {
    uint32_t flags;
    uint32_t deviceType;
    uint32_t id;  // vendor id in the high 16 bits, product id in the low 16 bits
    uint32_t locid;
    char serialNumber[16];
    char description[64];
    void* ftHandle;
};
using ftdiDeviceList = ftdiDeviceNode[8];
using pftdiDeviceList = ftdiDeviceNode*;

}  // namespace vorn
