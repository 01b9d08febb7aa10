// avr isp, avr bootloader, production: the controller's firmware through
// avrdude, started from an argument list with the finalizer's own argument
// lists, runner and probe verdict; the order of the steps follows the
// finalizer's programByIsp, UpdateAVRClick, BtnAVRonlyClick and ProdProgClick.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>

#include "avrdude_commands.h"
#include "avrdude_log.h"
#include "avrdude_runner.h"
#include "board_io.h"
#include "commands.h"
#include "finalizer_jobs.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "operator_prompt.h"
#include "production_files.h"

namespace vorn::cli {

namespace {

using finalize::ToolOutcome;
using finalize::ToolRun;

// Firmware from this version on enters its boot loader on "9980=0".
constexpr double bootCommandFirmware = 3.52;
// Below this a board without FPGA configuration needs the CONF_DIS jumper.
constexpr double currentFirmware = 3.56;
// The ISP probe writes nothing, so it may be stopped: a silent programmer
// would keep avrdude waiting for minutes.
constexpr uint32_t probeLimitMs = 30000;
// The board restarts after the programmer let go.
constexpr uint32_t bootPauseMs = 2000;

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

struct AvrFiles {
    QString folder;   // where avrdude runs and finds avrdude.conf, with a trailing '/'
    QString avrdude;  // in the folder, else on PATH; empty when neither
    QString flash, eeprom;
};

// The program folder and avrdude in it (or on PATH), as the finalizer finds them.
AvrFiles programFolder(const ParsedArgs& a) {
    AvrFiles f;
    f.folder = QDir(QString::fromLocal8Bit(a.value("--folder", ".").c_str())).absolutePath() + "/";
    const QString inFolder = f.folder + QLatin1String(finalize::avrdudeProgramName);
    f.avrdude = QFileInfo(inFolder).isExecutable()
                    ? inFolder
                    : QStandardPaths::findExecutable(QLatin1String(finalize::avrdudeProgramName));
    return f;
}

// The firmware image and the ".eep" beside it: a path, or a bare name in the
// program folder.
void firmwareFiles(Session& s, AvrFiles& f, const std::string& hex) {
    s.step("firmware files", [&] {
        if (f.avrdude.isEmpty())
            throw CliError(ExitFile, "avrdude not found in " + local(f.folder) + " nor on PATH");
        QString path = QString::fromLocal8Bit(hex.c_str());
        if (!QFileInfo::exists(path) && QFileInfo::exists(f.folder + path)) path = f.folder + path;
        if (!QFileInfo::exists(path)) throw CliError(ExitFile, "HEX flash file not found: " + hex);
        f.flash = QFileInfo(path).absoluteFilePath();
        f.eeprom = finalize::eepromPathFor(f.flash);
        if (!QFileInfo::exists(f.eeprom))
            throw CliError(ExitFile, "EEPROM file not found: " + local(f.eeprom));
        s.record().addFile("flash", local(f.flash));
        s.record().addFile("eeprom", local(f.eeprom));
        s.note(local(QFileInfo(f.flash).fileName()));
    });
}

std::string outcomeText(const ToolRun& run) {
    std::string last;
    const QStringList lines =
        QString::fromLocal8Bit(run.output).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) last = ": " + local(lines.last().trimmed());
    return "avrdude " + finalize::describeOutcome(run.outcome) + last;
}

ToolRun avrdude(Session& s, const std::string& step, const AvrFiles& f, const QStringList& args,
                uint32_t limitMs, bool stoppable, bool showOutput) {
    return s.step(step, [&] {
        finalize::ToolRunOptions o;
        o.workingFolder = f.folder;
        o.limitMs = limitMs;
        if (stoppable) o.stop = [] { return Session::cancelled(); };
        if (showOutput)
            o.output = [](const QByteArray& chunk) {
                std::fwrite(chunk.data(), 1, size_t(chunk.size()), stderr);
                std::fflush(stderr);
            };
        ToolRun run = finalize::runTool(f.avrdude, args, o);
        s.note(finalize::describeOutcome(run.outcome));
        if (run.outcome.kind == ToolOutcome::Stopped) Session::checkCancelled();
        return run;
    });
}

// programByIsp: the probe (its log judged), then the fuses, then flash,
// EEPROM and lock. The board's link stays open.
void programByIsp(Session& s, const AvrFiles& f, const QString& diamexPort) {
    std::fprintf(stderr, "vornctl: programming with DIAMEX ISP on COM %s\n",
                 local(diamexPort).c_str());
    // A log left by an earlier run must not speak for this one.
    const QString logPath = f.folder + QLatin1String(finalize::avrdudeLogName);
    QFile::remove(logPath);
    const ToolRun probe = avrdude(s, "ISP probe", f, finalize::ispProbeArguments(diamexPort),
                                  probeLimitMs, true, false);
    std::string text;
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly)) {
        text = log.readAll().toStdString();
        std::fwrite(text.data(), 1, text.size(), stderr);
        if (!text.empty() && text.back() != '\n') std::fputc('\n', stderr);
    } else {
        std::fputs("vornctl: avrdude wrote no log\n", stderr);
        text = probe.output.toStdString();
    }
    const finalize::ProbeVerdict verdict = finalize::judgeProbe(text, probe.outcome);
    std::string lines;
    for (const std::string& l : verdict.lines) lines += (lines.empty() ? "" : "; ") + l;
    if (!verdict.passed)
        throw CliError(ExitProgramming, "the ISP probe failed: " + lines, FlashErr);

    const ToolRun fuses =
        avrdude(s, "ISP fuses", f, finalize::ispFuseArguments(diamexPort), 0, false, false);
    if (!fuses.outcome.succeeded())
        throw CliError(ExitProgramming,
                       outcomeText(fuses) + " writing the fuses; repeat the programming", FlashErr);
    const ToolRun flash =
        avrdude(s, "ISP flash, EEPROM and lock", f,
                finalize::ispFlashArguments(diamexPort, f.flash, f.eeprom), 0, false, true);
    if (!flash.outcome.succeeded())
        throw CliError(
            ExitProgramming,
            outcomeText(flash) + " writing flash, EEPROM and lock; repeat the programming",
            FlashErr);
}

