#pragma once
// The finalizer's message boxes that ask the operator to do something with
// the board (set a jumper, plug a cable) before the job goes on. On the
// command line they are asked on the terminal, or answered in advance with
// --yes by a station that has done it already.

#include <string>

namespace vorn::cli {

class OperatorPrompts {
  public:
    // `answered`: --yes was given.
    explicit OperatorPrompts(bool answered) : m_answered(answered) {}

    // Whether the prompts can be answered at all: --yes, or a terminal on
    // standard input.
    bool possible() const;

    // Shows `text` (its "\r" are line breaks) on stderr and waits for Enter,
    // or notes that --yes answered it. Throws ExitCancelled when standard input
    // ends or the run is interrupted.
    void ask(const std::string& text) const;

  private:
    bool m_answered;
};

}  // namespace vorn::cli
