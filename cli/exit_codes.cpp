/*
 * Maps exit statuses to the words of the run record and to the link's error-tally codes, and
 * builds the CliError that carries both. The two-argument constructor takes its tally from
 * tallyFor, so an error thrown with only a status is counted as its kind says.
 */
#include "cli/exit_codes.h"

#include "link/vorn_com.h"

namespace vorn::cli {

const char* exitName(int code) {
    switch (code) {
        case ExitOk:
            return "ok";
        case ExitFailed:
            return "failed";
        case ExitUsage:
            return "usage";
        case ExitNoAdapter:
            return "no adapter";
        case ExitTimeout:
            return "time-out";
        case ExitDevice:
            return "device";
        case ExitBoard:
            return "board error";
        case ExitFile:
            return "file error";
        case ExitDiffers:
            return "differs";
        case ExitProgramming:
            return "programming failed";
        case ExitCancelled:
            return "cancelled";
    }
    // A number outside the enum reads as "failed", the same word as ExitFailed.
    return "failed";
}

uint8_t tallyFor(int code) {
    switch (code) {
        case ExitTimeout:
            return TimeOutErr;
        case ExitFile:
            return FileErr;
        case ExitNoAdapter:
        case ExitDevice:
            return ComErr;
        case ExitBoard:
            return SyncErr;
        case ExitCancelled:
            return CancelErr;
        case ExitProgramming:
            return FlashErr;
        // ExitOk, ExitFailed, ExitUsage, ExitDiffers and any other number are not counted.
        default:
            return noErr;
    }
}

CliError::CliError(int code, const std::string& message, uint8_t tally)
    : std::runtime_error(message), m_code(code), m_tally(tally) {}

CliError::CliError(int code, const std::string& message)
    : CliError(code, message, tallyFor(code)) {}

}  // namespace vorn::cli
