/*
 * Asks the board's version parameters in order over the link and keeps the time-out and
 * no-response bookkeeping beside them, so each program runs the same wire exchange.
 */
#include "link/board_ops.h"

#include "link/vorn_com.h"

namespace vorn {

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
    // Taken before closing, so the answer tells whether the adapter was open on entry.
    const bool adapterOpened = link.connected;
    link.close();
    link.recordError(ComErr);
    return adapterOpened;
}

}  // namespace vorn
