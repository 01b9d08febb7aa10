// table read / send / normalize / compare: the tester's table file and its
// bulk transfers, without the window.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "cli/board_io.h"
#include "cli/commands.h"
#include "link/ui/data_files.h"
#include "cli/latin1_text.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "cli/progress.h"
#include "remote/bulk_transfer.h"
#include "remote/param_sync.h"
#include "remote/param_table_csv.h"
#include "remote/tester_core.h"

namespace vorn::cli {

using remote::ParamTable;
using remote::TableFileError;

namespace {

constexpr const char* defaultTableName = "vorn5_organ.csv";

// The shipped table, as the tester finds it: beside the program (a build
// tree), else in the data folder of the tree it was installed into.
std::string defaultTemplate() {
    return ui::findDataFile(ui::programFolder(), QLatin1String(defaultTableName))
        .toLocal8Bit()
        .toStdString();
}

ParamTable loadTable(Session& s, const std::string& path, const std::string& role) {
    return s.step("load " + role, [&] {
        if (path == "-") {
            std::string bytes((std::istreambuf_iterator<char>(std::cin)),
                              std::istreambuf_iterator<char>());
            try {
                return remote::parseTable(bytes, "standard input");
            } catch (const TableFileError& e) {
                throw CliError(ExitFile, e.what());
            }
        }
        try {
            ParamTable t = remote::loadTableFile(path);
            s.record().addFile(role, path);
            s.note(std::to_string(t.rowCount()) + " rows");
            return t;
        } catch (const TableFileError& e) {
            throw CliError(ExitFile, e.what());
        }
    });
}

// A table written as UTF-8 because Windows-1252 cannot hold it: said on
// stderr, as the tester says it on its console.
void tellEncoding(const remote::EncodedTable& written) {
    const std::string note = remote::encodingNote(written);
    if (!note.empty()) std::fprintf(stderr, "vornctl: %s\n", note.substr(4).c_str());
}

void writeTable(Session& s, const ParamTable& t, const std::string& path) {
    s.step("write table", [&] {
        if (path == "-") {
            const remote::EncodedTable encoded = remote::encodeTable(t);
            const std::string& bytes = encoded.bytes;
            if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
                std::fflush(stdout) != 0)
                throw CliError(ExitFile, "cannot write the table to standard output");
            tellEncoding(encoded);
            return;
        }
        try {
            tellEncoding(remote::saveTableFile(t, path));
        } catch (const TableFileError& e) {
            throw CliError(ExitFile, e.what());
        }
        s.record().addFile("written", path);
    });
}

// The parameter rows in the order the transfers walk them.
std::vector<int32_t> parameterRows(const ParamTable& t) {
    std::vector<int32_t> rows;
    for (int32_t r = 1; r < t.rowCount(); ++r)
        if (!t.isTitleRow(r)) rows.push_back(r);
    return rows;
}

std::string listOf(const std::vector<std::string>& items) {
    std::string s;
    const size_t shown = std::min<size_t>(items.size(), 20);
    for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + items[i];
    if (items.size() > shown) s += " and " + std::to_string(items.size() - shown) + " more";
    return s;
}

CliError adapterGone(Link& link, std::string why) {
    if (why.empty()) why = linkLostReason(link);
    return CliError(ExitDevice, "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
}

// The tester's core seen from a script: progress on stderr, an interrupt
// ends the transfer, the table's cells take what the board said and each
// sent row prints the board's answer. The tester's console lines stay
// unsaid: the command's message and exit status tell how it ended.
class TableFace : public remote::TesterFace {
  public:
    TableFace(Link& link, Progress& bar) : m_link(link), m_bar(bar) {}

    std::function<void(int32_t row, const std::string& text)> onValue;
    std::function<void(int32_t row, const std::string& reply)> onSent;
    std::function<void(int32_t row, const std::string& reply)> onRead;
    bool eeprom = false;
    // Why the adapter went away, taken when the core noticed it.
    std::string goneReason;

    void logLine(const QString&) override {}
    void boardLine(const std::string&) override {}
    void adapterGone() override { goneReason = linkLostReason(m_link); }
    void progress(int v) override {
        Session::checkCancelled();
        // The core sets the bar back to 0 when a transfer ends; here the
        // caller finishes it.
        if (v > 0) m_bar.update(v);
    }
    void valueFromBoard(int32_t row, const std::string& text) override {
        if (onValue) onValue(row, text);
    }
    void rowRead(int32_t row, const std::string& reply) override {
        if (onRead) onRead(row, reply);
    }
    void rowSent(int32_t row, const std::string& reply) override {
        if (onSent) onSent(row, reply);
    }
    bool writeEnable() override { return eeprom; }

  private:
    Link& m_link;
    Progress& m_bar;
};

// The parameters a read left without a value: those that did not answer, and
// those that answered a negative value (both read "(Error!)" in the table).
struct ReadFailures {
    std::vector<std::string> silent;
    std::vector<std::string> negative;  // "900=-3", as the board said it
    bool empty() const { return silent.empty() && negative.empty(); }
};

// Reads every parameter row of `t` from the board into its value column with
// the tester's Read All Params.
ReadFailures readValues(Session& s, ParamTable& t) {
    ReadFailures failed;
    s.step("read parameters", [&] {
        Progress bar("reading", t.rowCount() - 1, stderrIsTerminal());
        TableFace face(s.link(), bar);
        int32_t lastRow = 0;
        bool answered = true;
        std::string said;
        face.onRead = [&](int32_t, const std::string& reply) {
            answered = reply != timeoutReply;
            said = reply;
            while (!said.empty() && (said.back() == '\r' || said.back() == '\n')) said.pop_back();
        };
        face.onValue = [&](int32_t row, const std::string& text) {
            t.setCell(remote::colValue, row, text);
            lastRow = row;
            if (text != remote::errorValueText) return;
            if (answered)
                failed.negative.push_back(visibleBytes(said));
            else
                failed.silent.push_back(t.cell(remote::colNumber, row));
        };
        remote::TesterCore core(s.link(), face);
        try {
            if (core.readAll(t) == remote::TransferEnd::LinkLost) {
                bar.abandon();
                throw adapterGone(s.link(), face.goneReason);
            }
        } catch (const ConvertError& e) {
            bar.abandon();
            int32_t row = lastRow + 1;
            while (row < t.rowCount() && t.isTitleRow(row)) ++row;
            throw CliError(ExitBoard,
                           "the board's answer to parameter " +
                               (row < t.rowCount() ? t.cell(remote::colNumber, row) : "?") +
                               " holds no number (" + e.what() + ")");
        }
        bar.finish();
        s.note(std::to_string(parameterRows(t).size()) + " parameters, " +
               std::to_string(failed.silent.size()) + " without answer, " +
               std::to_string(failed.negative.size()) + " negative");
    });
    for (size_t i = 0; i < failed.silent.size(); ++i) s.countError(TimeOutErr);
    return failed;
}

std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Ends a read that left parameters without a value: a silent one is a
// time-out, a negative answer is the board answering what the table cannot
// hold as a value.
[[noreturn]] void readFailed(Link& link, const ReadFailures& failed, const std::string& tail) {
    if (failed.silent.empty())
        throw CliError(ExitBoard, plural(failed.negative.size(), "parameter") +
                                      " answered a negative value: " + listOf(failed.negative) +
                                      tail);
    const std::string negative = failed.negative.empty()
                                     ? ""
                                     : "; " + plural(failed.negative.size(), "parameter") +
                                           " answered a negative value: " + listOf(failed.negative);
    if (linkLost(link)) {
        const std::string why = linkLostReason(link);
        throw CliError(ExitDevice, "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
    }
    throw CliError(ExitTimeout, plural(failed.silent.size(), "parameter") +
                                    " did not answer: " + listOf(failed.silent) + negative + tail);
}

// A row is sent when the board's reply names its parameter; no reply in time,
// or a late one naming another row's, is no acknowledgement.
[[noreturn]] void unacknowledged(Link& link, const std::vector<std::string>& failed) {
    if (linkLost(link)) {
        const std::string why = linkLostReason(link);
        throw CliError(ExitDevice, "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
    }
    throw CliError(ExitTimeout, plural(failed.size(), "parameter") +
                                    (failed.size() == 1 ? " was" : " were") +
                                    " not acknowledged: " + listOf(failed));
}

// Sends the parameter rows `only` picks (every one without it) as the
// tester's Send All sends a row, one output line per row with the board's
// answer; rows without an answer are counted and named at the end.
void sendRowsStep(Session& s, const ParamTable& t, size_t count, const std::string& stepName,
                  bool eeprom, const std::function<bool(int32_t)>& only) {
    std::vector<std::string> failed;
    s.step(stepName, [&] {
        Progress bar("sending", t.rowCount() - 1, stderrIsTerminal());
        TableFace face(s.link(), bar);
        face.eeprom = eeprom;
        face.onSent = [&](int32_t row, const std::string& reply) {
            const std::string number = t.cell(remote::colNumber, row);
            std::string line = reply;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            printLine(number + "\t" + visibleBytes(line));
            // Only a reply naming the row's own parameter acknowledges it.
            const auto n = remote::parseDecimal(number);
            if (!n || !replyNames(reply, *n)) failed.push_back(number);
        };
        remote::TesterCore core(s.link(), face);
        // Send Changed picks the rows by their marks: here the rows chosen.
        const auto mark = [&](int32_t r) {
            return !only || only(r) ? remote::SyncMark::Changed : remote::SyncMark::OnBoard;
        };
        const remote::TransferEnd end = only ? core.sendChanged(t, mark, mark) : core.sendAll(t);
        if (end == remote::TransferEnd::LinkLost) {
            bar.abandon();
            throw adapterGone(s.link(), face.goneReason);
        }
        bar.finish();
        s.note(std::to_string(count) + " parameters, " + std::to_string(failed.size()) +
               " without answer");
    });
    for (size_t i = 0; i < failed.size(); ++i) s.countError(TimeOutErr);
    if (!failed.empty()) unacknowledged(s.link(), failed);
}

// A table cut to one or two columns has no value cells; the transfers would
// do nothing with it, so the command stops before it opens the adapter.
void requireValueColumn(const ParamTable& t, const std::string& path, const std::string& outcome) {
    if (t.hasColumn(remote::colValue)) return;
    throw CliError(ExitFile, (path == "-" ? std::string("standard input") : path) + ": the table has " +
                                 std::to_string(t.colCount()) +
                                 (t.colCount() == 1 ? " column" : " columns") +
                                 " and no value column (column " +
                                 std::to_string(remote::colValue + 1) + "); " + outcome);
}

// Fails before the board is asked anything when the output cannot be
// written, instead of after every row has been read.
void requireWritable(Session& s, const std::string& path) {
    if (path == "-") return;
    s.step("check output", [&] {
        try {
            remote::checkTableWritable(path);
        } catch (const TableFileError& e) {
            throw CliError(ExitFile, std::string(e.what()) + " Nothing was read from the board.");
        }
    });
}

bool sameValue(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto x = remote::parseDecimal(a), y = remote::parseDecimal(b);
    return x && y && *x == *y;
}

}  // namespace

int runTableRead(Session& s, const ParsedArgs& a) {
    const std::string out = a.positional[0];
    const std::string templatePath = a.value("--template", defaultTemplate());
    ParamTable t = loadTable(s, templatePath, "template");
    requireValueColumn(t, templatePath, "nothing was read");
    requireWritable(s, out);
    s.openAdapter();
    requireReady(s, /*pauseAfterReady=*/false);
    const ReadFailures failed = readValues(s, t);
    writeTable(s, t, out);
    if (!failed.empty()) readFailed(s.link(), failed, "; their values read (Error!)");
    return ExitOk;
}

int runTableSend(Session& s, const ParsedArgs& a) {
    const ParamTable t = loadTable(s, a.positional[0], "sent");
    requireValueColumn(t, a.positional[0], "nothing was sent");
    const std::vector<int32_t> rows = parameterRows(t);
    // The tester stops at the first row that is not a number, after sending the
    // rows before it; a station gets all or nothing.
    s.step("check table", [&] {
        for (int32_t r : rows)
            for (int col : {int(remote::colNumber), int(remote::colValue)})
                if (!remote::parseDecimal(t.cell(col, r)))
                    throw CliError(ExitFile,
                                   a.positional[0] + ", row " + std::to_string(r) + ": " +
                                       (col == remote::colNumber ? "parameter number" : "value") +
                                       " \"" + t.cell(col, r) +
                                       "\" is not a whole number; nothing was sent");
        s.note(std::to_string(rows.size()) + " parameters");
    });
    const bool eeprom = a.has("--eeprom");
    s.openAdapter();
    requireReady(s, /*pauseAfterReady=*/false);
    sendRowsStep(s, t, rows.size(), eeprom ? "send parameters to EEPROM" : "send parameters", eeprom,
                 {});
    return ExitOk;
}

int runTableNormalize(Session& s, const ParsedArgs& a) {
    const ParamTable t = loadTable(s, a.positional[0], "read");
    writeTable(s, t, a.positional[1]);
    return ExitOk;
}

int runTableCompare(Session& s, const ParsedArgs& a) {
    const ParamTable wanted = loadTable(s, a.positional[0], "compared");
    requireValueColumn(wanted, a.positional[0], "there is nothing to compare");
    ParamTable board = wanted;
    s.openAdapter();
    requireReady(s, /*pauseAfterReady=*/false);
    const ReadFailures failed = readValues(s, board);
    size_t differ = 0;
    for (int32_t r : parameterRows(wanted)) {
        const std::string& want = wanted.cell(remote::colValue, r);
        const std::string& got = board.cell(remote::colValue, r);
        if (sameValue(want, got)) continue;
        ++differ;
        // The cells are UTF-8 already.
        printLine(wanted.cell(remote::colNumber, r) + "\t" + want + "\t" + got + "\t" +
                  wanted.cell(remote::colText, r));
    }
    s.record().addStep("compare", differ ? exitName(ExitDiffers) : "ok", 0,
                       std::to_string(differ) + " of " +
                           std::to_string(parameterRows(wanted).size()) + " parameters differ");
    if (!failed.empty()) readFailed(s.link(), failed, "");
    if (differ)
        throw CliError(ExitDiffers,
                       std::to_string(differ) + " of " +
                           std::to_string(parameterRows(wanted).size()) +
                           " parameters differ from the board",
                       noErr);
    return ExitOk;
}

namespace {

// The rows of `t` that differ from the baseline, checked before anything is
// sent: a station gets all of them or none.
std::vector<int32_t> changedRows(Session& s, const ParamTable& t, const ParamTable& baseline,
                                 const std::string& name) {
    std::vector<int32_t> rows;
    s.step("find changed rows", [&] {
        rows = remote::rowsChangedFrom(t, baseline);
        // Allowed by the format, but rarely meant: each such row is held
        // against the same occurrence in the baseline, and the board keeps
        // the last value sent.
        for (const std::string& line : remote::describeRepeatedNumbers(t))
            std::fprintf(
                stderr,
                "vornctl: %s: %s; each is compared with the same occurrence in the baseline\n",
                name.c_str(), line.c_str());
        for (int32_t r : rows)
            for (int col : {int(remote::colNumber), int(remote::colValue)})
                if (!remote::parseDecimal(t.cell(col, r)))
                    throw CliError(ExitFile,
                                   name + ", row " + std::to_string(r) + ": " +
                                       (col == remote::colNumber ? "parameter number" : "value") +
                                       " \"" + latin1ToUtf8(t.cell(col, r)) +
                                       "\" is not a whole number; nothing was sent");
        s.note(std::to_string(rows.size()) + " of " + std::to_string(parameterRows(t).size()) +
               " parameters changed");
    });
    return rows;
}

}  // namespace

int runTableSendChanged(Session& s, const ParsedArgs& a) {
    if (!a.has("--baseline"))
        throw CliError(ExitUsage,
                       "table send-changed needs --baseline BASE: the table the values are "
                       "compared with (usually the one last read from the board)");
    const ParamTable t = loadTable(s, a.positional[0], "sent");
    const ParamTable baseline = loadTable(s, a.value("--baseline"), "baseline");
    const std::vector<int32_t> rows = changedRows(s, t, baseline, a.positional[0]);
    if (rows.empty()) return ExitOk;  // nothing to send: the board is not even opened
    const bool eeprom = a.has("--eeprom");
    s.openAdapter();
    requireReady(s);
    std::vector<bool> chosen(size_t(t.rowCount()), false);
    for (int32_t r : rows) chosen[size_t(r)] = true;
    sendRowsStep(s, t, rows.size(),
                 eeprom ? "send changed parameters to EEPROM" : "send changed parameters", eeprom,
                 [&](int32_t r) { return chosen[size_t(r)]; });
    return ExitOk;
}

}  // namespace vorn::cli
