// The Boards list beside the console: today's jobs from the production log,
// one a row, coloured by verdict; the day's boards by verdict, its checks
// and the jobs that ended without a verdict in the status bar; a row's whole
// record on double-click. The log is read by its one reader (prodlog/), from
// the end back to the start of the day, so a year's log opens as fast as a
// day's, and counted as vornctl report counts it.
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include "finalize/board_record.h"
#include "finalize/job_record.h"
#include "finalize/main_window.h"
#include "finalize/production_log.h"
#include "finalize/record_writer.h"
#include "prodlog/job_pairing.h"
#include "prodlog/log_reader.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
constexpr int recordRole = Qt::UserRole;  // the line as the log holds it
constexpr int idRole = Qt::UserRole + 1;

const QColor noVerdictColour(0xd8, 0xd8, 0xd8);

QColor verdictColour(prodlog::Verdict v) {
    switch (v) {
        case prodlog::Verdict::Passed: return QColor(0xc8, 0xf0, 0xc8);
        case prodlog::Verdict::Cancelled: return QColor(0xf0, 0xe8, 0xa8);
        default: return QColor(0xf6, 0xc0, 0xc0);  // failed, link lost
    }
}

QString todayText() { return QDate::currentDate().toString(Qt::ISODate); }

const QString pendingMark = QStringLiteral(" (pending)");

QString rowId(const QTreeWidgetItem* item) {
    return QJsonDocument::fromJson(item->data(0, recordRole).toByteArray())
        .object()
        .value(QStringLiteral("id"))
        .toString();
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A row answers its colours, tip and record itself rather than holding them
// per column: a day of tens of thousands of rows stays small.
class BoardItem : public QTreeWidgetItem {
public:
    BoardItem(const QStringList& texts, const QColor& colour, std::string_view line)
        : QTreeWidgetItem(texts), m_colour(colour.rgb()), m_line(line.data(), qsizetype(line.size())) {}

    QVariant data(int column, int role) const override {
        switch (role) {
            case Qt::BackgroundRole: return QBrush(QColor::fromRgb(m_colour));
            case Qt::ForegroundRole: return QBrush(QColor(Qt::black));
            case Qt::ToolTipRole:
                if (QVariant set = QTreeWidgetItem::data(column, role); set.isValid()) return set;
                if (column == 5)
                    return text(5) + QStringLiteral(" (double-click for the whole record)");
                return {};
            case recordRole: return m_line;
            default: return QTreeWidgetItem::data(column, role);
        }
    }

private:
    QRgb m_colour;
    QByteArray m_line;
};

QTreeWidgetItem* rowItem(const QString& started, const QString& serial, const QString& job,
                         const QString& firmware, const QString& fpga, const QString& verdictText,
                         const QColor& colour, std::string_view line) {
    return new BoardItem({started.mid(11, 8), serial, job, firmware, fpga, verdictText}, colour, line);
}

// The row of a record: the versions it read after its work, else before.
QTreeWidgetItem* recordItem(const prodlog::Entry& e) {
    const prodlog::Versions& v = e.after.present ? e.after : e.before;
    QString verdictText = qs(e.verdictName);
    if (e.verdict == prodlog::Verdict::Failed) verdictText += QStringLiteral(" at ") + qs(e.failedStep);
    return rowItem(qs(e.started), qs(e.serial), qs(e.job), qs(v.firmware), qs(v.fpga), verdictText,
                   verdictColour(e.verdict), e.line);
}

QTreeWidgetItem* openStartItem(const QString& id, const QString& started, const QString& serial,
                               const QString& job, std::string_view line) {
    QTreeWidgetItem* item = rowItem(started, serial, job, {}, {},
                                    QStringLiteral("ended without a verdict"), noVerdictColour, line);
    item->setData(0, idRole, id);
    return item;
}
}  // namespace