QString diamexPort(const ParsedArgs& a) {
    const std::string port = a.value("--diamex");
    if (port.empty())
        throw CliError(ExitUsage, "--diamex PORT names the ISP programmer's COM port");
    return QString::fromLocal8Bit(port.c_str());
}

void pause(uint32_t ms) {
    Host& h = host();
    const uint32_t start = h.tickMs();
    while (ticksSince(start, h.tickMs()) < ms) {
        Session::checkCancelled();
        h.sleepMs(std::min<uint32_t>(50, ms - ticksSince(start, h.tickMs())));
    }
}

}  // namespace

int runAvrIsp(Session& s, const ParsedArgs& a) {
    const QString port = diamexPort(a);
    AvrFiles f = programFolder(a);
    firmwareFiles(s, f, a.positional[0]);
    s.openAdapter();
    programByIsp(s, f, port);
    pause(bootPauseMs);
    const BoardInfo after = readBoardInfo(s, "after");
    s.record().setVersionsAfter(after.fields());
    return ExitOk;
}

int runAvrBootloader(Session& s, const ParsedArgs& a) {
    const OperatorPrompts prompts(a.has("--yes"));
    AvrFiles f = programFolder(a);
    firmwareFiles(s, f, a.positional[0]);
    const bool portGiven = a.has("--com-port");
    const int32_t givenPort = portGiven ? parseNumber(a.value("--com-port"), "--com-port") : -1;
    s.openAdapter(!portGiven);
    const int32_t port = portGiven ? givenPort : s.comPort();
    if (port < 0)
        throw CliError(ExitDevice,
                       "cannot tell the adapter's COM port (no port of the pattern changed when it "
                       "was opened); give --com-port N");
    const BoardInfo before = readBoardInfo(s, "before");
    s.record().setVersionsBefore(before.fields());
    const bool confDis = before.fpgaBlank && before.firmware < currentFirmware;
    const bool resetJumper = before.firmware < bootCommandFirmware;
    if ((confDis || resetJumper) && !prompts.possible())
        throw CliError(ExitUsage,
                       "this board needs the operator (a jumper); run on a terminal or give --yes");
    if (confDis)
        prompts.ask(
            "FPGA configuration is corrupted. Please insert CONF_DIS jumper before continuing!");

    s.step("boot loader", [&] {
        if (resetJumper)
            prompts.ask("Insert RESET Jumper and pull same time when clicking OK");
        else
            sendLine("9980=0");  // the firmware restarts into its boot loader
        host().sleepMs(150);
        s.closeAdapter();
        s.note("COM" + std::to_string(port));
    });
    const ToolRun run =
        avrdude(s, "boot loader flash and EEPROM", f,
                finalize::bootLoaderArguments(port, f.flash, f.eeprom), 0, false, true);
    pause(1000);
    if (confDis) prompts.ask("Please remove CONF_DIS jumper and click OK when done!");
    s.reopenAdapter();
    // What the board runs now goes into the record also when avrdude failed.
    try {
        const BoardInfo after = readBoardInfo(s, "after");
        s.record().setVersionsAfter(after.fields());
    } catch (const CliError&) {
        if (run.outcome.succeeded()) throw;
    }
    if (!run.outcome.succeeded())
        throw CliError(ExitProgramming, outcomeText(run) + "; repeat the update", FlashErr);
    return ExitOk;
}

