#include "finalize/record_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "finalize/production_log.h"

namespace vorn::finalize {

namespace {

// How far back from the log's end a kept line's id is looked for: a kept
// line the log took is among its last lines, unless many benches wrote a
// great deal since.
constexpr qint64 idSearchBytes = 4 << 20;

QString defaultKeepFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vorn/pending-records");
}

QList<QByteArray> splitLines(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (const QByteArray& l : bytes.split('\n'))
        if (!l.trimmed().isEmpty()) out.append(l);
    return out;
}

QByteArray readAllFd(int fd) {
    QByteArray out;
    char buf[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

bool writeAllFd(int fd, const QByteArray& bytes) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return false;
        done += n;
    }
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// The end of the log, where a kept line the log took already would be.
QByteArray logTail(const QString& path) {
    // Only a file has an end (a device may give bytes for ever).
    if (!QFileInfo(path).isFile()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    if (size > idSearchBytes) f.seek(size - idSearchBytes);
    return f.read(idSearchBytes);
}

// The kept file, locked against another program delivering the same lines.
class KeptLines {
  public:
    explicit KeptLines(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~KeptLines() {
        if (m_fd >= 0) ::close(m_fd);  // also unlocks
    }
    bool ok() const { return m_fd >= 0; }
    QList<QByteArray> read() const {
        return m_fd >= 0 ? splitLines(readAllFd(m_fd)) : QList<QByteArray>{};
    }
    bool replace(const QList<QByteArray>& lines) const {
        QByteArray bytes;
        for (const QByteArray& l : lines) bytes += l + '\n';
        return m_fd >= 0 && writeAllFd(m_fd, bytes);
    }

  private:
    int m_fd = -1;
};

}  // namespace

QString lineId(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object().value(QLatin1String("id")).toString();
}

RecordWriter::RecordWriter(QString logPath, QString keepFolder) : m_logPath(std::move(logPath)) {
    if (keepFolder.isEmpty()) keepFolder = defaultKeepFolder();
    // One file a log: the window and vornctl may keep lines for several.
    const QByteArray key = QFileInfo(m_logPath).absoluteFilePath().toUtf8();
    m_keepFile = keepFolder + QLatin1Char('/') +
                 QString::fromLatin1(
                     QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)) +
                 QStringLiteral(".jsonl");
}

QList<QByteArray> RecordWriter::kept() const {
    if (!QFileInfo::exists(m_keepFile)) return {};
    return KeptLines(m_keepFile).read();
}

QStringList RecordWriter::keptIds() const {
    QStringList ids;
    for (const QByteArray& l : kept()) ids << lineId(l);
    return ids;
}

bool RecordWriter::write(const QByteArray& line, QString& error) {
    const bool anyKept = QFileInfo::exists(m_keepFile) && QFileInfo(m_keepFile).size() > 0;
    if (!anyKept) {
        if (line.isEmpty()) return true;
        qsizetype taken = 0;
        if (appendToLog(m_logPath, line, error, &taken)) return true;
        // The log took nothing of it, or a torn part the readers skip.
        KeptLines keep(m_keepFile);
        QList<QByteArray> lines = keep.read();
        lines.append(line);
        if (!keep.replace(lines))
            error += QStringLiteral("; and it could not be kept in ") + m_keepFile;
        return false;
    }
    KeptLines keep(m_keepFile);
    QList<QByteArray> lines = keep.read();
    // Lines the log holds already (written just before a run ended) stay out.
    const QByteArray tail = lines.isEmpty() ? QByteArray() : logTail(m_logPath);
    lines.removeIf([&](const QByteArray& l) {
        const QString id = lineId(l);
        return !id.isEmpty() && tail.contains("\"id\":\"" + id.toUtf8() + '"');
    });
    if (!line.isEmpty()) lines.append(line);
    // An emptied file stays: removing it under another writer's lock would
    // let that writer keep lines in a file nobody reads again.
    if (lines.isEmpty()) {
        keep.replace(lines);
        return true;
    }
    QByteArray bytes;
    for (const QByteArray& l : lines)
        bytes += (bytes.isEmpty() ? QByteArray() : QByteArrayLiteral("\n")) + l;
    qsizetype taken = 0;
    const bool ok = appendToLog(m_logPath, bytes, error, &taken);
    // Whole lines the log took are done; the rest waits.
    qsizetype done = 0;
    int whole = 0;
    for (const QByteArray& l : lines) {
        const qsizetype end = done + l.size() + 1;
        if (ok || end <= taken)
            ++whole;
        else
            break;
        done = end;
    }
    lines.erase(lines.begin(), lines.begin() + whole);
    if (!keep.replace(lines)) {
        if (!ok)
            error += QStringLiteral("; and it could not be kept in ") + m_keepFile;
        else
            error = QStringLiteral("cannot clear the kept records in ") + m_keepFile;
        return false;
    }
    return ok;
}

}  // namespace vorn::finalize
