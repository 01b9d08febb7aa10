// vornctl: a small driver program for the board link, on the same library as
// the windows. One verb a run; the reply goes to stdout with control bytes
// visible, messages to stderr, and the exit status says what happened.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "link/drivers/driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "visible_text.h"

using namespace vorn;

namespace {

enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitNoAdapter = 3, ExitTimeout = 4, ExitDevice = 5 };

const char* usage =
    "usage: vornctl [LINK OPTIONS] VERB [ARGS]\n"
    "\n"
    "Talk to a Vorn board through its USB-serial adapter, one line at a time.\n"
    "\n"
    "Verbs:\n"
    "  list                 the adapters found: index, serial text, description\n"
    "  send TEXT            send one line, print the reply line (1000 ms time-out)\n"
    "  query N              ask parameter N (\"N?\"), print the reply line (500 ms)\n"
    "  set N V [--ack] [--wen]\n"
    "                       set parameter N to V; --ack sends \"N=V!\" and prints the\n"
    "                       reply (200 ms); --wen sends \"wen=1\" first (store in EEPROM)\n"
    "\n"
    "Replies are printed exactly as received with control bytes visible (a carriage\n"
    "return as \\r), or -9999 when no complete line came in time.\n"
    "\n"
    "Exit status: 0 a reply came (or the set was sent), 2 bad arguments,\n"
    "3 no adapter found, 4 time-out, 5 the adapter could not be opened or went away,\n"
    "1 any other failure.\n"
    "\n";

int fail(int code, const std::string& message) {
    std::cerr << "vornctl: " << message << "\n";
    return code;
}

bool parseInt(const std::string& s, int32_t& v) {
    try {
        v = textToInt(s);
        return true;
    } catch (const ConvertError&) {
        return false;
    }
}

std::string driverHint() {
    Driver* d = activeDriver();
    if (!d) return {};
    std::string why = d->lastErrorText();
    return why.empty() ? std::string() : " (" + why + ")";
}

// Lists the adapters; answers an exit code, ExitOk when at least one is there.
int listAdapters(bool print) {
    std::string message;
    createDeviceList(message);
    if (!linkChip) return fail(ExitNoAdapter, "cannot list adapters" + driverHint());
    if (deviceCount == 0) {
        std::string looked = activeDriver() ? activeDriver()->searchDescription() : std::string();
        return fail(ExitNoAdapter, "no adapter found" + (looked.empty() ? "" : ": " + looked));
    }
    if (print)
        for (uint32_t i = 0; i < deviceCount; ++i)
            std::cout << i << "\t" << deviceTable[i].serial << "\t" << deviceTable[i].description << "\n";
    return ExitOk;
}

int openAdapter(const std::string& serial) {
    if (int rc = listAdapters(false)) return rc;
    int32_t index = 0;
    if (!serial.empty()) {
        index = -1;
        for (uint32_t i = 0; i < deviceCount; ++i)
            if (deviceTable[i].serial == serial) index = int32_t(i);
        if (index < 0) return fail(ExitNoAdapter, "no adapter with serial text \"" + serial + "\"");
    }
    std::string message;
    connectDevice(index, message);
    if (!connected) {
        std::string text = message.rfind("### ERROR: ", 0) == 0 ? message.substr(11) : message;
        return fail(ExitDevice, text + " (" + deviceTable[size_t(index)].serial + ")" + driverHint());
    }
    return ExitOk;
}

int printReply(const std::string& reply) {
    std::cout << cli::visibleText(reply) << "\n";
    if (reply == timeoutReply) {
        Driver* d = activeDriver();
        if (d && d->lastErrorWasDeviceGone()) return fail(ExitDevice, "the adapter went away" + driverHint());
        return fail(ExitTimeout, "no reply in time");
    }
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    LinkOptions link;
    std::string err = takeLinkOptions(argc, argv, link);
    if (!err.empty()) return fail(ExitUsage, err);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool ack = false, wen = false;
    std::vector<std::string> words;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << usage << linkOptionsHelp();
            return ExitOk;
        }
        if (a == "--ack") ack = true;
        else if (a == "--wen") wen = true;
        else if (a.rfind("--", 0) == 0) return fail(ExitUsage, "unknown option " + a + "; see vornctl --help");
        else words.push_back(a);
    }
    if (words.empty()) return fail(ExitUsage, "no verb given; see vornctl --help");
    const std::string verb = words[0];
    const size_t wanted = verb == "list" ? 1 : verb == "send" || verb == "query" ? 2 : verb == "set" ? 3 : 0;
    if (wanted == 0) return fail(ExitUsage, "unknown verb \"" + verb + "\"; see vornctl --help");
    if (words.size() != wanted) return fail(ExitUsage, "\"" + verb + "\" takes " + std::to_string(wanted - 1) + " argument(s); see vornctl --help");
    if ((ack || wen) && verb != "set") return fail(ExitUsage, "--ack and --wen go with \"set\"");
    int32_t n = 0, v = 0;
    if ((verb == "query" || verb == "set") && !parseInt(words[1], n))
        return fail(ExitUsage, "parameter number \"" + words[1] + "\" is not a whole number");
    if (verb == "set" && !parseInt(words[2], v))
        return fail(ExitUsage, "value \"" + words[2] + "\" is not a whole number");

    err = bindDriverFromOptions(link);
    if (!err.empty()) return fail(ExitUsage, err);

    int rc = ExitOk;
    try {
        if (verb == "list") {
            rc = listAdapters(true);
        } else if ((rc = openAdapter(link.device)) == ExitOk) {
            std::string reply;
            if (verb == "send") {
                transact(words[1], 1000, reply);
                rc = printReply(reply);
            } else if (verb == "query") {
                queryParam(n, reply);
                rc = printReply(reply);
            } else if (ack) {
                setParamAck(n, v, wen, reply);
                rc = printReply(reply);
            } else {
                setParam(n, v, false, wen);
            }
        }
    } catch (const std::exception& e) {
        rc = fail(ExitFailed, e.what());
    }
    releaseLink();
    unbindDriver();
    return rc;
}