int runProduction(Session& s, const ParsedArgs& a) {
    const OperatorPrompts prompts(a.has("--yes"));
    if (!prompts.possible())
        throw CliError(ExitUsage,
                       "the production run asks the operator; run it on a terminal or give --yes");
    const QString port = diamexPort(a);
    AvrFiles f = programFolder(a);
    s.step("production files", [&] {
        const finalize::ProductionFileCheck c =
            finalize::checkProductionFolder(local(f.folder), !f.avrdude.isEmpty());
        for (const std::string& line : c.lines) std::fprintf(stderr, "vornctl: %s\n", line.c_str());
        for (int i = 0; i < c.recorded; ++i) Session::countError(FileErr);
        if (c.anyMissing)
            throw CliError(ExitFile, "production files are missing in " + local(f.folder), noErr);
    });
    firmwareFiles(s, f, a.positional[0]);
    s.openAdapter();
    errorCount = 0;
    lastError = noErr;
    prompts.ask(
        "Connect ISP programming cable to PL1\rand FTDI cable to PL26.\rInsert jumper JP9 on mk4 "
        "boards (SWELL).\rInsert jumper JP5 (CONF_DIS) and click OK when done!");
    programByIsp(s, f, port);
    std::fputs("vornctl: waiting for AVR boot...\n", stderr);
    prompts.ask("Insert jumpers JP7/JP8 after red LED on Vorn went off.Click OK when done.\r");
    BoardInfo info;
    try {
        info = readBoardInfo(s, "after programming");
    } catch (const CliError& e) {
        throw CliError(e.code() == ExitCancelled ? e.code() : ExitTimeout,
                       std::string("Vorn does not respond after programming (") + e.what() +
                           "); cycle power and run the production program again",
                       e.code() == ExitCancelled ? CancelErr : SyncErr);
    }
    // Twice, as the finalizer reads it, and the board must still answer.
    readBoardInfo(s, "check");
    info = readBoardInfo(s, "final");
    s.record().setVersionsAfter(info.fields());
    for (const auto& [name, value] : info.fields()) printLine(name + "\t" + value);
    prompts.ask(
        "Operation succesfull. \rRemove jumpers JP5, JP7 and JP8.\rDisconnect ISP programming "
        "cable from PL1. ");
    return ExitOk;
}

}  // namespace vorn::cli
