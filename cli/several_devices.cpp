/*
 * Runs one board command on several adapters at once by starting one child vornctl per adapter.
 * runOnEachDevice takes the serials, listed with --all or given with --device. planDeviceRuns
 * rewrites the command line per serial, with its own --device, port options and trace file, and
 * refuses combinations that would clash. The adapter and port locks are then probed and the record
 * file checked before any child starts. The children run in their own process groups and write
 * through pipes, which one poll loop reads along with a self-pipe that the signal handler writes
 * to. The loop also forwards interrupts, prefixes each whole line with the serial and reaps the
 * exits, and the program ends with a tab-separated summary and the worst exit status.
 */
#include "cli/several_devices.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <QFile>

#include "cli/device_lock.h"
#include "finalize/avrdude_commands.h"
#include "finalize/production_log.h"
#include "finalize/record_writer.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "sim/sim_driver.h"

// The process environment, copied into each child's environment by spawnRun.
extern char** environ;

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// ---- exit statuses ------------------------------------------------------------------

int severity(int code) {
    // Ranks exit codes for worseExit. ExitCancelled ranks above all others, and ExitFailed and
    // unknown codes share rank 9. For example, ExitDiffers (1) against ExitTimeout (2) gives
    // ExitTimeout.
    switch (code) {
        case ExitOk:
            return 0;
        case ExitDiffers:
            return 1;
        case ExitTimeout:
            return 2;
        case ExitBoard:
            return 3;
        case ExitProgramming:
            return 4;
        case ExitDevice:
            return 5;
        case ExitNoAdapter:
            return 6;
        case ExitFile:
            return 7;
        case ExitUsage:
            return 8;
        case ExitCancelled:
            return 10;
        default:  // ExitFailed and anything unknown: a fault of the program
            return 9;
    }
}

// ---- the boards' command lines ---------------------------------------------------

struct PortOption {
    std::string name;  // "--diamex"
    // The ports given as SERIAL=PORT. A later value for the same serial replaces the earlier one.
    std::map<std::string, std::string> perSerial;
    std::string forAll;  // a port given without a serial
    bool given = false;
};

std::string optionValueName(const std::string& word) {
    // "--diamex=/dev/ttyUSB0" gives "--diamex". A word without "=" comes back whole.
    return word.substr(0, word.find('='));
}

// FILE with "-SERIAL" before its extension: each board's own trace.
std::string traceFileOf(const std::string& file, const std::string& serial) {
    // Every byte of the serial other than letters, digits, "-" and "_" becomes "_", so a serial
    // cannot add a path separator. For example, "log/run.txt" with serial "A 1/2" gives
    // "log/run-A_1_2.txt".
    std::string safe;
    for (unsigned char c : serial) safe += std::isalnum(c) || c == '-' || c == '_' ? char(c) : '_';
    const fs::path p(file);
    const std::string ext = p.extension().string();
    return (p.parent_path() / (p.stem().string() + "-" + safe + ext)).string();
}

