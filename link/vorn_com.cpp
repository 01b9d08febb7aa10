/*
 * Implements Link, the connection to a board through an FTDI chip object, and the line protocol it
 * speaks. createDeviceList makes a fresh chip and copies serials and descriptions into the fixed
 * device table. connectDevice opens and configures one entry, and release undoes both, so a list
 * must be built before any connect. Requests are lines ended by a carriage return. Replies come
 * through readBoard with an optional stop hook, and a reply's "n=" prefix lets readReplyFor skip
 * answers to earlier requests. Free helpers extract reply values and convert them, throwing
 * ConvertError on malformed text.
 */
#include "link/vorn_com.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/board_reader.h"
#include "link/ftdi/driver.h"
#include "link/host.h"

namespace vorn {

namespace {
constexpr char CR = '\r';
}  // namespace

Link::Link() = default;
Link::Link(std::shared_ptr<Driver> driver) : m_driver(std::move(driver)) {}
// Destruction releases the chip, closing an open device first.
Link::~Link() { release(); }

void Link::bindDriver(std::shared_ptr<Driver> driver) {
    // Releasing first means a chip made with the old driver is never used with the new one.
    release();
    m_driver = std::move(driver);
}

void Link::setWireTrace(std::shared_ptr<WireTrace> trace) {
    m_trace = std::move(trace);
    // A chip already made gets the trace now; chips made later get it in createDeviceList.
    if (linkChip) linkChip->setWireTrace(m_trace.get());
}

bool Link::writeAll(const std::string& bytes) {
    int32_t written = 0;
    // A write counts only if every byte went out; a short write, a failed write or no chip each
    // add one to m_failedWrites.
    const bool ok = linkChip && linkChip->write(bytes.data(), int32_t(bytes.size()), written) &&
                    written == int32_t(bytes.size());
    if (!ok) ++m_failedWrites;
    return ok;
}

void Link::purgeReceive() {
    if (linkChip) linkChip->purgeQueue(fReceiveQueue);
}

// ---- COM ports ---------------------------------------------------------------

std::string comPortName(uint32_t port) {
    // Ports up to 9 use the plain name; higher ones use the "\\.\" device-path form, so port 12
    // gives "\\.\COM12".
    char buf[32];
    if (port <= 9)
        snprintf(buf, sizeof buf, "COM%u", port);
    else
        snprintf(buf, sizeof buf, "\\\\.\\COM%u", port);
    return buf;
}

std::string Link::comPortPath(int32_t port) const {
    // Only the first "%d" is replaced, and a pattern without one is used as is. Example:
    // "/dev/ttyS%d" with port 3 gives "/dev/ttyS3".
    auto at = m_comPattern.find("%d");
    if (at == std::string::npos) return m_comPattern;
    return m_comPattern.substr(0, at) + std::to_string(port) + m_comPattern.substr(at + 2);
}

int32_t Link::probeComPort(int32_t port) const {
    // The Windows open with no sharing fails for a port a driver holds; here the
    // advisory lock every user of the port takes plays that part.
    int fd = ::open(comPortPath(port).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The answer is 0 when the port opens and locks, else the errno of the step that failed.
    if (fd < 0) return errno;
    int result = 0;
    // The lock only tests whether another holder has it; close drops it again.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) result = errno;
    ::close(fd);
    return result;
}

// ---- the line protocol -------------------------------------------------------

void Link::waitMs(uint32_t ms) { host().waitMs(ms); }

bool Link::sendByte(uint8_t b) {
    int32_t written = 0;
    // Unlike writeAll, this neither checks connected nor counts a failed write.
    return linkChip && linkChip->write(&b, 1, written);
}

bool Link::sendLine(const std::string& text) {
    if (!connected) return false;
    return writeAll(text + CR);
}

void Link::readReply(uint32_t timeoutMs, std::string& reply) {
    // A reply is late once more than `timeoutMs` went by.
    BoardRead how;
    how.kind = ReadKind::Reply;
    // One more than the limit, so a reply that arrives exactly at timeoutMs still counts: 200
    // becomes 201.
    how.totalMs = timeoutMs + 1;
    if (m_stopForRead) {
        how.stop = m_stopForRead();
        if (how.stop) how.passMs = 10;
    }
    const ReadResult r = readBoard(*this, how);
    // Kept so that readReplyFor can tell a cancelled read from an ordinary reply.
    m_replyStopped = r.end == WaitEnd::Cancelled;
    reply = r.reply;
}

void Link::transact(const std::string& text, uint32_t timeoutMs, std::string& reply) {
    // Stale received bytes are purged before sending, so the reply read belongs to this line.
    purgeReceive();
    sendLine(text);
    readReply(timeoutMs, reply);
}

int64_t replyParam(const std::string& reply) {
    // Leading CR, LF and blanks are skipped, and the digits must be followed directly by '='.
    // Example: "\r\n12=5" gives 12, while "12?" or "abc" gives -1. At most 10 digits are read, so
    // the value fits in int64.
    size_t at = reply.find_first_not_of("\r\n ");
    if (at == std::string::npos) return -1;
    int64_t n = 0;
    size_t digits = 0;
    for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9' && digits < 10; ++at, ++digits)
        n = n * 10 + (reply[at] - '0');
    return digits > 0 && at < reply.size() && reply[at] == '=' ? n : -1;
}

void Link::readReplyFor(int32_t n, uint32_t timeoutMs, std::string& reply, int32_t* late) {
    // In Prompt framing the first reply is returned without matching its number.
    if (m_framing == Framing::Prompt) {
        readReply(timeoutMs, reply);
        return;
    }
    Host& h = host();
    const uint32_t start = h.tickMs();
    for (;;) {
        const uint32_t elapsed = ticksSince(start, h.tickMs());
        // The time budget covers every retry together; running out answers timeoutReply.
        if (elapsed > timeoutMs) {
            reply = timeoutReply;
            return;
        }
        readReply(timeoutMs - elapsed, reply);
        // Stopped: the next read would not be.
        if (m_replyStopped) return;
        const int64_t named = replyParam(reply);
        // A reply without a number is accepted as is. One naming another parameter is a late
        // answer to an earlier request: it is counted in *late and skipped. Example: asking for 7
        // and first reading "5=1" counts one late reply and reads again.
        if (named < 0 || named == n) return;
        if (late) ++*late;
    }
}

void Link::queryParamFor(int32_t n, std::string& reply, int32_t* late, uint32_t replyMs) {
    purgeReceive();
    writeAll(std::to_string(n) + "?" + CR);
    readReplyFor(n, replyMs, reply, late);
}

bool Link::writeSetAck(int32_t n, int32_t v, bool wen) {
    if (!connected) return false;
    if (wen) {
        writeAll(std::string("wen=1") + CR);
        // The write-enable line gets 20 ms before the set line follows.
        waitMs(20);
    }
    std::string line = std::to_string(n) + "=" + std::to_string(v) + "!" + CR;
    purgeReceive();
    writeAll(line);
    // True only means the lines were written as far as the chip allowed; failures show in
    // m_failedWrites.
    return true;
}

void Link::setParamAckFor(int32_t n, int32_t v, bool wen, std::string& reply, int32_t* late) {
    // The acknowledgment is awaited for up to 200 ms.
    if (writeSetAck(n, v, wen)) readReplyFor(n, 200, reply, late);
}

void Link::queryParam(int32_t n, std::string& reply, uint32_t replyMs) {
    purgeReceive();
    writeAll(std::to_string(n) + "?" + CR);
    readReply(replyMs, reply);
}

std::string replyValueText(const std::string& reply, Framing framing) {
    // The value is everything before the first blank, or the whole reply when there is none.
    if (framing == Framing::Prompt) return reply.substr(0, reply.find(' '));
    // Positions count from 1 as the firmware's documentation does.
    size_t e = reply.find('=');
    size_t from = e == std::string::npos ? 0 : e + 1;  // index of position e+1
    size_t b = reply.find(' ');
    // Without a blank the value ends before the last character, the line's CR.
    long end = b != std::string::npos ? long(b) - 1 : long(reply.size()) - 2;
    // An empty or too short reply gives an empty string, which the converters reject.
    if (end < long(from)) return {};
    return reply.substr(from, size_t(end) - from + 1);
}

int32_t textToInt(const std::string& t) {
    const char* s = t.c_str();
    // The length check rejects text with an embedded NUL, since the parse would stop there.
    if (t.empty() || t.size() != strlen(s)) throw ConvertError("'" + t + "' is not a valid integer value");
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == t.size()) throw ConvertError("'" + t + "' is not a valid integer value");
    for (size_t k = i; k < t.size(); ++k)
        if (s[k] < '0' || s[k] > '9') throw ConvertError("'" + t + "' is not a valid integer value");
    // The characters were checked by hand, so strtoll only converts and range-checks. "2147483648"
    // and longer digit runs throw.
    errno = 0;
    long long v = strtoll(s, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        throw ConvertError("'" + t + "' is not a valid integer value");
    return int32_t(v);
}

double textToFloat(const std::string& t) {
    // A decimal number with "." as separator whatever the locale: sign, digits,
    // optional fraction, optional exponent; nothing else.
    auto bad = [&] { return ConvertError("'" + t + "' is not a valid floating point value"); };
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
    size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed before or after the point: ".5" and "5." pass, "." and "+"
    // throw.
    if (digits == 0) throw bad();
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
        size_t ed = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++ed;
        // An exponent needs digits: "1e" and "1e+" throw.
        if (ed == 0) throw bad();
    }
    if (i != n) throw bad();
    // strtod_l with the C locale keeps "." the separator under any user locale.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(t.c_str(), nullptr, c);
}

int32_t Link::replyInt(const std::string& reply) const { return textToInt(replyValueText(reply)); }
double Link::replyFloat(const std::string& reply) const { return textToFloat(replyValueText(reply)); }

// Uses queryParam's default timeout; a reply holding no integer value throws ConvertError.
int32_t Link::queryInt(int32_t n) {
    std::string reply;
    queryParam(n, reply);
    return replyInt(reply);
}

void Link::setParam(int32_t n, int32_t v, bool bang, bool wen) {
    if (!connected) return;
    // Unlike writeSetAck, no pause follows the write-enable line.
    if (wen) writeAll(std::string("wen=1") + CR);
    // Example: n 3, v 10 with bang gives "3=10!" followed by CR.
    std::string line = std::to_string(n) + "=" + std::to_string(v) + (bang ? "!" : "") + CR;
    purgeReceive();
    writeAll(line);
}

void Link::setParamAck(int32_t n, int32_t v, bool wen, std::string& reply) {
    if (writeSetAck(n, v, wen)) readReply(200, reply);
}

// ---- device discovery and connection ----------------------------------------

void Link::createDeviceList(std::string& message) {
    // The previous chip and list are released here, when a new list replaces
    // them. A chip left open after a failed reset is closed first, so that the
    // new object can find the device again.
    release();
    // The new chip uses the bound driver and the current wire trace.
    linkChip = std::make_unique<tftdichip>(m_driver.get());
    linkChip->setWireTrace(m_trace.get());
    uint32_t count = 0;
    if (!linkChip->createDeviceInfoList(count, deviceInfoList)) {
        message = "### ERROR: Failed to create device info list";
        // No chip is kept after a failure, so connectDevice answers "Device not present" until a
        // list succeeds.
        linkChip.reset();
        return;
    }
    // The table has room for 16 adapters; further ones are not offered.
    deviceCount = count < deviceTableSize ? count : uint32_t(deviceTableSize);
    for (uint32_t i = 0; i < deviceCount; ++i) {
        const ftdiDeviceNode& node = deviceInfoList[i];
        // strnlen bounds each copy by the node's array size, so a field that fills its array
        // without a terminator is copied up to the array's end.
        deviceTable[i].serial.assign(node.serialNumber, strnlen(node.serialNumber, sizeof node.serialNumber));
        deviceTable[i].description.assign(node.description, strnlen(node.description, sizeof node.description));
    }
    message = "### FTDI Device list created";
}

void Link::connectDevice(int32_t index, std::string& message) {
    // Every failure drops the chip, so a new list is needed before another connect.
    if (!linkChip || index < 0 || uint32_t(index) >= deviceCount) {
        message = "### ERROR: Device not present";
        linkChip.reset();
        return;
    }
    const std::string serial = deviceTable[size_t(index)].serial;
    // The serial is looked up again, since the device may have gone since the list was made.
    if (!linkChip->isPresentBySerial(serial)) {
        message = "### ERROR: Device not present";
        linkChip.reset();
        return;
    }
    if (!linkChip->openDeviceBySerial(serial)) {
        message = "### ERROR: Failed to open device";
        linkChip.reset();
        return;
    }
    // After a failed reset the chip stays open but connected stays false; the next release closes
    // it.
    if (linkChip->resetDevice()) {
        linkChip->setBaudRate(fBaud57600);
        linkChip->setDataCharacteristics(fBits8, fStopBits1, fParityNone);
        linkChip->setFlowControl(fFlowNone, 0, 0);
        // connected follows the chip's own flag rather than being set to true.
        connected = linkChip->fconnected;
        message = "### USB connected";
    } else {
        message = "### ERROR: Reset failed";
    }
}

void Link::close() {
    // The device is closed only when the chip reports it open; connected is cleared either way.
    if (linkChip && linkChip->fconnected) linkChip->closeDevice();
    connected = false;
}

void Link::release() {
    close();
    linkChip.reset();
    tftdichip::destroyDeviceInfoList(deviceInfoList);
    deviceCount = 0;
}

bool Link::gone() const {
    // Without an open connection the answer is false. Otherwise it is true only when the
    // receive-queue query fails and the driver reports the device gone.
    if (!connected || !linkChip || !linkChip->fconnected) return false;
    int32_t waiting = 0;
    if (linkChip->getReceiveQueueStatus(waiting)) return false;
    const Driver* d = linkChip->driver();
    return d && d->lastErrorWasDeviceGone();
}

std::string Link::errorText() const {
    // The chip's driver is preferred; without one, the bound driver's last error is used, and with
    // neither the text is empty.
    const Driver* d = linkChip && linkChip->driver() ? linkChip->driver() : m_driver.get();
    return d ? d->lastErrorText() : std::string();
}

}  // namespace vorn
