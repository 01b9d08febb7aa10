/*
 * Runs one vornctl command on one adapter. The adapter is chosen from the driver's list by
 * --device serial or --index, and its lock is taken. Any upload an earlier run stopped is waited
 * out. When asked, the COM port is found by comparing probes before and after the adapter opens.
 * All of this happens inside the recorded step "open adapter". Every step reaches the RunRecord
 * through finishStep, and markStarted writes the started line once the adapter is open. A signal
 * handler only sets a flag, which checkCancelled turns into an ExitCancelled error in the waiting
 * loops.
 */
#include "cli/session.h"

#include "finalize/finalizer_jobs.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>

#include "cli/board_io.h"
#include "cli/stopped_upload.h"
#include "link/board_ops.h"
#include "link/drivers/driver.h"
#include "link/longword_file.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"

namespace vorn::cli {

namespace {
volatile std::sig_atomic_t g_cancel = 0;

// Only sets the flag. SA_RESETHAND in installCancelHandlers puts the default action back after
// this first call.
extern "C" void onCancelSignal(int) {
    g_cancel = 1;
}

// Gives " (reason)" from the driver's last error text, or an empty string when there is no driver
// or no text.
std::string driverHint(const Driver* d) {
    if (!d) return {};
    std::string why = d->lastErrorText();
    return why.empty() ? std::string() : " (" + why + ")";
}
}  // namespace

// ---- command arguments ------------------------------------------------------------

int32_t parseNumber(const std::string& text, const std::string& what) {
    // A leading "-" is skipped only when more follows. A lone "-" fails the digit check, and an
    // empty text fails at once because ok starts false.
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    bool ok = i < text.size();
    int64_t v = 0;
    for (; ok && i < text.size(); ++i) {
        // The loop stops once v passes 2147483648, the magnitude of INT32_MIN, so v stays far
        // inside int64. For example, "-2147483648" gives INT32_MIN, while "2147483648" passes here
        // and is refused below as above INT32_MAX.
        if (text[i] < '0' || text[i] > '9' || v > 2147483648LL) {
            ok = false;
            break;
        }
        v = v * 10 + (text[i] - '0');
    }
    if (ok && text[0] == '-') v = -v;
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        throw CliError(ExitUsage, what + " \"" + text + "\" is not a whole number");
    return int32_t(v);
}

// ---- the run ------------------------------------------------------------------------

Session::Session(Link& link, GlobalOptions options) : m_link(link), m_options(std::move(options)) {}

// Turns microseconds into milliseconds. The note set during the step goes with it and is then
// cleared, so it cannot stick to the next step.
void Session::finishStep(const std::string& name, const std::string& result, uint64_t startUs) {
    m_record.addStep(name, result, double(host().nowUs() - startUs) / 1000.0, m_detail);
    m_detail.clear();
}

// A false linkChip means the driver could not list at all. A count of zero means it listed
// nothing, and searchDescription tells the operator where it looked.
void Session::listAdapters() {
    std::string message;
    m_link.createDeviceList(message);
    if (!m_link.linkChip) throw CliError(ExitNoAdapter, "cannot list adapters" + driverHint(m_link.driver()));
    if (m_link.deviceCount == 0) {
        Driver* d = m_link.driver();
        std::string looked = d ? d->searchDescription() : std::string();
        throw CliError(ExitNoAdapter, "no adapter found" + (looked.empty() ? "" : ": " + looked));
    }
}

void Session::openAdapter(bool findComPort) {
    step("open adapter", [&] {
        listAdapters();
        // Row 0, the first adapter listed, is used when neither --device nor --index is given.
        int32_t index = 0;
        const std::string& serial = m_options.link.device;
        if (!serial.empty()) {
            index = -1;
            // When several rows share the serial, the last one wins.
            for (uint32_t i = 0; i < m_link.deviceCount; ++i)
                if (m_link.deviceTable[i].serial == serial) index = int32_t(i);
            if (index < 0)
                throw CliError(ExitNoAdapter, "no adapter with serial text \"" + serial + "\"");
        } else if (m_options.index >= 0) {
            if (uint32_t(m_options.index) >= m_link.deviceCount)
                throw CliError(ExitNoAdapter,
                               "no adapter at index " + std::to_string(m_options.index) + "; " +
                                   std::to_string(m_link.deviceCount) +
                                   (m_link.deviceCount == 1 ? " adapter is" : " adapters are") +
                                   " attached (vornctl adapters lists them)");
            index = m_options.index;
        }
        const DeviceEntry entry = m_link.deviceTable[size_t(index)];
        m_record.setAdapter(index, entry.serial, entry.description);
        note(entry.serial);
        // The row index goes into the lock name only when another adapter has the same serial.
        // Otherwise the lock follows the serial alone.
        int twins = 0;
        for (uint32_t i = 0; i < m_link.deviceCount; ++i) twins += m_link.deviceTable[i].serial == entry.serial;
        m_locks.take(adapterLock(m_options.link, entry.serial, twins > 1 ? index : -1));
        // The finalizer's way: the port whose probe changes once the adapter
        // is open.
        waitForStoppedUpload(entry.serial);
        finalize::ComProbeSnapshot before{};
        // The probe lock is needed only when a COM port is searched and the driver is not "sim".
        // ProbeDone releases it on every way out, including a throw.
        const LockName probeLock = findComPort && m_options.link.driver != "sim" ? comProbeLock() : LockName{};
        struct ProbeDone {
            DeviceLocks& locks;
            const LockName& name;
            ~ProbeDone() { locks.release(name); }
        } probeDone{m_locks, probeLock};
        // Another run searching its port: it takes milliseconds.
        for (bool busy = true; busy;) {
            // While another run holds the lock (busy), this loop checks it again every 20 ms and
            // stays open to Ctrl-C. Any other failure is reported, and the run goes on without the
            // lock.
            const std::string err = m_locks.tryTake(probeLock, &busy);
            if (err.empty()) break;
            if (!busy) {
                std::fprintf(stderr, "vornctl: %s; going on without it\n", err.c_str());
                break;
            }
            checkCancelled();
            host().sleepMs(20);
        }
        // Taken before connectDevice so that changedComPort can compare against the state before
        // the open.
        if (findComPort) before = finalize::snapshotComPorts(m_link);
        std::string message;
        m_link.connectDevice(index, message);
        if (!m_link.connected) {
            // The link tries the adapter by opening it, so an adapter another
            // program holds reads "not present": the driver knows better.
            Driver* d = m_link.driver();
            const std::string why = d ? d->lastErrorText() : std::string();
            // Drops the 11-character "### ERROR: " prefix when the message starts with it.
            std::string text = message.rfind("### ERROR: ", 0) == 0 ? message.substr(11) : message;
            if (!why.empty() && (text == "Device not present" || text == "Failed to open device"))
                throw CliError(ExitDevice, "cannot open the adapter " + entry.serial + ": " + why);
            throw CliError(ExitDevice, text + " (" + entry.serial + ")" + driverHint(m_link.driver()));
        }
        m_index = index;
        // Called only after a successful connect, so a run whose adapter never opened leaves no
        // started line.
        markStarted();
        if (const std::string slow = slowLatencyNotice(m_link.driver(), entry.serial); !slow.empty())
            std::fprintf(stderr, "vornctl: %s\n", slow.c_str());
        if (findComPort) {
            m_comPort = finalize::changedComPort(m_link, before);
            note(entry.serial +
                 (m_comPort >= 0 ? " on COM" + std::to_string(m_comPort) : ", COM port not found"));
        }
        m_locks.release(probeLock);
    });
}

void Session::markStarted() {
    // Acts once, and only for a command that counts. The run counts as started even when there is
    // no writer.
    if (m_jobStarted || !m_counts) return;
    m_jobStarted = true;
    if (!m_writer) return;
    QString error;
    // A failed write does not stop the run; it is only reported.
    if (!m_writer->write(QByteArray::fromStdString(m_record.startedLine()), error))
        std::fprintf(stderr, "vornctl: %s; the line is kept and written with the next record\n",
                     error.toLocal8Bit().constData());
}

void Session::waitForStoppedUpload(const std::string& serial) {
    // An upload an earlier run stopped: every byte sent before the board's
    // upload time-out would become part of the core.
    const uint32_t left = stoppedUploadLeftMs(serial, stoppedUploadWaitMs);
    if (left == 0) return;
    std::fprintf(stderr,
                 "vornctl: the board behind adapter %s still takes every byte as part of the "
                 "upload stopped by Ctrl-C; waiting %.1f s until it has dropped it\n",
                 visibleBytes(serial).c_str(), double(left) / 1000);
    // Sleeps in 50 ms slices and checks for Ctrl-C between them. With left = 120 the slices are
    // 50, 50 and 20.
    for (uint32_t waited = 0; waited < left; waited += 50) {
        checkCancelled();
        host().sleepMs(std::min<uint32_t>(50, left - waited));
    }
}

void Session::closeAdapter() {
    m_link.close();
}

void Session::reopenAdapter() {
    step("reopen adapter", [&] {
        std::string message;
        // Reconnects by the row openAdapter chose, and only while that row is still within the
        // list.
        if (m_index >= 0 && uint32_t(m_index) < m_link.deviceCount) m_link.connectDevice(m_index, message);
        if (!m_link.connected)
            throw CliError(ExitDevice,
                           "cannot open the adapter again" + driverHint(m_link.driver()) + "; check the cable");
    });
}

bool Session::cancelled() {
    return g_cancel != 0;
}

void Session::checkCancelled() {
    if (cancelled()) throw CliError(ExitCancelled, "interrupted");
}

void Session::installCancelHandlers() {
    // The first interrupt lets the run end cleanly (the record is written, the
    // adapter closed); a second one ends the program at once.
    struct sigaction sa {};
    sa.sa_handler = onCancelSignal;
    // The handler is reset after its first call, so the default action handles the next SIGINT or
    // SIGTERM.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void Session::countError(uint8_t code) {
    // noErr is not an error, so the tally is left alone.
    if (code == noErr) return;
    m_link.recordError(code);
}

}  // namespace vorn::cli
