#include "link/ready_poll.h"

#include "link/vorn_com.h"

namespace vorn {

bool saysReady(const std::string& reply) { return reply.find("253") != std::string::npos; }

ReadyPoll pollReady(Link& link, int tries, const std::function<bool(const std::string& reply)>& after) {
    ReadyPoll r;
    for (;;) {
        link.queryParam(readyParam, r.reply);
        ++r.queries;
        if (after && !after(r.reply)) {
            r.end = ReadyPoll::Stopped;
            return r;
        }
        if (r.queries >= tries) {
            r.end = ReadyPoll::GaveUp;
            return r;
        }
        if (saysReady(r.reply)) {
            r.end = ReadyPoll::Ready;
            return r;
        }
    }
}

}  // namespace vorn
