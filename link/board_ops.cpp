#include "link/board_ops.h"

#include "link/vorn_com.h"

namespace vorn {

ReadyWait waitForReady(Link& link, const ReadyPolicy& policy, const QueryPause& pause) {
    ReadyWait w;
    const ReadyPoll p = pollReady(link, policy.tries, [&](const std::string& reply) {
        if (linkGoneAfter(link, reply)) {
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

bool boardAlive(Link& link, const AlivePolicy& policy, const QueryPause& pause, ReadyWait* wait) {
    ReadyPolicy asked;
    asked.tries = policy.tries;
    const ReadyWait w = waitForReady(link, asked, pause);
    if (wait) *wait = w;
    return w.end == WaitEnd::Done && w.queries <= policy.answerWithin;
}

bool readBoardInfo(Link& link,
                   const std::function<bool(int32_t param, const std::string& reply)>& each) {
    std::string reply;
    for (const int32_t param : boardInfoParams) {
        link.queryParam(param, reply);
        if (!each(param, reply)) return false;
    }
    return true;
}

bool linkGoneAfter(const Link& link, const std::string& reply) {
    return reply == timeoutReply && link.gone();
}

bool noResponse(Link& link) {
    const bool adapterOpened = link.connected;
    link.close();
    link.recordError(ComErr);
    return adapterOpened;
}

}  // namespace vorn
