/*
 * Wraps one Driver as a chip object: open by serial or description, line settings, reads and
 * writes, modem lines, event objects and a comm-event thread. Opening stores the driver's handle
 * in fhandle, and every later call passes that handle. Most calls answer true when the driver
 * returns FT_OK. An enum value without a mapping, a call on the wrong open state, or a failed
 * modem read throws ChipError. Starting comm events registers the chip so that main-thread
 * delivery can find it; stopping and closing remove it before the handle goes.
 */
#include "link/ftdi/ftdi_chip.h"

#include <cstdlib>
#include <cstring>

#include "link/ftdi/driver.h"
#include "link/host.h"
#include "link/wire_trace.h"
#include "link/ftdi/chip_registry.h"
#include "link/ftdi/comm_notifier.h"
#include "link/ftdi/comm_event.h"
#include "link/ftdi/ftdi_thread.h"

namespace vorn {

using namespace ftdi;

namespace {
// Message reads "tftdichip.<method>: <text>", e.g. "tftdichip.closeDevice: Not open".
[[noreturn]] void raise(const char* method, const char* text) {
    throw ChipError(std::string("tftdichip.") + method + ": " + text);
}

// Zero-ended 8-bit text from a fixed field that may lack its zero.
std::string fixedText(const char* p, size_t max) { return std::string(p, strnlen(p, max)); }
}  // namespace


// The driver may be null; drv() then throws, and waitForData falls back to the host.
tftdichip::tftdichip(Driver* driver) : m_driver(driver) {}

// Only the comm-event thread is stopped and unregistered here; the handle is closed by closeDevice
// alone.
tftdichip::~tftdichip() { stopCommEvents(); }

// A trace set on this chip wins; otherwise the program-wide one is used.
WireTrace& tftdichip::trace() const {
    return m_trace ? *m_trace : programWireTrace();
}

// Every driver call goes through here, so a chip with no driver throws ChipError instead of
// dereferencing null.
Driver& tftdichip::drv() const {
    if (!m_driver) throw ChipError("tftdichip: no driver is bound");
    return *m_driver;
}

// Opens and closes at once on a local handle, leaving fhandle and fconnected as they were.
bool tftdichip::isPresent(const std::string& text, uint32_t flag) {
    FT_HANDLE h = nullptr;
    std::string arg = text;  // the driver takes a writable zero-ended text
    if (drv().OpenEx(arg.data(), flag, &h) != FT_OK) return false;
    drv().Close(h);
    return true;
}

// A failed OpenEx answers false and leaves the chip closed; only success stores the handle and
// marks it open.
bool tftdichip::open(const std::string& text, uint32_t flag, const char* who) {
    if (fconnected) raise(who, "Already open");
    std::string arg = text;
    FT_HANDLE h = nullptr;
    if (drv().OpenEx(arg.data(), flag, &h) != FT_OK) return false;
    fhandle = h;
    fconnected = true;
    return true;
}

bool tftdichip::isPresentByDescription(const std::string& d) { return isPresent(d, FT_OPEN_BY_DESCRIPTION); }
bool tftdichip::isPresentBySerial(const std::string& s) { return isPresent(s, FT_OPEN_BY_SERIAL_NUMBER); }

bool tftdichip::openDeviceByDescription(const std::string& d) {
    return open(d, FT_OPEN_BY_DESCRIPTION, "openDeviceByDescription");
}

bool tftdichip::openDeviceBySerial(const std::string& s) {
    return open(s, FT_OPEN_BY_SERIAL_NUMBER, "openDeviceBySerial");
}

// The comm-event thread is stopped and unregistered first, while the handle is still valid.
void tftdichip::closeDevice() {
    if (!fconnected) raise("closeDevice", "Not open");
    stopCommEvents();
    drv().Close(fhandle);
    fhandle = nullptr;  // a stale handle must never reach the driver again
    fconnected = false;
}

// These pass fhandle as it stands; when closed it is nullptr and the driver's status decides the
// answer.
bool tftdichip::resetDevice() {
    return drv().ResetDevice(fhandle) == FT_OK;
}
bool tftdichip::cycleDevice() {
    return drv().CyclePort(fhandle) == FT_OK;
}
bool tftdichip::setLatencyTimer(uint8_t ms) {
    return drv().SetLatencyTimer(fhandle, ms) == FT_OK;
}

// A negative value means the enum has no rate, which throws instead of answering false;
// setBaudRateEx passes any number straight through.
bool tftdichip::setBaudRate(fBaudRate baudrate) {
    int64_t rate = baudRateValue(baudrate);
    if (rate < 0) raise("setBaudRate", "Invalid baud rate");
    return drv().SetBaudRate(fhandle, uint32_t(rate)) == FT_OK;
}

bool tftdichip::setBaudRateEx(uint32_t baudrate) {
    return drv().SetBaudRate(fhandle, baudrate) == FT_OK;
}

// Checked in order, so the first bad value throws and nothing reaches the driver.
bool tftdichip::setDataCharacteristics(fWordLength wordLength, fStopBits stopBits, fParity parity) {
    int w = wordLengthValue(wordLength);
    if (w < 0) raise("setDataCharacteristics", "Invalid wordLength");
    int s = stopBitsValue(stopBits);
    if (s < 0) raise("setDataCharacteristics", "Invalid stopBits");
    int p = parityValue(parity);
    if (p < 0) raise("setDataCharacteristics", "Invalid parity");
    return drv().SetDataCharacteristics(fhandle, uint8_t(w), uint8_t(s), uint8_t(p)) == FT_OK;
}

bool tftdichip::setFlowControl(fFlowControl flowcontrol, uint8_t xonChar, uint8_t xoffChar) {
    int mode = flowControlValue(flowcontrol);
    if (mode < 0) raise("setFlowControl", "Invalid flowcontrol");
    return drv().SetFlowControl(fhandle, uint16_t(mode), xonChar, xoffChar) == FT_OK;
}

bool tftdichip::setTimeouts(uint32_t r, uint32_t w) {
    return drv().SetTimeouts(fhandle, r, w) == FT_OK;
}

// The buffers are zeroed and read up to 16 and 64 characters even without an ending zero. The high
// half of id is the vendor id and the low half the product id, e.g. 0x12345678 gives vid 0x1234
// and pid 0x5678.
bool tftdichip::getDeviceInfo(fDevice& device, uint16_t& pid, uint16_t& vid, std::string& serialnumber,
                              std::string& description) {
    uint32_t type = 0, id = 0;
    char serial[17] = {}, desc[65] = {};
    if (drv().GetDeviceInfo(fhandle, &type, &id, serial, desc, nullptr) != FT_OK) return false;
    device = deviceFromType(type);
    vid = uint16_t(id >> 16);
    pid = uint16_t(id & 0xFFFF);
    serialnumber = fixedText(serial, sizeof serial - 1);
    description = fixedText(desc, sizeof desc - 1);
    return true;
}

// With no devices, the answer is true and the list is null. Otherwise the list is a zeroed calloc
// block the caller gives back through destroyDeviceInfoList. Each failure resets both outputs to
// null and 0.
bool tftdichip::createDeviceInfoList(uint32_t& devicecount, pftdiDeviceList& devicelist) {
    uint32_t count = 0;
    if (drv().CreateDeviceInfoList(&count) != FT_OK) return false;
    devicecount = count;
    if (count == 0) {
        devicelist = nullptr;
        return true;
    }
    auto* block = static_cast<ftdiDeviceNode*>(calloc(count, sizeof(ftdiDeviceNode)));
    if (!block) {
        devicelist = nullptr;
        devicecount = 0;
        return false;
    }
    devicelist = block;
    if (drv().GetDeviceInfoList(block, &devicecount) != FT_OK) {
        free(block);
        devicelist = nullptr;
        devicecount = 0;
        return false;
    }
    // A driver that found more devices than it had room for must not make the
    // caller read past the block.
    if (devicecount > count) devicecount = count;
    return true;
}

// free accepts null, and nulling the pointer makes a second call harmless.
void tftdichip::destroyDeviceInfoList(pftdiDeviceList& devicelist) {
    free(devicelist);
    devicelist = nullptr;
}

// A negative size answers false without touching bytesRead. Otherwise bytesRead is set even when
// the read fails, and the trace records the bytes actually got.
bool tftdichip::read(void* buffer, int32_t bytesToRead, int32_t& bytesRead) {
    uint32_t got = 0;
    if (bytesToRead < 0) return false;
    bool ok = drv().Read(fhandle, buffer, uint32_t(bytesToRead), &got) == FT_OK;
    bytesRead = int32_t(got);
    if (WireTrace& t = trace(); t.on()) t.add(WireDirection::FromBoard, buffer, got, ok);
    return ok;
}

// The cast only fits the entry point's signature. The trace records the written count on success
// and the requested count on failure, and only success sets the atomic dataHasBeenSent flag.
bool tftdichip::write(const void* buffer, int32_t bytesToWrite, int32_t& bytesWritten) {
    uint32_t done = 0;
    if (bytesToWrite < 0) return false;
    bool ok =
        drv().Write(fhandle, const_cast<void*>(buffer), uint32_t(bytesToWrite), &done) == FT_OK;
    bytesWritten = int32_t(done);
    if (WireTrace& t = trace(); t.on())
        t.add(WireDirection::ToBoard, buffer, ok ? done : uint32_t(bytesToWrite), ok);
    if (ok) dataHasBeenSent.store(true);
    return ok;
}

// bytesWaiting keeps its old value when the driver fails.
bool tftdichip::getReceiveQueueStatus(int32_t& bytesWaiting) {
    uint32_t n = 0;
    if (drv().GetQueueStatus(fhandle, &n) != FT_OK) return false;
    bytesWaiting = int32_t(n);
    return true;
}

// Only the send count of GetStatus is used; the receive count and events are dropped.
bool tftdichip::getSendQueueStatus(int32_t& bytesWaiting) {
    uint32_t rx = 0, tx = 0, ev = 0;
    if (drv().GetStatus(fhandle, &rx, &tx, &ev) != FT_OK) return false;
    bytesWaiting = int32_t(tx);
    return true;
}

bool tftdichip::purgeQueue(fQueue queue) {
    int mask = queueMask(queue);
    if (mask < 0) raise("purgeQueue", "Invalid queue");
    return drv().Purge(fhandle, uint32_t(mask)) == FT_OK;
}

// The handle is the event's address as an integer. If the driver refuses the event, it is freed
// and the handle becomes 0.
bool tftdichip::createEventObject(fEvent event, EventHandle& eventHandle) {
    CommEvent* e = commEventCreate();
    eventHandle = reinterpret_cast<EventHandle>(e);
    if (drv().SetEventNotification(fhandle, eventMask(event), e) != FT_OK) {
        commEventDestroy(e);
        eventHandle = 0;
        return false;
    }
    return true;
}

// With a 0 handle there is no wait, only the status check. A modem change outranks received bytes:
// events 2 with 5 bytes waiting gives fEventModemStatus.
fEvent tftdichip::waitForEventObject(EventHandle& eventhandle, uint32_t timeout) {
    // Whether the wait ended by signal or by time-out is not used.
    if (eventhandle) commEventWait(reinterpret_cast<CommEvent*>(eventhandle), timeout);
    uint32_t rx = 0, tx = 0, ev = 0;
    if (drv().GetStatus(fhandle, &rx, &tx, &ev) != FT_OK) return fEventError;
    if (ev & FT_EVENT_MODEM_STATUS) return fEventModemStatus;
    if (rx >= 1) return fEventRXChar;
    return fEventTimedOut;
}

void tftdichip::closeEventObject(EventHandle& eventhandle) {
    // The driver must let go of the event before it is freed, or the next
    // byte received would signal freed memory.
    if (eventhandle && fhandle) drv().SetEventNotification(fhandle, 0, nullptr);
    // commEventDestroy ignores null, so a 0 handle passes through, and the handle is zeroed either
    // way.
    commEventDestroy(reinterpret_cast<CommEvent*>(eventhandle));
    eventhandle = 0;
}

// The handlers are only stored. startCommEvents copies them into the thread, while main-thread
// delivery reads these fields, so changing them after the start reaches delivery but not the
// running thread.
bool tftdichip::setupCommEvents(tftdievent_onReceiveData onReceiveData,
                                tftdievent_onSendQueueEmpty onSendQueueEmpty, tftdievent_onError onError) {
    e_onReceiveData = std::move(onReceiveData);
    e_onSendQueueEmpty = std::move(onSendQueueEmpty);
    e_onError = std::move(onError);
    return true;
}

// Answers false when no thread runs. The registry is absent after stopCommEventNotifications, and
// then removal is skipped. Terminate, then WaitFor, comes before the thread object is freed.
bool tftdichip::stopCommEvents() {
    if (!thread) return false;
    // Unregister first: notifications still queued for this chip are dropped.
    if (ChipRegistry* r = commChipRegistry()) r->remove(registryKey(this));
    thread->Terminate();
    thread->WaitFor();
    thread.reset();
    return true;
}

// Answers false when a thread already runs. The handlers, the chip pointer and the registry entry
// are all in place before Resume is called, so the first message can find this chip.
bool tftdichip::startCommEvents() {
    if (thread) return false;
    thread = std::make_unique<tftdithread>(true);
    thread->e_onReceiveData = e_onReceiveData;
    thread->e_onSendQueueEmpty = e_onSendQueueEmpty;
    thread->e_onError = e_onError;
    thread->ftdiclass = this;
    if (ChipRegistry* r = commChipRegistry()) r->add(registryKey(this), this);
    thread->Resume();
    return true;
}

// A failed read throws, since the bool answer is the line state itself. For example, status 0x30
// makes getCTS and getDSR true.
bool tftdichip::modemBit(uint32_t mask, const char* who) {
    uint32_t status = 0;
    if (drv().GetModemStatus(fhandle, &status) != FT_OK) raise(who, "Error");
    return (status & mask) != 0;
}

bool tftdichip::getCTS() { return modemBit(0x10, "getCTS"); }
bool tftdichip::getDSR() { return modemBit(0x20, "getDSR"); }
bool tftdichip::getRI() { return modemBit(0x40, "getRI"); }
bool tftdichip::getDCD() { return modemBit(0x80, "getDCD"); }
bool tftdichip::setDTR() {
    return drv().SetDtr(fhandle) == FT_OK;
}
bool tftdichip::clearDTR() {
    return drv().ClrDtr(fhandle) == FT_OK;
}
bool tftdichip::setRTS() {
    return drv().SetRts(fhandle) == FT_OK;
}
bool tftdichip::clearRTS() {
    return drv().ClrRts(fhandle) == FT_OK;
}

// Without a driver, it sleeps 1 ms for a nonzero time-out and 0 ms otherwise, like the driver's
// default.
void tftdichip::waitForData(uint32_t timeoutMs) {
    if (m_driver)
        m_driver->waitForData(fhandle, timeoutMs);
    else
        host().sleepMs(timeoutMs ? 1 : 0);
}

}  // namespace vorn
