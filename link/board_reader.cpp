/*
 * Reads the board's answer one byte at a time from the link's chip in one loop. Each pass asks the
 * receive queue count and, when a byte waits, either collects it into the reply or feeds it
 * through BoardLineCutter. When nothing is queued it checks the total and silence limits, runs the
 * host pass and the stop test, then sleeps in the driver until the nearest deadline. Every exit
 * goes through finish, which stamps the end and the elapsed time.
 */
#include "link/board_reader.h"

#include <algorithm>

#include "link/ftdi/driver.h"
#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn {

namespace {
constexpr uint8_t CR = 13;
constexpr uint8_t promptByte = '>';

// The status call was refused because the adapter went away: it will not
// answer again, so no read waits for its limit.
bool adapterGone(tftdichip& chip) {
    return chip.fconnected && chip.driver() && chip.driver()->lastErrorWasDeviceGone();
}
}  // namespace

ReadResult readBoard(Link& link, const BoardRead& how) {
    Host& h = host();
    ReadResult r;
    const bool lines = how.kind == ReadKind::Lines;
    const bool prompt = link.framing() == Framing::Prompt;
    if (lines && (!link.connected || !link.linkChip)) {
        r.end = WaitEnd::LinkLost;
        return r;
    }
    // Without a chip, a Reply read behaves as a silent board does: it sleeps the whole total and
    // answers the time-out reply.
    if (!link.linkChip) {
        h.sleepMs(how.totalMs);
        r.elapsedMs = how.totalMs;
        r.reply = timeoutReply;
        return r;
    }

    const uint32_t start = h.tickMs();
    // Each byte resets both: lastByte measures the silence limit, and lastPass measures the
    // interval between host passes.
    uint32_t lastByte = start, lastPass = start;
    BoardLineCutter cutter;
    std::string text;
    auto finish = [&](WaitEnd end) -> ReadResult {
        r.end = end;
        r.elapsedMs = ticksSince(start, h.tickMs());
        if (end != WaitEnd::Done && lines && !cutter.partial().empty()) {
            if (how.line) how.line(cutter.partial(), false);
            r.partialShown = true;
        }
        // A Reply that ends other than Done answers the time-out reply, dropping any bytes already
        // collected.
        if (!lines) r.reply = end == WaitEnd::Done ? text : std::string(timeoutReply);
        return r;
    };
    auto late = [&] { return ticksSince(start, h.tickMs()) >= how.totalMs; };
    // A complete answer counts when its last byte came in time.
    auto complete = [&] { return finish(late() ? WaitEnd::TimedOut : WaitEnd::Done); };
    auto handOver = [&](const std::string& line) {
        if (how.line) how.line(line, true);
        ++r.lines;
    };

    for (;;) {
        tftdichip* chip = link.linkChip.get();
        // Closed or torn down meanwhile: nothing more can come.
        if (!chip || (lines && !link.connected)) return finish(WaitEnd::LinkLost);
        int32_t waiting = 0;
        const bool ok = chip->getReceiveQueueStatus(waiting);
        if (!ok && adapterGone(*chip)) {
            r.adapterGone = true;
            return finish(WaitEnd::LinkLost);
        }
        if (ok && waiting > 0) {
            uint8_t b = 0;
            int32_t got = 0;
            if (chip->read(&b, 1, got) && got == 1) {
                lastByte = lastPass = h.tickMs();
                if (!lines) {
                    // In prompt framing control bytes are dropped; the '>' itself is printable, so
                    // it is pushed here and then popped below.
                    if (!prompt || b >= 32) text.push_back(char(b));
                    if (b == (prompt ? promptByte : CR)) {
                        if (prompt) text.pop_back();
                        return complete();
                    }
                } else if (prompt && b == promptByte) {
                    if (!cutter.partial().empty()) handOver(cutter.partial());
                    r.closed = true;
                    return complete();
                } else if (const auto line = cutter.take(b)) {
                    handOver(*line);
                    if (!prompt && BoardLineCutter::closes(*line)) {
                        r.closed = true;
                        return complete();
                    }
                    if (how.maxLines > 0 && r.lines >= how.maxLines) return complete();
                    if (how.stop && how.stop()) return finish(WaitEnd::Cancelled);
                }
                // Checked after every byte, so a board that keeps sending cannot hold the read
                // past its total.
                if (late()) return finish(WaitEnd::TimedOut);
                continue;
            }
        }

        // Nothing queued.
        const uint32_t now = h.tickMs();
        const uint32_t elapsed = ticksSince(start, now);
        const uint32_t quiet = ticksSince(lastByte, now);
        const bool tooLong = elapsed >= how.totalMs;
        if (tooLong || (how.silenceMs > 0 && quiet >= how.silenceMs)) {
            // Only the silence limit marks it silent; the total limit wins when both hold.
            r.silent = !tooLong;
            return finish(WaitEnd::TimedOut);
        }
        if (how.passMs > 0 && ticksSince(lastPass, now) >= how.passMs) {
            if (how.hostPasses) h.waitPass();
            lastPass = h.tickMs();
        }
        if (how.stop && how.stop()) return finish(WaitEnd::Cancelled);
        if (!ok) {
            h.sleepMs(1);  // a status call refused for another reason must not spin
            continue;
        }
        // Sleep in the driver until a byte may have come or something is due,
        // instead of spinning on the queue count.
        const uint32_t at = h.tickMs();
        // Each bound is the time left to its deadline, floored at zero so the unsigned subtraction
        // cannot wrap. For example, totalMs 1000 with 300 gone and silenceMs 200 with the last
        // byte 150 ago gives min(700, 50) = 50 ms.
        uint32_t wait = how.totalMs - std::min(how.totalMs, ticksSince(start, at));
        if (how.silenceMs > 0)
            wait = std::min(wait, how.silenceMs - std::min(how.silenceMs, ticksSince(lastByte, at)));
        if (how.passMs > 0)
            wait = std::min(wait, how.passMs - std::min(how.passMs, ticksSince(lastPass, at)));
        // A zero wait loops straight back to poll the queue.
        if (wait > 0) chip->waitForData(wait);
    }
}

}  // namespace vorn
