#pragma once
// vornctl's exit status and the error that carries one up to main. A station's
// script tells the outcomes apart by number; the message goes to stderr.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorn::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1,       // anything not covered below (a bug, memory...)
    ExitUsage = 2,        // bad command line
    ExitNoAdapter = 3,    // no adapter found, or none with the serial text or index asked for
    ExitTimeout = 4,      // the board did not answer in time
    ExitDevice = 5,       // the adapter could not be opened, or went away
    ExitBoard = 6,        // the board answered, but not as it should
    ExitFile = 7,         // a file could not be read or written, or is not what it should be
    ExitDiffers = 8,      // table compare: the board holds other values than the table
    ExitProgramming = 9,  // avrdude failed, or the ISP probe did not pass
    ExitCancelled = 130,  // interrupted (SIGINT or SIGTERM)
};

// The word for an exit status in the run record ("ok", "time-out"...).
const char* exitName(int code);

// A failure that ends the command. `tally` is the link's error code it counts
// as (noErr: it is not counted, as for a usage error).
class CliError : public std::runtime_error {
  public:
    CliError(int code, const std::string& message, uint8_t tally);
    CliError(int code, const std::string& message);  // the tally code that fits `code`
    int code() const { return m_code; }
    uint8_t tally() const { return m_tally; }

  private:
    int m_code;
    uint8_t m_tally;
};

// The error-tally code that fits an exit status (noErr for usage and success).
uint8_t tallyFor(int code);

}  // namespace vorn::cli
