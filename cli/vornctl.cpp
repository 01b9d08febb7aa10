// vornctl: the board link from the command line, for stations that script
// their work. The same link library and the same transfers as the windows; one
// command a run; data on stdout, messages on stderr, the outcome in the exit
// status, and on request a JSON record of the run and a wire trace.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QFile>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/several_devices.h"
#include "finalize/production_log.h"
#include "finalize/record_writer.h"
#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "remote/param_table_csv.h"
#include "sim/sim_driver.h"

using namespace vorn;
using namespace vorn::cli;

namespace {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> commandLine(argv + 1, argv + argc);
    // The run's one link to the board, handed to the session.
    Link link;
    CommandLine line;
    CommandParser parser;
    try {
        line = parser.parse(commandLine);
    } catch (const CliError& e) {
        return fail(e.code(), e.what());
    }
    GlobalOptions& g = line.global;
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(line.helpText.c_str(), stdout);
        return ExitOk;
    case CommandLine::Action::Version:
        std::printf("vornctl %s\n", VORN_VERSION);
        return ExitOk;
    case CommandLine::Action::SimHelp: {
        // The knobs' help comes as the error text of binding the driver.
        g.link.driver = "sim";
        std::string text = bindDriverFromOptions(link, g.link, programDrivers());
        std::printf("%s\n", text.c_str());
        return ExitOk;
    }
    case CommandLine::Action::Run:
        break;
    }
    const Command* cmd = line.command;
    const ParsedArgs& args = line.args;

    if (namesSeveralDevices(line)) {
        try {
            return runOnEachDevice(argv[0], commandLine, line, parser);
        } catch (const CliError& e) {
            return fail(e.code(), e.what());
        }
    }

    // A record that cannot be written stops the run before it touches a board.
    // Lines an earlier run could not write go in first.
    const std::optional<finalize::Counts> counts = recordCounts(*cmd);
    std::optional<finalize::RecordWriter> recordWriter;
    if (!g.recordFile.empty()) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(g.recordFile));
        QString err;
        finalize::LogAppender probe;
        if (!probe.open(path, err)) return fail(ExitFile, err.toLocal8Bit().toStdString());
        recordWriter.emplace(path);
        if (!recordWriter->retry(err)) return fail(ExitFile, err.toLocal8Bit().toStdString());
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
    session.locks().setHolder(holderText(commandLine));
    session.record().setCommand(commandLine, cmd->name(), counts.value_or(finalize::Counts::Check));
    session.setRecordWriter(recordWriter ? &*recordWriter : nullptr, counts);
    Session::installCancelHandlers();
    int rc = ExitOk;
    std::string message;
    try {
        if (cmd->needsDriver) {
            if (std::string err = bindDriverFromOptions(link, g.link, programDrivers()); !err.empty())
                throw CliError(!g.link.traceFile.empty() && !wireTraceOn() ? ExitFile : ExitUsage,
                               err, noErr);
            session.record().setDriver(link.driver() ? link.driver()->name() : "");
        }
        // Another run's avrdude on the same programmer would program a board twice.
        for (const LockName& l : programmerPortLocks(args.values, g.link.comPattern)) session.locks().take(l);
        rc = cmd->run(session, args);
    } catch (const CliError& e) {
        rc = e.code();
        message = e.what();
        // The jobs count the faults they meet; the error that ends the run
        // for one of them is the same fault, not a second one.
        if (!(link.errorCount > 0 && link.lastError == e.tally())) session.countError(e.tally());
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
    // Only a run that worked on a board leaves a record: a usage error, a
    // missing adapter or a command without a board has nothing to record.
    if (recordWriter && session.jobStarted()) {
        session.record().finish(rc, message);
        QString err;
        if (!recordWriter->write(QByteArray::fromStdString(session.record().json(link)), err)) {
            fail(ExitFile, err.toLocal8Bit().toStdString() +
                               "; the record is kept and written by the next run with this log");
            if (rc == ExitOk) rc = ExitFile;
        }
    }
    return rc;
}
