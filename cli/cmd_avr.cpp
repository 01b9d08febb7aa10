// avr isp, avr bootloader, production: the controller's firmware through
// avrdude, by the finalizer's own jobs ("AVR only", the boot-loader update,
// the production run) with a terminal for a face.
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "finalize/avrdude_commands.h"
#include "cli/commands.h"
#include "cli/several_devices.h"
#include "cli/board_info.h"
#include "link/vorn_com.h"
#include "cli/operator_prompt.h"

namespace vorn::cli {

namespace {

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

struct AvrFiles {
    QString folder;   // where avrdude runs and finds avrdude.conf, with a trailing '/'
    QString avrdude;  // in the folder, else on PATH; empty when neither
    QString flash, eeprom;  // absolute, for the record
    // The flash image as avrdude's ISP runs are given it: relative to the
    // folder they run in, so a bare name for a file of the folder (the window's
    // way). A path's ':' would be taken for a field of avrdude's -U.
    QString flashInFolder;
};

// The program folder and avrdude in it (or on PATH), as the finalizer finds them.
AvrFiles programFolder(const ParsedArgs& a) {
    AvrFiles f;
    f.folder = QDir(QString::fromLocal8Bit(a.value("--folder", ".").c_str())).absolutePath() + "/";
    f.avrdude = finalize::findAvrdude(f.folder);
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
        f.flashInFolder = QDir(f.folder).relativeFilePath(f.flash);
        f.eeprom = finalize::eepromPathFor(f.flash);
        if (!QFileInfo::exists(f.eeprom))
            throw CliError(ExitFile, "EEPROM file not found: " + local(f.eeprom));
        s.record().addFile("flash", local(f.flash));
        s.record().addFile("eeprom", local(f.eeprom));
        s.note(local(QFileInfo(f.flash).fileName()));
    });
}

QString diamexPort(const ParsedArgs& a) {
    const std::string port = a.value("--diamex");
    if (port.empty())
        throw CliError(ExitUsage, "--diamex PORT names the ISP programmer's COM port");
    return QString::fromLocal8Bit(port.c_str());
}

// A programming job's end as vornctl's exit status.
void judge(const finalize::JobOutcome& o, CliJobFace& face, const std::string& what) {
    using finalize::JobResult;
    switch (o.result.value_or(JobResult::NotStarted)) {
        case JobResult::Done:
            return;
        case JobResult::Cancelled:
            throw CliError(ExitCancelled, "interrupted");
        case JobResult::FilesMissing:
            throw CliError(ExitFile, what + ": a file is missing (see above)", FileErr);
        case JobResult::NotStarted:
            face.checkWaits(o, what);
            throw CliError(ExitFailed, what + " did not start (see above)");
        case JobResult::NotProgrammed:
            throw CliError(ExitProgramming, what + " failed (see above); repeat it", FlashErr);
        case JobResult::NoAnswer:
            if (face.linkWasLost()) face.checkWaits(o, what);
            throw CliError(ExitTimeout,
                           "Vorn does not respond after programming; cycle power and run it again",
                           SyncErr);
    }
}

// What failed in programByIsp: it counts a failed write, not a failed probe.
std::string ispStep(const Link& link) { return link.lastError == FlashErr ? "avrdude writing the controller" : "the ISP probe"; }

// The readout the job ran after programming: a board that did not finish
// its answer fails the run as it fails info --reload and finalize.
void checkReadoutAfter(Session& s, CliJobFace& face, const finalize::JobOutcome& o) {
    s.step("readout after", [&] {
        face.checkCommands(o, "readout after");
        face.checkWaits(o, "readout after");
    });
}

BoardInfo infoAfter(CliJobFace& face) {
    const finalize::FinalizerJobs& j = face.jobs();
    BoardInfo info;
    info.firmware = j.firmwareShown.toLatin1().toStdString();
    info.firmwareText = j.firmwareText.toLatin1().toStdString();
    info.fpga = j.fpgaShown.toLatin1().toStdString();
    info.fpgaBlank = j.fpgaNeedsUpdate();
    info.scanCore = info.fpgaBlank || !j.scanCoreRead ? -1 : j.scanCoreShown;
    return info;
}

}  // namespace