// The device path a port text names, by the device it leads to where it is one.
std::string portDevice(const std::string& pattern, const std::string& port) {
    const std::string path = finalize::comPortDevice(pattern, QString::fromLocal8Bit(port.c_str()))
                                 .toLocal8Bit()
                                 .toStdString();
    std::error_code ec;
    // Resolving links lets two texts naming one device compare equal in planDeviceRuns. When the
    // path cannot be resolved, it is used as written.
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

// ---- the operator's interrupt ----------------------------------------------------

constexpr std::array<int, 3> forwarded = {SIGINT, SIGTERM, SIGHUP};
// One counter per forwarded signal, raised by onSignal. The main loop compares it with each
// child's forwardedSignals.
volatile std::sig_atomic_t g_signals[forwarded.size()] = {};
// The write end of the wake pipe, set by runOnEachDevice.
int g_wake = -1;

// Set in the environment of each board's own run.
const char* const boardRunMark = "VORNCTL_BOARD_RUN";

extern "C" void onSignal(int sig) {
    for (size_t i = 0; i < forwarded.size(); ++i)
        if (forwarded[i] == sig) g_signals[i] = g_signals[i] + 1;
    // errno is saved and restored around write because the handler may interrupt code that reads
    // errno. The pipe is non-blocking, so a full pipe cannot stall the handler.
    const int saved = errno;
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(g_wake, &c, 1);
    errno = saved;
}

// ---- one board's run ----------------------------------------------------------------

struct Child {
    // serial as given, and its escaped form used as the output prefix.
    std::string serial, shownSerial;
    pid_t pid = -1;
    // An entry becomes -1 once that pipe is closed.
    int fd[2] = {-1, -1};  // its standard output and standard error
    // The unfinished line of each stream, kept until its newline comes.
    std::string pending[2];
    bool reaped = false;
    // Holds ExitFailed until waitpid gives a real status.
    int exitCode = ExitFailed;
    std::string message;  // its last "vornctl: " message
    // How many of each forwarded signal this child has already been sent.
    int forwardedSignals[forwarded.size()] = {};
};

void showLine(Child& c, int stream, const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Stream 1 is standard error. Its last line starting "vornctl: " becomes the child's message
    // in the summary.
    if (stream == 1 && text.rfind("vornctl: ", 0) == 0) c.message = text.substr(9);
    const std::string out = c.shownSerial + ": " + shownLine(text) + "\n";
    std::FILE* to = stream == 0 ? stdout : stderr;
    std::fwrite(out.data(), 1, out.size(), to);
    std::fflush(to);
}

// Takes what a child wrote; whole lines are shown at once, so two boards'
// lines never mix within a line.
void take(Child& c, int stream, const char* data, size_t n) {
    // Each complete line is shown without its newline, and the remainder waits for the next read.
    std::string& p = c.pending[stream];
    p.append(data, n);
    for (size_t nl; (nl = p.find('\n')) != std::string::npos;) {
        showLine(c, stream, p.substr(0, nl));
        p.erase(0, nl + 1);
    }
    // A line that never ends is shown in pieces.
    if (p.size() >= 65536) {
        showLine(c, stream, p);
        p.clear();
    }
}

// The words that started this program before its own arguments: its name,
// or, for a program started through the dynamic loader ("ld.so --library-path
// DIR vornctl"), the loader, its options and the program, for then the
// running file is the loader.
std::vector<std::string> startWords(const std::string& program,
                                    const std::vector<std::string>& words) {
    // /proc/self/cmdline holds argv separated by NUL bytes. When its tail equals words, everything
    // before that tail is the start words. For example, "ld.so --library-path DIR vornctl
    // production ..." with words "production ..." gives the first four entries.
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return {program};
    std::string all;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
    std::fclose(f);
    std::vector<std::string> cmdline;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        cmdline.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // At least one start word must remain, and the tail must match exactly. Otherwise the
    // program's own name is used alone.
    if (cmdline.size() <= words.size() ||
        !std::equal(words.begin(), words.end(), cmdline.end() - long(words.size())))
        return {program};
    return {cmdline.begin(), cmdline.end() - long(words.size())};
}

// argv is the start words followed by the run's words. Returns -1 when posix_spawn fails.
pid_t spawnRun(const std::vector<std::string>& start, const DeviceRun& run, int out, int err) {
    std::vector<std::string> all = start;
    all.insert(all.end(), run.words.begin(), run.words.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Questions cannot be asked of one operator by several boards at once:
    // the runs have no terminal (they were checked to need none).
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own: the terminal's Ctrl-C reaches this program alone,
    // which passes it on once to each; two would end a run at once.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : forwarded) sigaddset(&defaults, s);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // With 0, the child leads a new process group of its own.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // The marker goes in exactly once: any inherited copy is dropped, and isBoardRun tests for it
    // in the child.
    std::vector<std::string> env = {std::string(boardRunMark) + "=1"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(std::string(boardRunMark) + "=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Runs this same program file. argv[0] and the loader words come from start.
    const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The serials of every adapter the driver lists.
std::vector<std::string> listedSerials(const LinkOptions& options) {
    LinkOptions o = options;
    // The driver is bound only for listing, and unbound before the function returns or throws for
    // an empty list. A failure to bind counts as a usage error.
    o.traceFile.clear();  // listing crosses no wire
    Link link;
    if (std::string err = bindDriverFromOptions(link, o, programDrivers()); !err.empty())
        throw CliError(ExitUsage, err);
    std::string message;
    link.createDeviceList(message);
    std::vector<std::string> serials;
    for (uint32_t i = 0; link.linkChip && i < link.deviceCount; ++i)
        serials.push_back(link.deviceTable[i].serial);
    const std::string looked = link.driver() ? link.driver()->searchDescription() : std::string();
    link.unbindDriver();
    if (serials.empty())
        throw CliError(ExitNoAdapter, "no adapter found" + (looked.empty() ? "" : ": " + looked));
    return serials;
}

}  // namespace

// True in every child that runOnEachDevice starts.
bool isBoardRun() { return std::getenv(boardRunMark) != nullptr; }

bool namesSeveralDevices(const CommandLine& line) {
    return line.allDevices || line.devices.size() > 1;
}

int worseExit(int a, int b) {
    // On equal severity, a is kept.
    return severity(b) > severity(a) ? b : a;
}

std::string shownLine(const std::string& bytes) {
    // Keeps tab and printable ASCII, and writes other control bytes and DEL as \xNN. For example,
    // ESC "[2J" becomes "\x1B[2J". UTF-8 sequences are checked below.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    const auto escape = [&](unsigned char c) { out += {'\\', 'x', hex[c >> 4], hex[c & 15]}; };
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence stays, unless it is a C1 control (U+0080 to
        // U+009F), which terminals may obey as an escape.
        const size_t len = c >= 0xF0 && c < 0xF5   ? 4
                           : c >= 0xE0             ? 3
                           : c >= 0xC2 && c < 0xE0 ? 2
                                                   : 0;
        bool whole = len > 0 && i + len <= bytes.size();
        for (size_t k = 1; whole && k < len; ++k)
            whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        // E0 followed by a byte below A0 is overlong. ED followed by A0 or above encodes a
        // surrogate.
        if (whole && len == 3) {
            const unsigned char d = bytes[i + 1];
            whole = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);  // overlong, surrogate
        }
        // F0 followed by a byte below 90 is overlong. F4 followed by 90 or above lies beyond
        // U+10FFFF.
        if (whole && len == 4) {
            const unsigned char d = bytes[i + 1];
            whole = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (whole && len == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)
            whole = false;
        // Only the lead byte is escaped. The bytes after it are judged afresh on the next turns.
        if (!whole) {
            escape(c);
            ++i;
            continue;
        }
        out.append(bytes, i, len);
        i += len;
    }
    return out;
}

std::vector<DeviceRun> planDeviceRuns(const std::vector<std::string>& words,
                                      const CommandLine& line, const CommandParser& parser,
                                      const std::vector<std::string>& serials) {
    const Command& cmd = *line.command;
    const std::string name = cmd.name();
    // A board's own run names one adapter; should one name more, it must not
    // start runs of its own.
    if (std::getenv(boardRunMark))
        throw CliError(ExitFailed,
                       "a board's run was handed several adapters; this is a fault of vornctl");
    // Commands that need no driver or have no record counts are refused, so only board commands
    // are split.
    if (!cmd.needsDriver || !recordCounts(cmd))
        throw CliError(ExitUsage, "\"" + name + "\" works on no board; name one adapter at most");
    if (line.allDevices && !line.devices.empty())
        throw CliError(ExitUsage, "choose the adapters by --device or by --all, not both");
    if (line.global.index >= 0)
        throw CliError(ExitUsage, "choose the adapters by --device or --all, not by --index");
    // Each run finds its adapter by serial, so a repeated serial would give two runs the same
    // board.
    std::set<std::string> seen;
    for (const std::string& s : serials)
        if (!seen.insert(s).second)
            throw CliError(
                ExitUsage,
                line.allDevices
                    ? "two adapters have the serial text " + visibleBytes(s) +
                          ", and each board's run finds its adapter by it; give them "
                          "serial texts of their own, or run them one at a time by --index"
                    : "the adapter " + visibleBytes(s) + " is named twice; each board runs once");
    // Every board's table into one file: each would overwrite the others'.
    if (name == "table read" && !line.args.positional.empty() && line.args.positional[0] != "-")
        throw CliError(ExitUsage, "several boards' tables would overwrite each other in " +
                                      visibleBytes(line.args.positional[0]) +
                                      "; read them one board at a time, or to standard output (-)");
    const auto hasOption = [&](const char* o) {
        return std::any_of(cmd.options.begin(), cmd.options.end(),
                           [&](const OptionSpec& s) { return s.name == o; });
    };
    // The children's standard input is /dev/null, so a command that may ask the operator must be
    // given --yes.
    if (hasOption("--yes") && !line.args.has("--yes"))
        throw CliError(ExitUsage,
                       "\"" + name +
                           "\" may ask the operator, and several boards cannot ask one terminal at "
                           "once; set up every board as it asks and give --yes");

    // The options that take a value, so that their values are not read as
    // options of ours.
    std::set<std::string> takesValue;
    // Records which options take a value, so that the next word is copied along with its option.
    // That word is then not read as --device, --trace or a port.
    for (const CLI::Option* o : parser.app().get_options())
        if (o->get_items_expected_max() > 0)
            for (const std::string& n : o->get_lnames()) takesValue.insert("--" + n);
    for (const OptionSpec& o : cmd.options)
        if (o.takesValue) takesValue.insert(o.name);

    std::vector<PortOption> ports;
    for (const char* o : {"--diamex", "--com-port"})
        if (hasOption(o)) ports.push_back({o, {}, {}, false});
    std::string trace;
    // Words after "--" are not parsed and go unchanged to the end of each run's command line.
    const auto end = std::find(words.begin(), words.end(), std::string("--"));
    std::vector<std::string> kept;
    for (auto it = words.begin(); it != end; ++it) {
        const std::string& w = *it;
        const std::string option = optionValueName(w);
        // True for "--trace=FILE", where the value is inside the word.
        const bool inlineValue = option.size() < w.size() && option.rfind("--", 0) == 0;
        std::string value;
        const bool ours = option == "--device" || option == "--trace" ||
                          std::any_of(ports.begin(), ports.end(),
                                      [&](const PortOption& p) { return p.name == option; });
        // Each run gets its own --device instead of --all.
        if (w == "--all") continue;
        if (ours) {
            if (inlineValue)
                value = w.substr(option.size() + 1);
            else if (it + 1 != end)
                value = *++it;
            if (option == "--trace") trace = value;
            for (PortOption& p : ports) {
                if (p.name != option) continue;
                p.given = true;
                // SERIAL=PORT: that board's own; PORT alone: every board's.
                const auto eq = value.rfind('=');
                if (eq == std::string::npos) {
                    p.forAll = value;
                } else {
                    const std::string serial = value.substr(0, eq);
                    // Only serials of this run may be given a port.
                    if (std::find(serials.begin(), serials.end(), serial) == serials.end())
                        throw CliError(ExitUsage, p.name + " " + value +
                                                      " names an adapter the run has not: " +
                                                      visibleBytes(serial));
                    p.perSerial[serial] = value.substr(eq + 1);
                }
            }
            continue;
        }
        kept.push_back(w);
        if (!inlineValue && takesValue.count(w) && it + 1 != end) kept.push_back(*++it);
    }

    std::vector<DeviceRun> runs;
    std::map<std::string, std::string> portUser;  // device path, serial
    for (const std::string& serial : serials) {
        // A run is built as --device=SERIAL, then the kept words, then each port option, then the
        // trace file, then the "--" tail. With serials A and B and "--trace t.log", A's run gets
        // "--trace=t-A.log".
        DeviceRun r{serial, {"--device=" + serial}};
        r.words.insert(r.words.end(), kept.begin(), kept.end());
        for (const PortOption& p : ports) {
            const auto own = p.perSerial.find(serial);
            const std::string port = own != p.perSerial.end() ? own->second : p.forAll;
            // The boot loader's port is found by the port that changes as
            // the adapter opens: with several opening at once it could be
            // another board's.
            if (port.empty()) {
                throw CliError(ExitUsage, "the adapter " + visibleBytes(serial) + " has no " +
                                              p.name + "; with several boards give each its own: " +
                                              p.name + " " + visibleBytes(serial) + "=PORT");
            }
            // Resolved device paths are compared, so two names for one device still count as
            // shared.
            const std::string device = portDevice(line.global.link.comPattern, port);
            if (const auto [at, fresh] = portUser.emplace(device, serial); !fresh)
                throw CliError(ExitUsage, "the adapters " + visibleBytes(at->second) + " and " +
                                              visibleBytes(serial) + " would share the port " +
                                              visibleBytes(device) + "; give each board its own: " +
                                              p.name + " SERIAL=PORT");
            r.words.push_back(p.name + "=" + port);
        }
        if (!trace.empty()) r.words.push_back("--trace=" + traceFileOf(trace, serial));
        r.words.insert(r.words.end(), end, words.end());
        runs.push_back(std::move(r));
    }
    return runs;
}

int runOnEachDevice(const std::string& program, const std::vector<std::string>& words,
                    const CommandLine& line, const CommandParser& parser) {
    const std::vector<std::string> serials =
        line.allDevices ? listedSerials(line.global.link) : line.devices;
    const std::vector<DeviceRun> runs = planDeviceRuns(words, line, parser, serials);

    // Nothing starts while one of the adapters or ports is another run's.
    {
        // Takes every adapter and port lock the runs will need before any child is spawned.
        DeviceLocks probe;
        probe.setHolder(holderText(words));
        for (const DeviceRun& r : runs) {
            probe.take(adapterLock(line.global.link, r.serial));
            std::map<std::string, std::string> ports;
            // Reads the ports back from the "NAME=PORT" words planDeviceRuns wrote. strlen(o) + 1
            // skips the name and the "=".
            for (const std::string& w : r.words)
                for (const char* o : {"--diamex", "--com-port"})
                    if (optionValueName(w) == o) ports[o] = w.substr(std::strlen(o) + 1);
            for (const LockName& l : programmerPortLocks(ports, line.global.link.comPattern))
                probe.take(l);
        }
    }
    // A record that cannot be written stops all before any touches a board;
    // the lines an earlier run could not write go in once, here.
    if (!line.global.recordFile.empty()) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(line.global.recordFile));
        QString err;
        // Opening the appender checks that the file can be written. retry writes out lines an
        // earlier run left behind.
        finalize::LogAppender check;
        if (!check.open(path, err)) throw CliError(ExitFile, err.toLocal8Bit().toStdString());
        finalize::RecordWriter writer(path);
        if (!writer.retry(err)) throw CliError(ExitFile, err.toLocal8Bit().toStdString());
    }

    int wake[2];
    // Non-blocking, so the handler's write never blocks and the drain loop stops once the pipe is
    // empty. O_CLOEXEC keeps the pipe out of the children.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw CliError(ExitFailed, "cannot make a pipe");
    g_wake = wake[1];
    // The handler stays installed after each signal, so every interrupt is counted and passed on.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : forwarded) sigaction(s, &sa, nullptr);

    const std::vector<std::string> start = startWords(program, words);
    std::vector<Child> children(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        Child& c = children[i];
        c.serial = runs[i].serial;
        c.shownSerial = visibleBytes(c.serial);
        int out[2], err[2];
        // The parent closes its write ends right after spawning. End of file then arrives only
        // when the child side closes.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw CliError(ExitFailed, "cannot make a pipe");
        c.pid = spawnRun(start, runs[i], out[1], err[1]);
        close(out[1]);
        close(err[1]);
        c.fd[0] = out[0];
        c.fd[1] = err[0];
        // A child that could not start counts as reaped with ExitFailed and its own message.
        if (c.pid < 0) {
            close(out[0]);
            close(err[0]);
            c.fd[0] = c.fd[1] = -1;
            c.reaped = true;
            c.message = "cannot start vornctl for this adapter";
        }
    }

    for (;;) {
        // Every interrupt this program got goes to every run still going.
        for (Child& c : children)
            for (size_t s = 0; s < forwarded.size(); ++s)
                while (!c.reaped && c.forwardedSignals[s] < g_signals[s]) {
                    // Each child gets each signal as many times as this program got it, and only
                    // while it has not been reaped.
                    kill(c.pid, forwarded[s]);
                    ++c.forwardedSignals[s];
                }
        // fds[0] is the wake pipe, and owner maps each later entry to its child and stream.
        std::vector<pollfd> fds = {{wake[0], POLLIN, 0}};
        std::vector<std::pair<Child*, int>> owner = {{nullptr, 0}};
        for (Child& c : children)
            for (int k = 0; k < 2; ++k)
                if (c.fd[k] >= 0) {
                    fds.push_back({c.fd[k], POLLIN, 0});
                    owner.push_back({&c, k});
                }
        const bool running =
            std::any_of(children.begin(), children.end(), [](const Child& c) { return !c.reaped; });
        // The loop ends only when every child is reaped and every pipe is closed.
        if (fds.size() == 1 && !running) break;
        // A run that has ended but left a program holding its output is
        // looked at again soon.
        const int n = poll(fds.data(), fds.size(), running ? 100 : 1000);
        if (n > 0) {
            char buf[8192];
            // Empties the wake pipe. The signal counts themselves are in g_signals.
            if (fds[0].revents)
                while (read(wake[0], buf, sizeof buf) > 0) {
                }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                auto [c, k] = owner[i];
                const ssize_t got = read(c->fd[k], buf, sizeof buf);
                if (got > 0) {
                    take(*c, k, buf, size_t(got));
                } else if (got == 0 || errno != EINTR) {
                    close(c->fd[k]);
                    c->fd[k] = -1;
                    if (!c->pending[k].empty()) showLine(*c, k, c->pending[k]);
                    c->pending[k].clear();
                }
            }
        }
        for (Child& c : children) {
            if (c.reaped) continue;
            int status = 0;
            // WNOHANG returns at once while the child still runs.
            if (waitpid(c.pid, &status, WNOHANG) != c.pid) continue;
            c.reaped = true;
            if (WIFEXITED(status)) {
                c.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
                c.exitCode = ExitCancelled;
                c.message = "interrupted";
            } else {
                c.exitCode = ExitFailed;
                c.message =
                    "ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            }
        }
    }
    // Restores the default handlers before the wake pipe goes away.
    for (int s : forwarded) signal(s, SIG_DFL);
    close(wake[0]);
    close(wake[1]);
    g_wake = -1;

    int worst = ExitOk;
    for (const Child& c : children) {
        worst = worseExit(worst, c.exitCode);
        // One line per board: serial, exit code, exit name, and for a failed run its message. Tabs
        // in the message become spaces so the columns stay fixed.
        std::string summary =
            c.shownSerial + "\t" + std::to_string(c.exitCode) + "\t" + exitName(c.exitCode);
        if (c.exitCode != ExitOk && !c.message.empty()) {
            std::string message = shownLine(c.message);
            std::replace(message.begin(), message.end(), '\t', ' ');
            summary += "\t" + message;
        }
        std::printf("%s\n", summary.c_str());
    }
    std::fflush(stdout);
    // The worst by severity. For example, ExitOk, ExitDiffers and ExitCancelled give
    // ExitCancelled.
    return worst;
}

}  // namespace vorn::cli
