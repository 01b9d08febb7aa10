#pragma once
// tftdichip: one USB-serial device opened through the driver's entry points.
// Driver status 0 becomes true; misuse raises ChipError with a fixed message
// ("tftdichip.closeDevice: Not open").

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "link/ftdi/entry_points.h"
#include "link/ftdi/ftdi_types.h"

namespace vorn {

class Driver;
class tftdichip;
class tftdithread;
class WireTrace;

// The general error the wrapper raises on misuse.
class ChipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using tftdievent_onReceiveData = std::function<void(tftdichip* ftdichip, int32_t datalength)>;
using tftdievent_onSendQueueEmpty = std::function<void(tftdichip* ftdichip)>;
using tftdievent_onError = std::function<void(tftdichip* ftdichip)>;

using EventHandle = uintptr_t;

class tftdichip {
public:
    // Talks through `driver` and no other (not owned; the link owns it). One
    // driver may serve several chips at once.
    explicit tftdichip(Driver* driver);
    virtual ~tftdichip();  // Destroy: stops comm events; does not close the device
    tftdichip(const tftdichip&) = delete;
    tftdichip& operator=(const tftdichip&) = delete;

    bool isPresentByDescription(const std::string& deviceDescription);
    bool openDeviceByDescription(const std::string& deviceDescription);
    bool isPresentBySerial(const std::string& deviceSerial);
    bool openDeviceBySerial(const std::string& deviceSerial);
    void closeDevice();
    bool resetDevice();
    bool cycleDevice();
    bool setLatencyTimer(uint8_t millisecs);
    bool setBaudRate(fBaudRate baudrate);
    bool setBaudRateEx(uint32_t baudrate);
    bool setDataCharacteristics(fWordLength wordLength, fStopBits stopBits, fParity parity);
    bool setFlowControl(fFlowControl flowcontrol, uint8_t xonChar, uint8_t xoffChar);
    bool setTimeouts(uint32_t readTimeout, uint32_t writeTimeout);
    bool getDeviceInfo(fDevice& device, uint16_t& pid, uint16_t& vid, std::string& serialnumber,
                       std::string& description);
    bool createDeviceInfoList(uint32_t& devicecount, pftdiDeviceList& devicelist);
    static void destroyDeviceInfoList(pftdiDeviceList& devicelist);
    bool read(void* buffer, int32_t bytesToRead, int32_t& bytesRead);
    bool write(const void* buffer, int32_t bytesToWrite, int32_t& bytesWritten);
    bool getReceiveQueueStatus(int32_t& bytesWaiting);
    bool getSendQueueStatus(int32_t& bytesWaiting);
    bool purgeQueue(fQueue queue);
    bool createEventObject(fEvent event, EventHandle& eventHandle);
    fEvent waitForEventObject(EventHandle& eventhandle, uint32_t timeout);
    void closeEventObject(EventHandle& eventhandle);
    bool setupCommEvents(tftdievent_onReceiveData onReceiveData,
                         tftdievent_onSendQueueEmpty onSendQueueEmpty, tftdievent_onError onError);
    bool stopCommEvents();
    bool startCommEvents();
    bool getCTS();
    bool getDSR();
    bool getRI();
    bool getDCD();
    bool setDTR();
    bool clearDTR();
    bool setRTS();
    bool clearRTS();

    // Our additions: an efficient wait for received data (no spinning), and the
    // driver behind this chip for its error texts.
    void waitForData(uint32_t timeoutMs);
    Driver* driver() const { return m_driver; }
    // The trace this chip's bytes go to (not owned); nullptr: the program's.
    void setWireTrace(WireTrace* trace) { m_trace = trace; }

    // Fields, in the order the wrapper has always had them.
    ftdi::FT_HANDLE fhandle = nullptr;
    bool fconnected = false;
    tftdievent_onReceiveData e_onReceiveData;
    tftdievent_onSendQueueEmpty e_onSendQueueEmpty;
    tftdievent_onError e_onError;
    std::unique_ptr<tftdithread> thread;
    std::atomic<bool> dataHasBeenSent{false};

private:
    bool isPresent(const std::string& text, uint32_t flag);
    bool open(const std::string& text, uint32_t flag, const char* who);
    bool modemBit(uint32_t mask, const char* who);
    Driver& drv() const;
    WireTrace& trace() const;

    Driver* m_driver;
    WireTrace* m_trace = nullptr;
};

}  // namespace vorn
