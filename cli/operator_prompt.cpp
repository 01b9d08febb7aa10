/*
 * Shows the finalizer's operator prompts on stderr and waits for Enter on standard input, or only
 * logs them when --yes answered them in advance.
 */
#include "cli/operator_prompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/session.h"

namespace vorn::cli {

bool OperatorPrompts::possible() const {
    return m_answered || isatty(STDIN_FILENO) == 1;
}

void OperatorPrompts::ask(const std::string& text) const {
    std::string shown;
    // The '\r' line breaks of the box text become newlines; trailing ones are dropped so the
    // prompt line follows the text directly.
    for (char c : text) shown += c == '\r' ? '\n' : c;
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    if (m_answered) {
        std::fprintf(stderr, "vornctl: operator: %s\nvornctl: (answered by --yes)\n",
                     shown.c_str());
        return;
    }
    std::fprintf(stderr, "\n%s\n[press Enter to go on, Ctrl-C to stop] ", shown.c_str());
    std::fflush(stderr);
    for (;;) {
        Session::checkCancelled();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Polls in 100 ms slices so checkCancelled can throw on an interrupt during the wait; only
        // a newline ends the wait, and any other character is read and ignored.
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw CliError(ExitCancelled, "the operator's answer did not come (input ended)");
        if (c == '\n') return;
    }
}

}  // namespace vorn::cli
