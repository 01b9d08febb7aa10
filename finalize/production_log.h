#pragma once
// The production log: board records (board_record.h), one JSON object a
// line, appended by every bench that shares the file. Appending never
// touches what is there: a run killed or a disk that fills up in the middle
// of a write leaves at most one incomplete last line, which readers skip and
// count, and the next record still starts on a line of its own. No widgets.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace vorn::finalize {

// The log's name in the production folder.
inline constexpr const char* productionLogName = "production-log.jsonl";

// Where the log of a production folder lies (`folder` with or without a
// trailing separator).
QString productionLogIn(const QString& folder);

// The log, open for appending (created when missing): opened before a job
// touches a board, so that vornctl can refuse to start with a log it cannot
// write.
class LogAppender {
public:
    LogAppender() = default;
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;
    ~LogAppender();

    bool open(const QString& path, QString& error);
    bool isOpen() const { return m_fd >= 0; }
    // Appends `line` and a line end in one write and makes it durable;
    // closes the log. False with `error` set ("cannot write the record
    // PATH: REASON"). `taken`, when given, says how many bytes of `line`
    // reached the file, also when it failed part-way.
    bool append(const QByteArray& line, QString& error, qsizetype* taken = nullptr);

private:
    void close();
    int m_fd = -1;
    QString m_path;
};

// Opens, appends and closes in one.
bool appendToLog(const QString& path, const QByteArray& line, QString& error,
                 qsizetype* taken = nullptr);

// What a reader met besides good records.
struct LogReadCounts {
    qint64 records = 0;     // read and handed on
    qint64 unreadable = 0;  // lines that are no record nor started line, or over 1 MiB
    qint64 newer = 0;       // records of a newer format, read for the fields known here
    bool tornLast = false;  // the last line has no line end and is incomplete
    qint64 bytes = 0;
    void add(const LogReadCounts& o);
    // "3 lines unreadable, the last line incomplete" (empty when all was well).
    QString problems() const;
};

// Reads the board records of a log in order, handing each on, through the
// log's one reader (prodlog/log_reader.h): blank lines and started lines are
// passed over; lines that cannot be read are counted. With `mustContain`,
// records without those bytes are passed over. False with `error` set when
// the file cannot be read at all.
bool readLog(const QString& path, const std::function<void(const QJsonObject&)>& take,
             LogReadCounts& counts, QString& error, const QByteArray& mustContain = {});

// Whether a parsed line is a job's started line (board_record.h), which
// readers of verdicts pass over.
bool isStartedLine(const QJsonObject& o);

// Whether a parsed line is a board record this program can read (its kind,
// a verdict and a start time), and whether it comes from a newer format.
bool isBoardRecord(const QJsonObject& o, bool* newer = nullptr);

}  // namespace vorn::finalize
