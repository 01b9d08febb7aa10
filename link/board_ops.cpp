#include "link/board_ops.h"

#include "link/vorn_com.h"

namespace vorn {

ReadyWait waitForReady(const ReadyPolicy& policy, const QueryPause& pause) {
    ReadyWait w;
    const ReadyPoll p = pollReady(policy.tries, [&](const std::string& reply) {
        if (linkGoneAfter(reply)) {
            w.end = WaitEnd::LinkLost;
            return false;
        }
        if (pause && !pause(reply)) {
            w.end = WaitEnd::Cancelled;
            return false;
        }
        return true;
    });
    w.queries = p.queries;
    w.reply = p.reply;
    if (p.end == ReadyPoll::Ready) w.end = WaitEnd::Done;
    if (p.end == ReadyPoll::GaveUp) w.end = WaitEnd::TimedOut;
    return w;
}

bool boardAlive(const AlivePolicy& policy, const QueryPause& pause, ReadyWait* wait) {
    ReadyPolicy asked;
    asked.tries = policy.tries;
    const ReadyWait w = waitForReady(asked, pause);
    if (wait) *wait = w;
    return w.end == WaitEnd::Done && w.queries <= policy.answerWithin;
}

bool readBoardInfo(const std::function<bool(int32_t param, const std::string& reply)>& each) {
    std::string reply;
    for (const int32_t param : boardInfoParams) {
        queryParam(param, reply);
        if (!each(param, reply)) return false;
    }
    return true;
}

bool linkGoneAfter(const std::string& reply) {
    return reply == timeoutReply && linkDeviceGone();
}

void closeLink() {
    if (linkChip && linkChip->fconnected) linkChip->closeDevice();
    connected = false;
}

bool noResponse() {
    const bool adapterOpened = connected;
    closeLink();
    tallyError(ComErr);
    return adapterOpened;
}

void tallyError(uint8_t code) {
    ++errorCount;
    lastError = code;
}

}  // namespace vorn
