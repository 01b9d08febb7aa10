#pragma once
// Writing job lines (started lines and records) into a production log
// without losing any: a line the log cannot take (a full disk, the file
// replaced by a folder, a share gone) is kept in a small file of its own
// outside the log, keyed by the log's path, and appended before the next line
// as soon as the log takes writes again, also by the next program that
// writes to that log. Each kept line reaches the log exactly once: lines the
// log took are dropped from the kept ones, and a line whose id the log holds
// already (a run ended between the two) is not written again. No widgets.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vorn::finalize {

class RecordWriter {
  public:
    // `keepFolder`: where kept lines wait; empty: the user's data folder
    // (shared by the window and vornctl, so either delivers them).
    explicit RecordWriter(QString logPath, QString keepFolder = {});

    const QString& logPath() const { return m_logPath; }
    // Appends the lines kept so far and then `line` (none when empty), in
    // one write. False with `error` set when the log did not take them all;
    // what it did not take is kept.
    bool write(const QByteArray& line, QString& error);
    // Tries the kept lines again; true when none is left.
    bool retry(QString& error) { return write({}, error); }
    // The lines still waiting for the log, and the ids among them.
    QList<QByteArray> kept() const;
    QStringList keptIds() const;
    // The file the kept lines wait in.
    const QString& keepFile() const { return m_keepFile; }

  private:
    QString m_logPath, m_keepFile;
};

// The id of a job line ("" when it has none).
QString lineId(const QByteArray& line);

}  // namespace vorn::finalize
