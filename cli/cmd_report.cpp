// report: the summary of production logs (report/), as a text table, CSV or
// one HTML page.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "cli/commands.h"
#include "report/log_summary.h"
#include "report/report_render.h"

namespace vorn::cli {

int runReport(Session& s, const ParsedArgs& a) {
    const std::string format = a.value("--format", "text");
    if (format != "text" && format != "csv" && format != "html")
        throw CliError(ExitUsage, "--format is text, csv or html, not \"" + format + "\"");
    report::LogSummary summary;
    // A log without end (a device, a pipe that never closes) is given up
    // at Ctrl-C, as a long one is.
    summary.stopAsked = [] { return Session::cancelled(); };
    int readable = 0;
    // Report is no board job: the logs are read once, for the summary only.
    s.step("read logs", [&] {
        for (const std::string& log : a.positional) {
            if (summary.addLog(log)) ++readable;
            Session::checkCancelled();
        }
        summary.finish();
        s.note(std::to_string(summary.records()) + " records");
    });
    // What could not be read is said, and the report is made of the rest.
    if (const std::string p = summary.problems(); !p.empty())
        std::fprintf(stderr, "vornctl: skipped: %s\n", report::terminalSafe(p).c_str());
    if (readable == 0) throw CliError(ExitFile, "no log could be read");

    const std::string page = format == "html"  ? report::renderHtml(summary)
                             : format == "csv" ? report::renderCsv(summary)
                                               : report::renderText(summary);
    const std::string out = a.value("--output", "-");
    // Writing the report over a log it was made of would replace a
    // production log by its summary.
    if (out != "-" && summary.isInput(out))
        throw CliError(ExitUsage, "--output " + out +
                                      " is one of the logs read: name another file for the report");
    s.step("write report", [&] {
        if (out == "-") {
            if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() ||
                std::fflush(stdout) != 0)
                throw CliError(ExitFile, "cannot write the report to standard output");
            return;
        }
        // A report that cannot be finished leaves an earlier one as it was.
        QSaveFile file(QFile::decodeName(QByteArray::fromStdString(out)));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(page.data(), qint64(page.size())) != qint64(page.size()) || !file.commit())
            throw CliError(ExitFile, "cannot write the report " + out + ": " +
                                         file.errorString().toLocal8Bit().toStdString());
    });
    return ExitOk;
}

}  // namespace vorn::cli