void TForm1::setupBoardsList() {
    m_boardsToday = new QLabel(this);
    m_boardsToday->setObjectName(QStringLiteral("BoardsToday"));
    ui->StatusBar->addPermanentWidget(m_boardsToday);
    QTreeWidget* list = ui->BoardsList;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height: the list lays out thousands of them without
    // measuring each.
    list->setUniformRowHeights(true);
    // Narrow columns, so that the verdict shows without scrolling.
    const int widths[] = {58, 72, 86, 38, 68};
    for (int c = 0; c < int(std::size(widths)); ++c) list->setColumnWidth(c, widths[c]);
    list->header()->setStretchLastSection(true);
    connect(list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { showBoardRecord(item); });
    m_pendingRetry = new QTimer(this);
    connect(m_pendingRetry, &QTimer::timeout, this, &TForm1::retryPendingRecords);
}

void TForm1::retryPendingRecords() {
    // A running job writes the log itself, kept lines first.
    if (m_jobRunning) return;
    RecordWriter writer(productionLogPath(m_jobs));
    QString error;
    writer.retry(error);
    recordsPending(writer.keptIds(), error);
}

QTreeWidgetItem* TForm1::takeBoardEntry(const prodlog::Entry& e) {
    if (e.isStart) {
        // Shown until its record comes; today's log read at start pairs
        // them before any row is made.
        ++m_noVerdictToday;
        return openStartItem(qs(e.id), qs(e.started), qs(e.serial), qs(e.job), e.line);
    }
    if (!e.id.empty()) {
        if (QTreeWidgetItem* open = m_openJobRows.take(qs(e.id))) {
            --m_noVerdictToday;
            delete open;
        }
    }
    prodlog::JobCounts c;
    c.count(e);
    m_passedToday += int(c.passed);
    m_failedToday += int(c.failed + c.linkLost);
    m_checksToday += int(c.checks);
    return recordItem(e);
}

void TForm1::loadTodaysBoards() {
    QTreeWidget* list = ui->BoardsList;
    list->clear();
    m_openJobRows.clear();
    m_boardsDay = todayText();
    m_passedToday = m_failedToday = m_checksToday = m_noVerdictToday = 0;
    m_boardsLogProblem.clear();
    const QString path = productionLogPath(m_jobs);
    if (QFileInfo::exists(path)) {
        const std::string day = m_boardsDay.toStdString();
        std::string error;
        prodlog::ReadCounts counts;
        prodlog::JobPairing pairing;
        QList<QTreeWidgetItem*> rows;
        // Started lines wait for the end of the day's lines: only those no
        // record answered become rows.
        QHash<QString, qsizetype> startRows;
        prodlog::readDay(QFile::encodeName(path).toStdString(), day, [&](const prodlog::Entry& e) {
            pairing.add(e);
            if (e.isStart) {
                startRows.insert(qs(e.id), rows.size());
                rows.append(nullptr);
            } else {
                rows.append(takeBoardEntry(e));
            }
        }, counts, error);
        for (const prodlog::OpenStart& s : pairing.unpaired()) {
            const QString id = qs(s.id);
            const auto at = startRows.constFind(id);
            if (at == startRows.cend()) continue;
            ++m_noVerdictToday;
            QTreeWidgetItem* item = openStartItem(id, qs(s.started), qs(s.serial), qs(s.job), s.line);
            rows[*at] = item;
            m_openJobRows.insert(id, item);
        }
        rows.removeAll(nullptr);
        // All rows in one go, scrolled once: a row at a time costs the
        // list's whole layout each time.
        list->addTopLevelItems(rows);
        if (!rows.isEmpty()) list->scrollToItem(rows.last());
        LogReadCounts shown;
        shown.records = counts.records;
        shown.unreadable = counts.unreadable;
        shown.newer = counts.newer;
        shown.tornLast = counts.tornLast;
        m_boardsLogProblem = error.empty() ? shown.problems() : QString::fromStdString(error);
    }
    showBoardsToday();
}

void TForm1::boardRecorded(const QJsonObject& record, const QString& logError) {
    // A new day starts from the log, which holds the record unless it could
    // not take it.
    const bool newDay = todayText() != m_boardsDay;
    if (newDay) loadTodaysBoards();
    // Shown also when the log could not take it: the operator sees the
    // board, and the status bar says the log missed it.
    if (!newDay || !logError.isEmpty()) addBoardRow(record);
    m_boardsLogProblem = logError;
    showBoardsToday();
}

