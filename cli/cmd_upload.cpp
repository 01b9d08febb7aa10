// upload: a scan-core file streamed to the board with the tester's upstream.
#include <stdexcept>

#include "cli/board_io.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/stopped_upload.h"
#include "finalize/upload.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "remote/bulk_transfer.h"

namespace vorn::cli {

namespace {
// The board confirms an upload as soon as the last word is in; a little more
// for a slow adapter.
constexpr uint32_t confirmMs = 1000;
}  // namespace

// Runs three steps in order: read the core file, stream it to the register named by --core, then
// wait for the board's confirmation. Each failure ends with its own exit status: usage, file,
// device, timeout or board.
int runUpload(Session& s, const ParsedArgs& a) {
    const std::string file = a.positional[0];
    // --core defaults to "0". A ConvertError becomes a usage error naming the text, and
    // out_of_range passes its own message through.
    const std::string coreText = a.value("--core", "0");
    int32_t reg = 0;
    try {
        reg = remote::coreRegister(coreText);
    } catch (const ConvertError&) {
        throw CliError(ExitUsage, "--core \"" + coreText + "\" is not a whole number");
    } catch (const std::out_of_range& e) {
        throw CliError(ExitUsage, e.what());
    }
    // The word count returned here sets the progress total and the reported byte count (4 per
    // word, so 3 words give 12 bytes), and it must match the count the board confirms.
    const size_t count = s.step("read core file", [&] {
        size_t n = 0;
        try {
            n = remote::readDatFile(s.link(), file);
        } catch (const remote::DatFileError& e) {
            throw CliError(ExitFile, e.what());
        }
        s.record().addFile("sent", file);
        s.note(std::to_string(n) + " words");
        // The file is already in the record and noted when an empty file is rejected.
        if (n == 0)
            throw CliError(ExitFile,
                           "\"" + file + "\" holds no whole 32-bit word; nothing was sent");
        return n;
    });

    // The adapter is opened only after the file has been read, so a bad file fails without
    // touching the adapter.
    s.openAdapter();
    requireReady(s);
    s.step("upload to " + std::to_string(reg), [&] {
        Progress bar("uploading", int64_t(count), stderrIsTerminal());
        remote::TransferHooks h;
        // From the first word on the board waits for the rest.
        bool headerSent = false;
        h.progress = [&bar, &headerSent](int i) {
            headerSent = true;
            // A cancellation is thrown from inside the transfer's progress callback and is caught
            // below as a CliError.
            Session::checkCancelled();
            bar.update(i);
        };
        std::string failure;
        // Only the last logged line is kept, and it is quoted if the adapter refuses the data.
        h.log = [&failure](const std::string& line) { failure = line; };
        remote::TransferEnd end = remote::TransferEnd::Completed;
        try {
            end = remote::upstreamCore(s.link(), reg, count, h);
        } catch (const CliError& e) {
            // Other errors, and a cancellation before any word went out, are rethrown unchanged.
            if (e.code() != ExitCancelled || !headerSent) throw;
            // The next run must not feed its lines into the unfinished core.
            bar.abandon();
            const DeviceEntry& adapter = s.link().deviceTable[size_t(s.index())];
            rememberStoppedUpload(adapter.serial, stoppedUploadWaitMs);
            // The wait is shown in seconds with one decimal, so 2500 ms would read "2.5".
            throw CliError(ExitCancelled,
                           "interrupted; the board takes every byte as part of the unfinished "
                           "core until it drops it, " +
                               std::to_string(stoppedUploadWaitMs / 1000) + "." +
                               std::to_string(stoppedUploadWaitMs % 1000 / 100) +
                               " s from now: the next vornctl command on this adapter waits "
                               "that long");
        }
        // Any end other than Completed is a device error; the reason the link was lost and the
        // last logged line are added only when non-empty.
        if (end != remote::TransferEnd::Completed) {
            bar.abandon();
            const std::string why = linkLostReason(s.link());
            throw CliError(ExitDevice, "the adapter refused the data" +
                                           (why.empty() ? "" : " (" + why + ")") +
                                           (failure.empty() ? "" : ": " + failure));
        }
        bar.finish();
        s.note(std::to_string(4 * count) + " bytes");
    });
    std::fprintf(stderr, "vornctl: %zu words (%zu bytes) sent to parameter %d\n", count, 4 * count,
                 int(reg));

    s.step("confirmation", [&] {
        // The set line's own answer may still be queued when it came late;
        // the confirmation is the line that says OK or TIMEOUT.
        Host& h = host();
        const uint32_t start = h.tickMs();
        std::string reply = timeoutReply;
        // A line that came but confirmed nothing, quoted when no confirmation follows.
        std::string other;
        // The whole wait is bounded by confirmMs, and each read is given only the time still
        // remaining.
        while (ticksSince(start, h.tickMs()) < confirmMs) {
            s.link().readReply(confirmMs - ticksSince(start, h.tickMs()), reply);
            if (reply == timeoutReply || reply.find("OK") != std::string::npos ||
                reply.find("TIMEOUT") != std::string::npos)
                break;
            // A line without OK or TIMEOUT is kept, with trailing CR/LF removed, and reply is
            // reset so that it is not taken as the confirmation.
            other = reply;
            while (!other.empty() && (other.back() == '\r' || other.back() == '\n'))
                other.pop_back();
            reply = timeoutReply;
        }
        // When nothing confirmed, the last unconfirming line is noted instead of the timeout
        // marker.
        s.note(visibleBytes(reply == timeoutReply && !other.empty() ? other : reply));
        if (reply == timeoutReply) {
            if (a.has("--no-confirm")) return;
            if (linkLost(s.link())) throw CliError(ExitDevice, "the adapter went away after the upload");
            throw CliError(ExitTimeout,
                           (other.empty() ? std::string("the board did not confirm the upload")
                                          : "the board answered \"" + visibleBytes(other) +
                                                "\" but did not confirm the upload") +
                               " within " + std::to_string(confirmMs) +
                               " ms (--no-confirm for firmware that does not)");
        }
        printLine(visibleBytes(reply));
        // A TIMEOUT line or a different word count ends with ExitBoard and TxErr.
        if (finalize::confirmedWords(reply) != int64_t(count))
            throw CliError(ExitBoard,
                           "the board did not take the upload: \"" + visibleBytes(reply) + "\"",
                           TxErr);
    });
    return ExitOk;
}

}  // namespace vorn::cli