int runAvrIsp(Session& s, const ParsedArgs& a) {
    const QString port = diamexPort(a);
    AvrFiles f = programFolder(a);
    firmwareFiles(s, f, a.positional[0]);
    s.openAdapter();
    CliJobFace face(s, OperatorPrompts(true), a.has("--console"));
    finalize::FinalizerJobs& j = face.jobs();
    j.programFolder = f.folder;
    if (isBoardRun()) j.probeLogName = finalize::probeLogNameFor(QString::fromStdString(s.options().link.device));
    j.chooseFolderHint = QStringLiteral("give another with --folder");
    std::fprintf(stderr, "vornctl: programming with DIAMEX ISP on COM %s\n", local(port).c_str());
    finalize::JobOutcome o;
    s.step("ISP programming", [&] {
        o = j.avrOnly(f.flashInFolder, port);
        judge(o, face, ispStep(s.link()));
    });
    checkReadoutAfter(s, face, o);
    const BoardInfo after = infoAfter(face);
    s.record().setVersionsAfter(after.fields());
    return ExitOk;
}

int runAvrBootloader(Session& s, const ParsedArgs& a) {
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
    CliJobFace face(s, OperatorPrompts(a.has("--yes")), a.has("--console"));
    finalize::FinalizerJobs& j = face.jobs();
    j.programFolder = f.folder;
    j.chooseFolderHint = QStringLiteral("give another with --folder");
    j.ftdiComPort = port;
    const BoardInfo before = readBoardInfo(s, face, "before");
    s.record().setVersionsBefore(before.fields());
    face.setChosenFile(f.flash);
    finalize::JobOutcome o;
    const int readouts = j.readoutsDone;
    s.step("boot loader update", [&] {
        o = j.updateAvrByBootLoader();
        s.note("COM" + std::to_string(port));
    });
    // What the board runs now goes into the record also when avrdude failed
    // (only versions its readout read to the end); a cancelled update did not
    // read it.
    if (s.link().connected && o.result != finalize::JobResult::Cancelled && j.readoutsDone != readouts)
        s.record().setVersionsAfter(infoAfter(face).fields());
    judge(o, face, "the boot-loader update");
    checkReadoutAfter(s, face, o);
    return ExitOk;
}

int runProduction(Session& s, const ParsedArgs& a) {
    const OperatorPrompts prompts(a.has("--yes"));
    if (!prompts.possible())
        throw CliError(ExitUsage,
                       "the production run asks the operator; run it on a terminal or give --yes");
    const QString port = diamexPort(a);
    AvrFiles f = programFolder(a);
    s.openAdapter(true);
    CliJobFace face(s, prompts, a.has("--console"));
    finalize::FinalizerJobs& j = face.jobs();
    j.programFolder = f.folder;
    if (isBoardRun()) j.probeLogName = finalize::probeLogNameFor(QString::fromStdString(s.options().link.device));
    j.chooseFolderHint = QStringLiteral("give another with --folder");
    // A bare name is a file of the production folder, as in the window's list.
    const QString flash = QString::fromLocal8Bit(a.positional[0].c_str());
    const QString path = QDir(f.folder).filePath(flash);
    if (QFileInfo::exists(path)) s.record().addFile("flash", local(path));
    if (QFileInfo::exists(finalize::eepromPathFor(path)))
        s.record().addFile("eeprom", local(finalize::eepromPathFor(path)));
    s.step("production run", [&] {
        const finalize::JobOutcome o = j.productionRun(flash, port);
        if (o.result == finalize::JobResult::FilesMissing)
            throw CliError(ExitFile, "production files are missing in " + local(f.folder), FileErr);
        judge(o, face, ispStep(s.link()));
    });
    const BoardInfo info = infoAfter(face);
    s.record().setVersionsAfter(info.fields());
    for (const auto& [name, value] : info.fields()) printLine(name + "\t" + value);
    return ExitOk;
}

}  // namespace vorn::cli
