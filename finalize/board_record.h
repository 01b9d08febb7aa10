#pragma once
// The record one board job leaves in the production log: when it ran and
// where, on which adapter, the board's versions before and after, the files
// it used with their SHA-256, each step with its result and duration, the
// link's error tally and the verdict. The finalizer window and vornctl write
// the very same kind of record, one JSON object a line, so one report reads
// every bench's log. No widgets.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vorn::finalize {

// What a reader can rely on: the record's kind and the highest format it
// fully knows. A newer format only adds fields. Format 2 added the job's
// id (shared with its started line) and what it counts as.
inline constexpr const char* boardRecordKind = "vorn board job";
inline constexpr const char* startedLineKind = "vorn board job started";
inline constexpr int boardRecordFormat = 2;

// What a job counts as: a board it finished (production run, Finalize, FPGA
// update, AVR programming, upload), or a check of one (readouts, test-port
// selections, single commands). The wire carries no serial of the board, so
// the log cannot tell boards apart; it can tell finishing work from looking.
enum class Counts { Board, Check };
QString countsName(Counts c);

enum class Verdict { Passed, Failed, Cancelled, LinkLost };
// "passed", "failed", "cancelled", "link lost"; and back (nullopt: unknown).
QString verdictName(Verdict v);
std::optional<Verdict> verdictFromName(const QString& name);

// The board's versions as a readout found them.
struct BoardVersions {
    QString firmware;      // "3.62"
    QString firmwareText;  // the firmware's name
    QString fpga;          // "20240311"
    int scanCore = -1;     // -1: not read (the FPGA holds no configuration)
    QString scanCoreName;
    QJsonObject json() const;
};

// The SHA-256 of a file's bytes as 64 lower-case hex digits, and how many
// bytes there are; nullopt when the file cannot be read.
struct FileDigest {
    QString sha256;
    qint64 bytes = 0;
};
std::optional<FileDigest> digestFile(const QString& path);

// Text of unknown encoding (a file name given on a command line) as a
// string: UTF-8 where it is valid UTF-8, Latin-1 otherwise, so every byte
// shows as something.
QString textFromBytes(const QByteArray& bytes);

class BoardRecord {
public:
    // Starts the record now: the time (local, with its offset from UTC, so
    // "the day" is the bench's day) and the host's name.
    // A new id is made for every start.
    void start(const QString& program, const QString& job, Counts counts = Counts::Board);
    const QString& job() const { return m_job; }
    bool started() const { return !m_started.isEmpty(); }
    const QString& id() const { return m_id; }
    Counts counts() const { return m_counts; }
    void setCounts(Counts c) { m_counts = c; }
    // The line a job leaves in the log before it touches the board, so that
    // a run killed in the middle still shows it began (the adapter as set so
    // far). Without the line end.
    QByteArray startedLine() const;

    void setAdapter(int index, const QString& serial, const QString& description);
    void setVersionsBefore(const BoardVersions& v) { m_before = v.json(); }
    void setVersionsAfter(const BoardVersions& v) { m_after = v.json(); }
    void setVersionsBefore(QJsonObject v) { m_before = std::move(v); }
    void setVersionsAfter(QJsonObject v) { m_after = std::move(v); }
    // A file the job sends or reads, hashed now. False (and the file noted
    // without a digest) when it cannot be read.
    bool addFile(const QString& role, const QString& path);
    // `result`: "ok" for a step that did its part, else a word for what went
    // wrong ("time-out", "failed", "cancelled", "link lost"...).
    void addStep(const QString& name, const QString& result, double ms,
                 const QString& detail = {});
    int stepCount() const { return int(m_steps.size()); }
    // The link's error tally (errorCount, the name of lastError).
    void setTally(int count, const QString& lastErrorName);
    // Ends the record: the time and the verdict. For a failure or a lost
    // link, the step it happened in and its cause ("time-out", "not
    // programmed"...).
    void finish(Verdict v, const QString& failedStep = {}, const QString& cause = {});
    // Fields a face adds of its own (vornctl: its command line, exit status).
    void setExtra(const QString& name, const QJsonValue& value) { m_extra[name] = value; }

    QJsonObject json() const;
    // The record as one line of JSON, without the line end.
    QByteArray line() const;

private:
    QString m_program, m_job, m_started, m_ended, m_host, m_id;
    Counts m_counts = Counts::Board;
    QJsonValue m_adapter = QJsonValue::Null;
    QJsonObject m_before, m_after, m_extra;
    QList<QJsonObject> m_files, m_steps;
    int m_errorCount = 0;
    QString m_lastError;
    Verdict m_verdict = Verdict::Failed;
    QString m_failedStep, m_cause;
};

}  // namespace vorn::finalize

namespace vorn::finalize {

// A record as a person reads it: the job, its times, the adapter, the
// versions, the files, each step and the verdict, one item a line.
QString recordText(const QJsonObject& record);

// The versions a record shows for its board: those after the job where it
// read them, else those before ("3.62", "20240311").
struct ShownVersions {
    QString firmware, fpga;
};
ShownVersions shownVersions(const QJsonObject& record);

}  // namespace vorn::finalize
