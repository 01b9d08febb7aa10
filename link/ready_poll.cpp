/*
 * Polls the readiness parameter and reports how the wait ended. Each pass queries, checks the
 * link, shows the reply, pauses, and only then judges the try count and the reply, in that order.
 */
#include "link/ready_poll.h"

#include "link/board_ops.h"
#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn {

bool saysReady(const std::string& reply) { return reply.find("253") != std::string::npos; }

ReadyResult waitForReady(Link& link, const ReadyPolicy& policy, const StopTest& stop,
                         const std::function<void(const std::string& reply)>& eachReply) {
    ReadyResult r;
    for (;;) {
        link.queryParam(readyParam, r.reply, policy.replyMs);
        ++r.queries;
        if (linkGoneAfter(link, r.reply)) {
            r.end = WaitEnd::LinkLost;
            return r;
        }
        if (eachReply) eachReply(r.reply);
        const bool ready = saysReady(r.reply);
        const bool pause = policy.pauseAfterReady || !ready;
        // A false from waitMs means the pause was stopped early. The stop test is asked again even
        // when no pause was taken.
        if ((pause && !host().waitMs(policy.pauseMs, stop)) || (stop && stop())) {
            r.end = WaitEnd::Cancelled;
            return r;
        }
        // The limit is judged before readiness, so a ready reply to the last query still ends
        // TimedOut, with lateAt 0.
        if (r.queries >= policy.tries) {
            r.end = WaitEnd::TimedOut;
            return r;
        }
        if (ready) {
            // With finalizerAlivePolicy (11 tries, answerWithin 3), a ready reply at query 5 ends
            // TimedOut with lateAt 5.
            const bool late = policy.answerWithin > 0 && r.queries > policy.answerWithin;
            r.end = late ? WaitEnd::TimedOut : WaitEnd::Done;
            r.lateAt = late ? r.queries : 0;
            return r;
        }
    }
}

}  // namespace vorn
