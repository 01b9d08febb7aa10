/*
 * Translates the wrapper's enumerations into the numbers the driver takes, and the driver's device
 * type back, answering -1 or fDeviceUnknown for anything outside the lists.
 */
#include "link/ftdi/ftdi_types.h"

namespace vorn {

int64_t baudRateValue(fBaudRate b) {
    static const int64_t rates[] = {300,   600,   1200,   2400,   4800,   9600,   14400,
                                    19200, 38400, 57600, 115200, 230400, 460800, 921600};
    // Indexed by enumerator position: fBaud9600 is 5, giving 9600; a value cast from outside 0..13
    // gives -1.
    if (b < 0 || b >= int(sizeof rates / sizeof rates[0])) return -1;
    return rates[b];
}

int wordLengthValue(fWordLength w) {
    switch (w) {
        case fBits8: return 8;
        case fBits7: return 7;
    }
    return -1;
}

int stopBitsValue(fStopBits s) {
    switch (s) {
        case fStopBits1: return 0;
        case fStopBits2: return 2;
    }
    return -1;
}

int parityValue(fParity p) { return (p >= fParityNone && p <= fParitySpace) ? int(p) : -1; }

int flowControlValue(fFlowControl f) {
    switch (f) {
        case fFlowNone: return 0x0000;
        case fFlowRTSCTS: return 0x0100;
        case fFlowDTRDSR: return 0x0200;
        case fFlowXONXOFF: return 0x0400;
    }
    return -1;
}

int queueMask(fQueue q) {
    switch (q) {
        case fSendQueue: return 2;
        case fReceiveQueue: return 1;
        case fAll: return 3;
    }
    return -1;
}

// Type 3 and every type above 5 fall to fDeviceUnknown.
fDevice deviceFromType(uint32_t t) {
    switch (t) {
        case 0: return fDevice232BM;
        case 1: return fDevice232AM;
        case 2: return fDevice100AX;
        case 4: return fDevice2232C;
        case 5: return fDevice232R;
        default: return fDeviceUnknown;
    }
}

uint32_t eventMask(fEvent e) {
    switch (e) {
        case fEventRXChar: return 1;
        case fEventModemStatus: return 2;
        // fEventAny, and any other value, asks for both bits 1 and 2.
        default: return 3;
    }
}

}  // namespace vorn
