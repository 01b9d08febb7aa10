/*
 * Implements the driver entry points over a list of simulated adapters, with every call taking the
 * one bus mutex. A handle maps through m_open to an index in m_adapters. Adapters are never
 * removed from the vector, even when unplugged, so their indices never shift; only the handle
 * entry is erased, by close or cyclePort. Each call that touches an adapter first advances it to
 * the clock's present through advanceLocked, which also signals the adapter's event object.
 * Failures store their text and a gone flag through fail, for lastErrorText and
 * lastErrorWasDeviceGone to report later.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstring>

namespace vorn::sim {

namespace {

// Copies at most room - 1 characters and always writes a terminator, so room must be at least 1. A
// 20-character text copied with room 17 keeps its first 16 characters. A null destination is
// skipped, which is what lets getDeviceInfo take optional buffers.
void copyText(char* dst, const std::string& s, size_t room) {
    if (!dst) return;
    size_t n = std::min(s.size(), room - 1);
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

}  // namespace

SimBus::SimBus(const SimKnobs& knobs, SimClock& clock, std::function<void(void*)> signal)
    : m_knobs(knobs), m_clock(clock), m_signal(std::move(signal)) {
    // Adapter i is built from knobsOfAdapter with index i, so its position in m_adapters matches
    // the index it was given; plugIn keeps the same numbering.
    for (int i = 0; i < knobs.adapters; ++i)
        m_adapters.push_back(std::make_unique<SimAdapter>(knobsOfAdapter(knobs, i), i));
}

// Called with the bus lock held. It returns s so callers can write return fail(...) in one line.
// Nothing clears the stored text or flag on a later success.
Status SimBus::fail(Status s, std::string text, bool gone) {
    m_lastError = std::move(text);
    m_lastGone = gone;
    return s;
}

std::string SimBus::lastErrorText() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lastError;
}

bool SimBus::lastErrorWasDeviceGone() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lastGone;
}

std::string SimBus::searchDescription() const {
    std::lock_guard<std::mutex> g(m_mutex);
    size_t present = 0;
    // Counts only adapters not marked gone; closed and busy ones are included.
    for (const auto& a : m_adapters) present += a->gone() ? 0 : 1;
    return "the simulated bus, which holds " + std::to_string(present) +
           " adapter(s) (choose how many with --sim adapters=N)";
}

int SimBus::latencyMs(const std::string& serial) const {
    std::lock_guard<std::mutex> g(m_mutex);
    // Searches in bus order without advancing any adapter, so it reports the state as of each
    // adapter's last advance.
    for (const auto& a : m_adapters)
        if (!a->gone() && a->serial() == serial) return a->latencyMs();
    return -1;
}

int SimBus::eventChar(const std::string& serial) const {
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto& a : m_adapters)
        if (!a->gone() && a->serial() == serial) return a->eventChar();
    return -1;
}

void SimBus::advanceLocked(SimAdapter& a, uint64_t now) {
    // wasGone is read before advancing, so an adapter is signalled once when it goes, not again on
    // every later advance.
    bool wasGone = a.gone();
    bool arrived = a.advance(now);
    // Signals when new bytes reached the PC and bit 0 of the event mask is set, or when this
    // advance made the adapter gone. Both an event object and a signal function are needed.
    if (a.event && m_signal && ((arrived && (a.eventMask & 1)) || (a.gone() && !wasGone)))
        m_signal(a.event);
}

void SimBus::advance() {
    std::lock_guard<std::mutex> g(m_mutex);
    // One reading of the clock is used for all adapters, so every adapter is advanced to the same
    // instant.
    uint64_t now = m_clock.nowUs();
    for (auto& a : m_adapters) advanceLocked(*a, now);
}

uint64_t SimBus::nextEventUs() const {
    std::lock_guard<std::mutex> g(m_mutex);
    uint64_t next = neverUs;
    // Only adapters with an open handle are asked; with no handle open the answer stays neverUs.
    for (const auto& [h, o] : m_open)
        next = std::min(next, m_adapters[size_t(o.adapter)]->nextEventUs());
    return next;
}

// Callers hold the lock and test the result with if (Status s = use(...)), which relies on OK
// being 0. The gone flag passed to fail lets lastErrorWasDeviceGone tell an unplug apart from
// other errors.
Status SimBus::use(Handle h, SimAdapter*& a) {
    auto it = m_open.find(h);
    if (it == m_open.end()) return fail(INVALID_HANDLE, "the adapter is not open (invalid handle)");
    a = m_adapters[size_t(it->second.adapter)].get();
    advanceLocked(*a, m_clock.nowUs());
    if (a->gone()) return fail(IO_ERROR, "the adapter " + a->serial() + " was unplugged", true);
    return OK;
}

Status SimBus::createDeviceInfoList(uint32_t* count) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!count) return fail(INVALID_PARAMETER, "no room for the device count");
    uint64_t now = m_clock.nowUs();
    // Rebuilt from scratch on each call; each adapter is advanced first, so a cable pulled by now
    // drops out of the list.
    m_list.clear();
    for (auto& a : m_adapters) {
        advanceLocked(*a, now);
        if (a->gone()) continue;
        DeviceNode n;
        n.flags = (a->open || a->heldByOther) ? flagOpened : 0;
        n.locid = a->locationId();
        n.serial = a->serial();
        n.description = a->description();
        // An adapter with no open handle keeps handle 0 in its node.
        for (const auto& [h, o] : m_open)
            if (m_adapters[size_t(o.adapter)].get() == a.get()) n.handle = h;
        m_list.push_back(n);
    }
    *count = uint32_t(m_list.size());
    return OK;
}

Status SimBus::getDeviceInfoList(std::vector<DeviceNode>& nodes) {
    std::lock_guard<std::mutex> g(m_mutex);
    // Hands back the snapshot from the last createDeviceInfoList, even if adapters were opened or
    // unplugged since; before the first such call it is empty.
    nodes = m_list;
    return OK;
}

Status SimBus::openEx(const char* arg, uint32_t flags, Handle* handle) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!arg || !handle)
        return fail(INVALID_PARAMETER, "open needs a text and room for the handle");
    // Flags 1 compares the serial text and flags 2 the description, each by exact equality.
    if (flags != 1 && flags != 2)
        return fail(INVALID_PARAMETER,
                    "the simulated adapters open by serial text or description only");
    std::string want = arg;
    const char* what = flags == 1 ? "serial text" : "description";
    uint64_t now = m_clock.nowUs();
    SimAdapter* busy = nullptr;
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        SimAdapter& a = *m_adapters[i];
        advanceLocked(a, now);
        if (a.gone() || (flags == 1 ? a.serial() : a.description()) != want) continue;
        // A busy match is remembered and the scan goes on. With two adapters sharing a description
        // and the first one held, the second is opened.
        if (a.open || a.heldByOther) {
            if (!busy) busy = &a;
            continue;
        }
        a.open = true;
        // Opening resets only the line settings and the event registration; the latency timer, the
        // event character and the queues keep what they had.
        a.settings = LineSettings();
        a.event = nullptr;
        a.eventMask = 0;
        // Handles count up from 1 and are never reused, so a closed handle stays invalid and 0 is
        // never handed out.
        Handle h = m_nextHandle++;
        m_open[h] = Open{int(i)};
        *handle = h;
        return OK;
    }
    // When every match is busy, the first busy one names the error; with no match at all the
    // result is DEVICE_NOT_FOUND.
    if (busy)
        return fail(DEVICE_NOT_OPENED,
                    "the adapter " + busy->serial() +
                        (busy->open ? " is already open" : " is in use by another program"));
    return fail(DEVICE_NOT_FOUND,
                std::string("no adapter with the ") + what + " \"" + want + "\" is plugged in");
}

Status SimBus::close(Handle h) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_open.find(h);
    if (it == m_open.end()) return fail(INVALID_HANDLE, "the adapter is not open (invalid handle)");
    SimAdapter& a = *m_adapters[size_t(it->second.adapter)];
    // The advance runs before the event is cleared, so an unplug due by now still signals the old
    // event object.
    advanceLocked(a, m_clock.nowUs());
    a.open = false;
    a.event = nullptr;
    a.eventMask = 0;
    m_open.erase(it);
    return OK;  // a vanished adapter's handle is released all the same
}

Status SimBus::resetDevice(Handle h) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // The resetFails knob makes the reset fail only after the handle checks have passed.
    if (m_knobs.resetFails)
        return fail(IO_ERROR, "the adapter " + a->serial() + " did not accept the reset");
    a->purge(3);
    return OK;
}

Status SimBus::cyclePort(Handle h) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // The adapter leaves the bus and comes back: the handle is spent and the
    // chip starts from its plugged-in settings.
    a->resetChip(m_clock.nowUs());
    a->open = false;
    // After this, any call with the old handle fails as INVALID_HANDLE, so the caller must open
    // again; the adapter itself stays present.
    m_open.erase(h);
    return OK;
}

Status SimBus::setLatencyTimer(Handle h, uint8_t ms) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // Only 0 needs rejecting here, since a uint8_t cannot exceed 255.
    if (ms < 1) return fail(INVALID_PARAMETER, "the latency timer takes 1 to 255 ms");
    a->setLatencyMs(ms);
    return OK;
}

Status SimBus::setBaudRate(Handle h, uint32_t rate) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // A rate inside the range is stored even when it differs from the board's rate;
    // LineSettings::matchesBoard is what compares them.
    if (rate < 183 || rate > 3000000)
        return fail(INVALID_BAUD_RATE,
                    "the adapter cannot run at " + std::to_string(rate) + " baud");
    a->settings.baud = rate;
    return OK;
}

Status SimBus::setDataCharacteristics(Handle h, uint8_t wordLength, uint8_t stopBits,
                                      uint8_t parity) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // All three values are checked before any is stored, so they change together or not at all.
    // For example 7, 2, 4 is accepted, while stopBits 1 fails.
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return fail(INVALID_PARAMETER,
                    "the adapter takes 7 or 8 data bits, stop bits 0 or 2, parity 0 to 4");
    a->settings.wordLength = wordLength;
    a->settings.stopBits = stopBits;
    a->settings.parity = parity;
    return OK;
}

Status SimBus::setFlowControl(Handle h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // Only these four exact values pass; ORed combinations of them are rejected.
    if (mode != 0 && mode != 0x0100 && mode != 0x0200 && mode != 0x0400)
        return fail(INVALID_PARAMETER, "unknown flow-control mode");
    a->settings.flow = mode;
    a->settings.xon = xon;
    a->settings.xoff = xoff;
    advanceLocked(*a, m_clock.nowUs());  // bytes held back by the handshake may go now
    return OK;
}

Status SimBus::setTimeouts(Handle h, uint32_t readMs, uint32_t writeMs) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    a->readTimeoutMs = readMs;
    a->writeTimeoutMs = writeMs;
    return OK;
}

Status SimBus::getDeviceInfo(Handle h, uint32_t* type, uint32_t* id, char* serial,
                             char* description) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // Null type or id pointers are skipped. The serial and description buffers get at most 16 and
    // 64 characters plus a terminator.
    if (type) *type = deviceTypeFT232R;
    if (id) *id = adapterId;
    copyText(serial, a->serial(), 17);
    copyText(description, a->description(), 65);
    return OK;
}

void SimBus::waitUntil(std::unique_lock<std::mutex>& lock, Handle h, uint64_t deadlineUs,
                       const std::function<bool(SimAdapter&)>& enough) {
    // Each round advances the adapter and asks enough, then sleeps until the sooner of the next
    // event and the deadline. For example, with the next event at 1500 µs and the deadline at 1000
    // µs, it sleeps to 1000 and returns on the next round.
    for (;;) {
        uint64_t now = m_clock.nowUs();
        uint64_t next = neverUs;
        auto it = m_open.find(h);
        // If another thread closed the handle meanwhile, enough is no longer asked. A finite wait
        // then runs out its deadline, and an endless one returns at once.
        if (it != m_open.end()) {
            SimAdapter& a = *m_adapters[size_t(it->second.adapter)];
            advanceLocked(a, now);
            if (enough(a)) return;
            next = a.nextEventUs();
        }
        if (now >= deadlineUs) return;
        // Nothing will come: a finite wait still lasts its time, so a caller
        // that polls again afterwards sees time pass; an endless one ends.
        if (next == neverUs && deadlineUs == neverUs) return;
        uint64_t until = std::min(next, deadlineUs);
        lock.unlock();
        m_clock.sleepUntilUs(until);
        lock.lock();
    }
}

void SimBus::waitForData(Handle h, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A timeoutMs of 0 gives a deadline of now, so the wait advances once and returns.
    uint64_t deadline = m_clock.nowUs() + uint64_t(timeoutMs) * 1000;
    // A vanished adapter does not end the wait early: the caller's poll of the
    // queue fails, and it must still see its time-out pass.
    waitUntil(lock, h, deadline, [](SimAdapter& a) { return a.rxCount() > 0; });
}

Status SimBus::read(Handle h, void* buffer, uint32_t count, uint32_t* got) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!got || (!buffer && count))
        return fail(INVALID_PARAMETER, "read needs a buffer and room for the count");
    *got = 0;
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // With enough bytes already queued, no wait happens. A read time-out of 0 waits with no
    // deadline, which still ends when the adapter is gone or nothing more will happen.
    if (a->rxCount() < count) {
        uint64_t deadline =
            a->readTimeoutMs ? m_clock.nowUs() + uint64_t(a->readTimeoutMs) * 1000 : neverUs;
        waitUntil(lock, h, deadline,
                  [count](SimAdapter& x) { return x.gone() || x.rxCount() >= count; });
        // This second use advances the adapter again and reports an unplug, or a handle closed
        // during the wait. Otherwise fewer bytes than count may come back with OK: asking for 10
        // when 4 arrive before the time-out gives got 4.
        if (Status s = use(h, a)) return s;
    }
    *got = uint32_t(a->read(static_cast<uint8_t*>(buffer), count));
    return OK;
}

Status SimBus::write(Handle h, const void* buffer, uint32_t count, uint32_t* written) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!written || (!buffer && count))
        return fail(INVALID_PARAMETER, "write needs a buffer and room for the count");
    *written = 0;
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // Every byte is handed to the adapter at once, so a successful write always reports count.
    // Pacing and flow control happen inside the adapter afterwards and show in txCount.
    a->write(static_cast<const uint8_t*>(buffer), count, m_clock.nowUs());
    *written = count;
    return OK;
}

Status SimBus::getQueueStatus(Handle h, uint32_t* rxCount) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // A null rxCount is allowed; the handle is still checked.
    if (rxCount) *rxCount = uint32_t(a->rxCount());
    return OK;
}

Status SimBus::getStatus(Handle h, uint32_t* rxCount, uint32_t* txCount, uint32_t* events) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    if (rxCount) *rxCount = uint32_t(a->rxCount());
    if (txCount) *txCount = uint32_t(a->txCount());
    if (events) *events = 0;  // the simulated modem lines never change
    return OK;
}

Status SimBus::purge(Handle h, uint32_t mask) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    // use runs before the mask check, so a bad mask on an unplugged adapter reports the unplug
    // rather than the parameter.
    if (mask < 1 || mask > 3) return fail(INVALID_PARAMETER, "purge takes mask 1, 2 or 3");
    a->purge(mask);
    return OK;
}

Status SimBus::setEventNotification(Handle h, uint32_t mask, void* event) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    a->event = event;
    // A null event turns notification off by zeroing the mask.
    a->eventMask = event ? mask : 0;
    return OK;
}

Status SimBus::getModemStatus(Handle h, uint32_t* status) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    if (status) *status = a->modemStatus();
    return OK;
}

Status SimBus::setDtr(Handle h, bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    a->dtr = on;
    return OK;
}

Status SimBus::setRts(Handle h, bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter* a = nullptr;
    if (Status s = use(h, a)) return s;
    a->rts = on;
    return OK;
}

int SimBus::adapterCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return int(m_adapters.size());
}

SimAdapter& SimBus::adapter(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    // at throws std::out_of_range for a bad index. Adapters sit behind unique_ptr and are never
    // removed, so the reference stays valid across later plugIn calls.
    return *m_adapters.at(size_t(index));
}

SimAdapter* SimBus::adapterOf(Handle h) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_open.find(h);
    return it == m_open.end() ? nullptr : m_adapters[size_t(it->second.adapter)].get();
}

SimAdapter& SimBus::plugIn() {
    std::lock_guard<std::mutex> g(m_mutex);
    // The new adapter takes the next index both for its knobs and its place, so it is appended
    // after gone adapters and never fills their slots.
    m_adapters.push_back(
        std::make_unique<SimAdapter>(knobsOfAdapter(m_knobs, int(m_adapters.size())), int(m_adapters.size())));
    return *m_adapters.back();
}

void SimBus::unplug(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimAdapter& a = *m_adapters.at(size_t(index));
    uint64_t now = m_clock.nowUs();
    // The advance delivers what was due before the pull. The event is then signalled here, because
    // that advance ran before the adapter became gone.
    advanceLocked(a, now);
    a.unplug(now);
    if (a.event && m_signal) m_signal(a.event);
}

}  // namespace vorn::sim
