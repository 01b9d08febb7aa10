#include "finalize/production_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

#include "finalize/board_record.h"
#include "prodlog/log_reader.h"

namespace vorn::finalize {

namespace {
QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Whether the file's last byte ends a line (an empty file counts as ended).
bool endsWithLineEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
    char last = 0;
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    // Not readable: nothing known against it.
    return n != 1 || last == '\n';
}
}  // namespace

QString productionLogIn(const QString& folder) {
    return QDir(folder).filePath(QLatin1String(productionLogName));
}

LogAppender::~LogAppender() { close(); }

void LogAppender::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool LogAppender::open(const QString& path, QString& error) {
    close();
    m_path = path;
    // Read access too, to see whether the last line was finished; a log the
    // user may only write to is appended to all the same.
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = QStringLiteral("cannot write the record ") + path + QStringLiteral(": ") +
                errnoText(errno);
        return false;
    }
    return true;
}

bool LogAppender::append(const QByteArray& line, QString& error, qsizetype* taken) {
    if (taken) *taken = 0;
    if (m_fd < 0) {
        error = QStringLiteral("cannot write the record ") + m_path +
                QStringLiteral(": the log is not open");
        return false;
    }
    // A line torn by an earlier crash stays alone: the new record starts on
    // a line of its own, so it cannot be lost with the broken one.
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    const qsizetype lead = endsWithLineEnd(m_fd) ? 0 : 1;
    if (lead) bytes += '\n';
    bytes += line;
    bytes += '\n';
    // One write: records of benches that share the log do not interleave.
    const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    const int writeErr = errno;
    if (taken) *taken = qBound<qsizetype>(0, qsizetype(n) - lead, line.size());
    const bool synced = n == bytes.size() && ::fdatasync(m_fd) == 0;
    const int syncErr = errno;
    const bool closed = ::close(m_fd) == 0;
    const int closeErr = errno;
    m_fd = -1;
    auto fail = [&](const QString& why) {
        error = QStringLiteral("cannot write the record ") + m_path + QStringLiteral(": ") + why;
        return false;
    };
    if (n < 0) return fail(errnoText(writeErr));
    if (n != bytes.size()) return fail(QStringLiteral("the disk took only part of it"));
    // Some file systems cannot sync; the record is written all the same.
    if (!synced && syncErr != EINVAL && syncErr != EROFS) return fail(errnoText(syncErr));
    if (!closed) return fail(errnoText(closeErr));
    return true;
}

bool appendToLog(const QString& path, const QByteArray& line, QString& error, qsizetype* taken) {
    if (taken) *taken = 0;
    LogAppender a;
    return a.open(path, error) && a.append(line, error, taken);
}

void LogReadCounts::add(const LogReadCounts& o) {
    records += o.records;
    unreadable += o.unreadable;
    newer += o.newer;
    tornLast = tornLast || o.tornLast;
    bytes += o.bytes;
}

QString LogReadCounts::problems() const {
    QStringList parts;
    if (unreadable > 0)
        parts << QString::number(unreadable) +
                     (unreadable == 1 ? QStringLiteral(" line unreadable")
                                      : QStringLiteral(" lines unreadable"));
    if (tornLast) parts << QStringLiteral("the last line incomplete");
    if (newer > 0)
        parts << QString::number(newer) +
                     (newer == 1 ? QStringLiteral(" record") : QStringLiteral(" records")) +
                     QStringLiteral(" of a newer format read in part");
    return parts.join(QStringLiteral(", "));
}

bool isStartedLine(const QJsonObject& o) {
    return o.value(QStringLiteral("kind")).toString() == QLatin1String(startedLineKind);
}

bool isBoardRecord(const QJsonObject& o, bool* newer) {
    prodlog::LineParser parser;
    prodlog::Entry e;
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (!parser.parse(std::string_view(line.constData(), size_t(line.size())), e) || e.isStart)
        return false;
    if (newer) *newer = e.format > prodlog::knownFormat;
    return true;
}

bool readLog(const QString& path, const std::function<void(const QJsonObject&)>& take,
             LogReadCounts& counts, QString& error, const QByteArray& mustContain) {
    // The log's one reader decides what is a record; the records it hands
    // on are whole JSON objects, turned into Qt's form for the caller.
    prodlog::ReadCounts read;
    std::string readError;
    const bool ok = prodlog::readLog(QFile::encodeName(path).toStdString(), [&](const prodlog::Entry& e) {
        if (e.isStart) return;
        const QByteArray line(e.line.data(), qsizetype(e.line.size()));
        if (!mustContain.isEmpty() && !line.contains(mustContain)) return;
        ++counts.records;
        if (e.format > prodlog::knownFormat) ++counts.newer;
        take(QJsonDocument::fromJson(line).object());
    }, read, readError);
    counts.unreadable += read.unreadable;
    counts.tornLast = counts.tornLast || read.tornLast;
    counts.bytes += read.bytes;
    if (!ok) error = QString::fromLocal8Bit(readError.c_str());
    return ok;
}

}  // namespace vorn::finalize
