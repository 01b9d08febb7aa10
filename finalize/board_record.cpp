/*
 * Builds the JSON record of one board job and reads such records back. BoardRecord is filled in
 * order: start sets the id, time and host that startedLine writes, then adapter, versions, hashed
 * files, timed steps and the tally are added, and finish sets the end time and verdict. json and
 * line render it as one compact object. recordText and shownVersions read an object back for a
 * person; absent keys there yield empty strings rather than errors. Verdict names convert both
 * ways through verdictName and verdictFromName.
 */
#include "finalize/board_record.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

namespace vorn::finalize {

namespace {
// Local time with its offset: the day in a report is the bench's day.
QString now() {
    // Converting to a fixed offset equal to the current one keeps the clock time while making the
    // offset part of the value, so the ISO text carries it.
    const QDateTime t = QDateTime::currentDateTime();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
}  // namespace

QString countsName(Counts c) {
    // Any value other than Check is named "board".
    return c == Counts::Check ? QStringLiteral("check") : QStringLiteral("board");
}

QString verdictName(Verdict v) {
    switch (v) {
        case Verdict::Passed:
            return QStringLiteral("passed");
        case Verdict::Failed:
            return QStringLiteral("failed");
        case Verdict::Cancelled:
            return QStringLiteral("cancelled");
        case Verdict::LinkLost:
            return QStringLiteral("link lost");
    }
    // Reached only for a value outside the four enumerators; the empty name it gives maps back to
    // nullopt in verdictFromName.
    return {};
}

std::optional<Verdict> verdictFromName(const QString& name) {
    // The inverse works by search: each enumerator's name is compared in turn, exactly and
    // case-sensitively, so the two functions cannot disagree.
    for (Verdict v : {Verdict::Passed, Verdict::Failed, Verdict::Cancelled, Verdict::LinkLost})
        if (name == verdictName(v)) return v;
    return std::nullopt;
}

QJsonObject BoardVersions::json() const {
    QJsonObject o{{QStringLiteral("firmware"), firmware},
                  {QStringLiteral("firmwareText"), firmwareText},
                  {QStringLiteral("fpga"), fpga}};
    // scanCore is written only when it was read (0 or more), and as a string, e.g. 3 gives "3";
    // versionsLine tests for the key's presence.
    if (scanCore >= 0) {
        o[QStringLiteral("scanCore")] = QString::number(scanCore);
        o[QStringLiteral("scanCoreName")] = scanCoreName;
    }
    return o;
}

std::optional<FileDigest> digestFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error partway through the file also gives nullopt, never a digest of part of it.
    if (!hash.addData(&f)) return std::nullopt;
    return FileDigest{QString::fromLatin1(hash.result().toHex()), f.size()};
}

QString textFromBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

void BoardRecord::start(const QString& program, const QString& job, Counts counts) {
    m_program = program;
    m_job = job;
    m_counts = counts;
    // start replaces the program, job, counts, id, time and host; files, steps and other fields
    // already set stay as they are.
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_started = now();
    m_host = QSysInfo::machineHostName();
}

QByteArray BoardRecord::startedLine() const {
    // m_adapter is JSON null until setAdapter runs, so a line written before that shows no
    // adapter.
    const QJsonObject o{{QStringLiteral("kind"), QLatin1String(startedLineKind)},
                        {QStringLiteral("format"), boardRecordFormat},
                        {QStringLiteral("id"), m_id},
                        {QStringLiteral("program"), m_program},
                        {QStringLiteral("job"), m_job},
                        {QStringLiteral("counts"), countsName(m_counts)},
                        {QStringLiteral("started"), m_started},
                        {QStringLiteral("host"), m_host},
                        {QStringLiteral("adapter"), m_adapter}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void BoardRecord::setAdapter(int index, const QString& serial, const QString& description) {
    m_adapter = QJsonObject{{QStringLiteral("index"), index},
                            {QStringLiteral("serial"), serial},
                            {QStringLiteral("description"), description}};
}

bool BoardRecord::addFile(const QString& role, const QString& path) {
    QJsonObject f{{QStringLiteral("role"), role}, {QStringLiteral("path"), path}};
    const std::optional<FileDigest> d = digestFile(path);
    if (d) {
        // The size is stored as a double because JSON numbers are doubles; sizes up to 2^53 bytes
        // stay exact.
        f[QStringLiteral("bytes")] = double(d->bytes);
        f[QStringLiteral("sha256")] = d->sha256;
    } else {
        // A null digest marks the file as unreadable; recordText tests for a string here to print
        // "unreadable".
        f[QStringLiteral("sha256")] = QJsonValue::Null;
    }
    m_files.append(f);
    return d.has_value();
}

void BoardRecord::addStep(const QString& name, const QString& result, double ms,
                          const QString& detail) {
    QJsonObject s{{QStringLiteral("step"), name},
                  {QStringLiteral("result"), result},
                  // Microseconds are noise beside a serial line's pace.
                  {QStringLiteral("ms"), double(qRound64(ms * 1000)) / 1000}};
    if (!detail.isEmpty()) s[QStringLiteral("detail")] = detail;
    m_steps.append(s);
}

void BoardRecord::setTally(int count, const QString& lastErrorName) {
    m_errorCount = count;
    m_lastError = lastErrorName;
}

void BoardRecord::finish(Verdict v, const QString& failedStep, const QString& cause) {
    m_ended = now();
    m_verdict = v;
    m_failedStep = failedStep;
    m_cause = cause;
}

QJsonObject BoardRecord::json() const {
    // The extras come first, so the fixed keys set below overwrite any extra of the same name.
    QJsonObject o = m_extra;
    o[QStringLiteral("record")] = QLatin1String(boardRecordKind);
    o[QStringLiteral("format")] = boardRecordFormat;
    o[QStringLiteral("id")] = m_id;
    o[QStringLiteral("counts")] = countsName(m_counts);
    o[QStringLiteral("program")] = m_program;
    o[QStringLiteral("programVersion")] = QStringLiteral(VORN_VERSION);
    o[QStringLiteral("job")] = m_job;
    // A record never started or finished gets the time of this call instead, so two calls can show
    // different times.
    o[QStringLiteral("started")] = m_started.isEmpty() ? now() : m_started;
    o[QStringLiteral("ended")] = m_ended.isEmpty() ? now() : m_ended;
    o[QStringLiteral("host")] = m_host;
    o[QStringLiteral("adapter")] = m_adapter;
    if (!m_before.isEmpty()) o[QStringLiteral("versionsBefore")] = m_before;
    if (!m_after.isEmpty()) o[QStringLiteral("versionsAfter")] = m_after;
    QJsonArray files, steps;
    for (const QJsonObject& f : m_files) files.append(f);
    for (const QJsonObject& s : m_steps) steps.append(s);
    o[QStringLiteral("files")] = files;
    o[QStringLiteral("steps")] = steps;
    o[QStringLiteral("errorCount")] = m_errorCount;
    o[QStringLiteral("lastError")] = m_lastError;
    o[QStringLiteral("verdict")] = verdictName(m_verdict);
    // Where a job failed or lost its link, and why.
    if (m_verdict == Verdict::Failed || m_verdict == Verdict::LinkLost) {
        o[QStringLiteral("failedStep")] = m_failedStep;
        o[QStringLiteral("cause")] = m_cause;
    }
    return o;
}

QByteArray BoardRecord::line() const { return QJsonDocument(json()).toJson(QJsonDocument::Compact); }

}  // namespace vorn::finalize

namespace vorn::finalize {

namespace {
QString str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

QString versionsLine(const QJsonObject& v) {
    QString s = QStringLiteral("firmware ") + str(v, "firmware");
    if (!str(v, "firmwareText").isEmpty()) s += QStringLiteral(" \"") + str(v, "firmwareText") + QLatin1Char('"');
    s += QStringLiteral(", FPGA ") + str(v, "fpga");
    if (v.contains(QLatin1String("scanCore")))
        s += QStringLiteral(", scan core ") + str(v, "scanCore") + QLatin1Char(' ') + str(v, "scanCoreName");
    return s;
}
}  // namespace

QString recordText(const QJsonObject& r) {
    QStringList l;
    // Only "failed" adds step and cause to the heading, e.g. "upload: failed at core file
    // (time-out)"; a "link lost" record shows just its verdict here.
    l << str(r, "job") + QStringLiteral(": ") + str(r, "verdict") +
             (str(r, "verdict") == QLatin1String("failed")
                  ? QStringLiteral(" at ") + str(r, "failedStep") + QStringLiteral(" (") +
                        str(r, "cause") + QLatin1Char(')')
                  : QString());
    l << QStringLiteral("Started ") + str(r, "started") + QStringLiteral(", ended ") + str(r, "ended");
    l << QStringLiteral("Host ") + str(r, "host") + QStringLiteral(", ") + str(r, "program") +
             QLatin1Char(' ') + str(r, "programVersion");
    const QJsonObject a = r.value(QLatin1String("adapter")).toObject();
    l << (a.isEmpty() ? QStringLiteral("Adapter: none")
                      : QStringLiteral("Adapter ") + str(a, "serial") + QStringLiteral(" (") +
                            str(a, "description") + QLatin1Char(')'));
    if (r.contains(QLatin1String("versionsBefore")))
        l << QStringLiteral("Before: ") + versionsLine(r.value(QLatin1String("versionsBefore")).toObject());
    if (r.contains(QLatin1String("versionsAfter")))
        l << QStringLiteral("After: ") + versionsLine(r.value(QLatin1String("versionsAfter")).toObject());
    for (const QJsonValue& fv : r.value(QLatin1String("files")).toArray()) {
        const QJsonObject f = fv.toObject();
        l << QStringLiteral("File ") + str(f, "role") + QStringLiteral(": ") + str(f, "path") +
                 (f.value(QLatin1String("sha256")).isString()
                      ? QStringLiteral(", SHA-256 ") + str(f, "sha256")
                      : QStringLiteral(", unreadable"));
    }
    for (const QJsonValue& sv : r.value(QLatin1String("steps")).toArray()) {
        const QJsonObject s = sv.toObject();
        l << QStringLiteral("Step ") + str(s, "step") + QStringLiteral(": ") + str(s, "result") +
                 QStringLiteral(", ") +
                 QString::number(s.value(QLatin1String("ms")).toDouble() / 1000.0, 'f', 1) +
                 QStringLiteral(" s") +
                 (str(s, "detail").isEmpty() ? QString() : QStringLiteral(" (") + str(s, "detail") + QLatin1Char(')'));
    }
    // A missing errorCount reads as 0.
    l << QStringLiteral("Errors: ") + QString::number(r.value(QLatin1String("errorCount")).toInt()) +
             QStringLiteral(", last ") + str(r, "lastError");
    return l.join(QLatin1Char('\n'));
}

ShownVersions shownVersions(const QJsonObject& r) {
    QJsonObject v = r.value(QLatin1String("versionsAfter")).toObject();
    // An empty or missing versionsAfter falls back to versionsBefore; if both are missing, both
    // versions are empty strings.
    if (v.isEmpty()) v = r.value(QLatin1String("versionsBefore")).toObject();
    return {str(v, "firmware"), str(v, "fpga")};
}

}  // namespace vorn::finalize