void TForm1::recordsPending(const QStringList& ids, const QString& logError) {
    QTreeWidget* list = ui->BoardsList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const bool pending = ids.contains(rowId(item));
        QString text = item->text(5);
        const bool marked = text.endsWith(pendingMark);
        if (pending == marked) continue;
        text = pending ? text + pendingMark : text.chopped(pendingMark.size());
        item->setText(5, text);
        item->setToolTip(5, text + (pending ? QStringLiteral(": not yet in the production log; "
                                                             "written as soon as it takes writes")
                                            : QStringLiteral(" (double-click for the whole record)")));
        QFont font = item->font(5);
        font.setItalic(pending);
        for (int c = 0; c < item->columnCount(); ++c) item->setFont(c, font);
    }
    if (ids.isEmpty()) m_pendingRetry->stop();
    else if (!m_pendingRetry->isActive()) m_pendingRetry->start(pendingRetryMs);
    // Kept started lines wait too, though they have no row.
    m_boardsLogProblem = logError;
    if (!ids.isEmpty()) {
        const QString waiting =
            QString::number(ids.size()) +
            (ids.size() == 1 ? QStringLiteral(" line waits") : QStringLiteral(" lines wait")) +
            QStringLiteral(" to be written");
        m_boardsLogProblem = logError.isEmpty() ? waiting : logError + QStringLiteral("; ") + waiting;
    }
    showBoardsToday();
}

void TForm1::deliverPendingRecords() {
    RecordWriter writer(productionLogPath(m_jobs));
    QString error;
    writer.retry(error);
    loadTodaysBoards();
    const QString loadProblem = m_boardsLogProblem;
    const QList<QByteArray> kept = writer.kept();
    if (kept.isEmpty()) return;
    QStringList ids;
    for (const QByteArray& line : kept) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ids << o.value(QLatin1String("id")).toString();
        const bool today = o.value(QLatin1String("started")).toString().startsWith(m_boardsDay);
        if (isBoardRecord(o) && today) addBoardRow(o);
    }
    recordsPending(ids, error.isEmpty() ? loadProblem : error);
}

QTreeWidgetItem* TForm1::addBoardRow(const QJsonObject& r) {
    // Read back as the log's reader reads it, so that the row and the count
    // are what the next start of the window, and the report, will show.
    static thread_local prodlog::LineParser parser;
    prodlog::Entry e;
    const QByteArray line = QJsonDocument(r).toJson(QJsonDocument::Compact);
    if (!parser.parse(std::string_view(line.constData(), size_t(line.size())), e)) return nullptr;
    QTreeWidgetItem* item = takeBoardEntry(e);
    if (e.isStart) m_openJobRows.insert(qs(e.id), item);
    ui->BoardsList->addTopLevelItem(item);
    ui->BoardsList->scrollToItem(item);
    return item;
}

void TForm1::showBoardsToday() {
    QString text = QStringLiteral("Today: ") + QString::number(m_passedToday) +
                   QStringLiteral(" passed, ") + QString::number(m_failedToday) +
                   QStringLiteral(" failed, ") + QString::number(m_checksToday) +
                   (m_checksToday == 1 ? QStringLiteral(" check") : QStringLiteral(" checks"));
    if (m_noVerdictToday > 0)
        text += QStringLiteral(", ") + QString::number(m_noVerdictToday) +
                QStringLiteral(" ended without a verdict");
    if (!m_boardsLogProblem.isEmpty()) {
        text += QStringLiteral("  |  Production log: ") + m_boardsLogProblem;
        m_boardsToday->setStyleSheet(QStringLiteral("color: #c00000;"));
    } else {
        m_boardsToday->setStyleSheet(QString());
    }
    m_boardsToday->setText(text);
    m_boardsToday->setToolTip(productionLogPath(m_jobs));
}

QString TForm1::boardsTodayText() const { return m_boardsToday->text(); }

void TForm1::showBoardRecord(QTreeWidgetItem* item) {
    if (!item) return;
    // The record as a person reads it; the prompter shows it as plain text,
    // whatever a field of it holds.
    const QJsonObject r = QJsonDocument::fromJson(item->data(0, recordRole).toByteArray()).object();
    m_prompter->message(recordText(r), ui::Prompter::Icon::Information);
}

}  // namespace vorn::finalize
