// vornctl: the board link from the command line, for stations that script
// their work. The same link library and the same transfers as the windows; one
// command a run; data on stdout, messages on stderr, the outcome in the exit
// status, and on request a JSON record of the run and a wire trace.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QFile>

#include "cli/commands.h"
#include "finalize/production_log.h"
#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "remote/param_table_csv.h"

using namespace vorn;
using namespace vorn::cli;

namespace {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    return code;
}

bool isHelp(const std::string& w) {
    return w == "--help" || w == "-h";
}

// Finds the command named by the first words; `used` is how many words it took.
const Command* findCommand(const std::vector<std::string>& words, size_t& used) {
    const Command* best = nullptr;
    for (const auto& c : commands()) {
        if (c.words.size() > words.size()) continue;
        bool match = true;
        for (size_t i = 0; i < c.words.size(); ++i) match = match && c.words[i] == words[i];
        if (match && (!best || c.words.size() > best->words.size())) best = &c;
    }
    used = best ? best->words.size() : 0;
    return best;
}

bool isGroup(const std::string& word) {
    for (const auto& c : commands())
        if (c.words.size() > 1 && c.words[0] == word) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> commandLine(argv + 1, argv + argc);
    GlobalOptions g;
    // The run's one link to the board, handed to the session.
    Link link;
    if (std::string err = takeLinkOptions(argc, argv, g.link); !err.empty())
        return fail(ExitUsage, err);

    // The program's own options may stand before or after the command; "--"
    // hands everything after it to the command.
    std::vector<std::string> words;
    bool help = false, version = false, ended = false;
    std::string indexText;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (ended) {
            words.push_back(w);
            continue;
        }
        std::string name = w, value;
        bool hasValue = false;
        if (auto eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = w.substr(0, eq);
            value = w.substr(eq + 1);
            hasValue = true;
        }
        if (name == "--index" || name == "--record") {
            if (!hasValue) {
                if (i + 1 >= argc) return fail(ExitUsage, name + " needs a value");
                value = argv[++i];
            }
            (name == "--index" ? indexText : g.recordFile) = value;
        } else if (isHelp(w)) {
            help = true;
        } else if (w == "--version") {
            version = true;
        } else if (w == "--virtual-time") {
            g.virtualTime = true;
        } else if (w == "--prompt-firmware") {
            g.promptFirmware = true;
        } else {
            if (w == "--") ended = true;
            words.push_back(w);
        }
    }
    if (g.link.simKnobs == "help") {
        // The knobs' help comes as the error text of binding the driver.
        g.link.driver = "sim";
        std::string text = bindDriverFromOptions(link, g.link);
        std::printf("%s\n", text.c_str());
        return ExitOk;
    }
    if (version) {
        std::printf("vornctl %s\n", VORN_VERSION);
        return ExitOk;
    }

    size_t used = 0;
    const Command* cmd = findCommand(words, used);
    if (!cmd) {
        if (!words.empty() && isGroup(words[0])) {
            if (help) {
                std::fputs(groupHelp(words[0]).c_str(), stdout);
                return ExitOk;
            }
            std::string subs;
            for (const auto& c : commands())
                if (c.words.size() > 1 && c.words[0] == words[0])
                    subs += (subs.empty() ? "" : ", ") + c.words[1];
            return fail(ExitUsage, (words.size() > 1 ? "\"" + words[0] + "\" has no subcommand \"" +
                                                           words[1] + "\""
                                                     : "\"" + words[0] + "\" needs a subcommand") +
                                       " (" + subs + "); see vornctl " + words[0] + " --help");
        }
        if (help) {
            std::fputs(programHelp().c_str(), stdout);
            return ExitOk;
        }
        if (words.empty()) return fail(ExitUsage, "no command given; see vornctl --help");
        if (words[0] == "list") {
            // The first driver program's verb.
            cmd = &commands()[0];
            used = 1;
        } else if (words[0].rfind("-", 0) == 0) {
            return fail(ExitUsage,
                        "unknown option " + words[0] + "; a command's options follow the command");
        } else {
            return fail(ExitUsage, "unknown command \"" + words[0] + "\"; see vornctl --help");
        }
    }
    if (help) {
        std::fputs(commandHelp(*cmd).c_str(), stdout);
        return ExitOk;
    }

    ParsedArgs args;
    try {
        if (!indexText.empty()) {
            g.index = parseNumber(indexText, "--index");
            if (g.index < 0) return fail(ExitUsage, "--index counts from 0");
            if (!g.link.device.empty())
                return fail(ExitUsage, "choose the adapter by --device or by --index, not both");
        }
        args = parseArgs(std::vector<std::string>(words.begin() + long(used), words.end()),
                         cmd->options, cmd->minArgs, cmd->maxArgs, cmd->name());
    } catch (const CliError& e) {
        return fail(e.code(), e.what());
    }

    // A record that cannot be written stops the run before it touches a board.
    finalize::LogAppender recordLog;
    if (!g.recordFile.empty()) {
        QString err;
        if (!recordLog.open(QFile::decodeName(QByteArray::fromStdString(g.recordFile)), err))
            return fail(ExitFile, err.toLocal8Bit().toStdString());
    }

    static VirtualTimeHost virtualHost;
    if (g.virtualTime) {
        if (g.link.driver != "sim")
            return fail(ExitUsage, "--virtual-time goes with --driver sim only");
        setHost(&virtualHost);
    }

    // The finalizer's configuration for firmware that ends every answer with
    // ">": the replies are cut there, and the finalizer's jobs speak its way.
    if (g.promptFirmware) link.setFraming(Framing::Prompt);

    Session session(link, g);
    session.record().setCommand(commandLine, cmd->name());
    Session::installCancelHandlers();
    int rc = ExitOk;
    std::string message;
    try {
        if (cmd->needsDriver) {
            if (std::string err = bindDriverFromOptions(link, g.link); !err.empty())
                throw CliError(!g.link.traceFile.empty() && !wireTraceOn() ? ExitFile : ExitUsage,
                               err, noErr);
            session.record().setDriver(link.driver() ? link.driver()->name() : "");
        }
        rc = cmd->run(session, args);
    } catch (const CliError& e) {
        rc = e.code();
        message = e.what();
        session.countError(e.tally());
    } catch (const ConvertError& e) {
        rc = ExitBoard;
        message = e.what();
        session.countError(SyncErr);
    } catch (const remote::TableFileError& e) {
        rc = ExitFile;
        message = e.what();
        session.countError(FileErr);
    } catch (const std::exception& e) {
        rc = ExitFailed;
        message = e.what();
    }
    if (!message.empty()) fail(rc, message);

    link.unbindDriver();
    closeWireTrace();
    if (recordLog.isOpen()) {
        session.record().finish(rc, message);
        QString err;
        if (!recordLog.append(QByteArray::fromStdString(session.record().json(link)), err)) {
            fail(ExitFile, err.toLocal8Bit().toStdString());
            if (rc == ExitOk) rc = ExitFile;
        }
    }
    return rc;
}
