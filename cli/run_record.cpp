/*
 * Adapts the CLI's std::string data to the finalizer's record, reading board texts as Latin-1 and
 * paths through QFile::decodeName. addStep notes the first step that did not end "ok" and whether
 * an adapter-opening step succeeded. finish uses both to pick the verdict, and json adds the
 * link's error tally before rendering the line.
 */
#include "cli/run_record.h"

#include <QFile>
#include <QJsonArray>

#include "cli/exit_codes.h"
#include "link/vorn_com.h"

namespace vorn::cli {

namespace {

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QJsonObject fields(const RunRecord::Fields& f) {
    QJsonObject o;
    for (const auto& [name, value] : f) o[latin1(name)] = latin1(value);
    return o;
}

// Steps of opening the adapter: failing there is not losing a link.
bool opensAdapter(const std::string& step) { return step == "open adapter" || step == "reopen adapter"; }

}  // namespace

void RunRecord::setCommand(const std::vector<std::string>& words, const std::string& job,
                           finalize::Counts counts) {
    m_record.start(QStringLiteral("vornctl"), latin1(job), counts);
    QJsonArray command;
    for (const std::string& w : words) command.append(finalize::textFromBytes(QByteArray::fromStdString(w)));
    m_record.setExtra(QStringLiteral("command"), command);
}

void RunRecord::setAdapter(int index, const std::string& serial, const std::string& description) {
    m_record.setAdapter(index, latin1(serial), latin1(description));
}

void RunRecord::setVersionsBefore(const Fields& f) { m_record.setVersionsBefore(fields(f)); }

void RunRecord::setVersionsAfter(const Fields& f) { m_record.setVersionsAfter(fields(f)); }

bool RunRecord::addFile(const std::string& role, const std::string& path) {
    return m_record.addFile(latin1(role), QFile::decodeName(QByteArray::fromStdString(path)));
}

void RunRecord::addStep(const std::string& name, const std::string& result, double ms,
                        const std::string& detail) {
    m_record.addStep(latin1(name), latin1(result), ms, latin1(detail));
    // Only an "ok" open or reopen counts; finish needs it to tell a lost link from a failed open.
    if (opensAdapter(name) && result == "ok") m_adapterOpened = true;
    // Only the first failing step and its result are kept, so the record blames where things first
    // went wrong.
    if (result != "ok" && m_failedStep.empty()) {
        m_failedStep = name;
        m_failedResult = result;
    }
}

void RunRecord::blameStep(const std::string& name) {
    // Names a step only when addStep has not recorded a failure yet.
    if (m_failedStep.empty()) m_failedStep = name;
}

void RunRecord::finish(int exitCode, const std::string& message) {
    using finalize::Verdict;
    Verdict v = Verdict::Passed;
    QString step, cause;
    // ExitCancelled records no step or cause. For example, ExitDevice failing at "readout" after
    // an "ok" open gives LinkLost, while failing at "reopen adapter" gives Failed.
    if (exitCode == ExitCancelled) {
        v = Verdict::Cancelled;
    } else if (exitCode != ExitOk) {
        step = latin1(m_failedStep);
        cause = QString::fromLatin1(exitName(exitCode));
        // The adapter went away once it was open.
        v = exitCode == ExitDevice && m_adapterOpened && !opensAdapter(m_failedStep)
                ? Verdict::LinkLost
                : Verdict::Failed;
    }
    m_record.finish(v, step, cause);
    m_record.setExtra(QStringLiteral("driver"), latin1(m_driver));
    m_record.setExtra(QStringLiteral("exitCode"), exitCode);
    m_record.setExtra(QStringLiteral("result"), QString::fromLatin1(exitName(exitCode)));
    if (!message.empty()) m_record.setExtra(QStringLiteral("message"), latin1(message));
}

std::string RunRecord::json(const Link& link) {
    // lastError is looked up only when it is in range and its entry is set; otherwise the name is
    // empty.
    const char* last =
        link.lastError < errorNames.size() && errorNames[link.lastError] ? errorNames[link.lastError] : "";
    m_record.setTally(link.errorCount, QString::fromLatin1(last));
    return m_record.line().toStdString();
}

}  // namespace vorn::cli
