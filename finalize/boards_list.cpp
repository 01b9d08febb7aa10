// The Boards list beside the console: today's records from the production
// log, one a row, coloured by verdict; the day's passed and failed boards in
// the status bar; a row's whole record on double-click.
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include "finalize/job_record.h"
#include "finalize/main_window.h"
#include "finalize/production_log.h"
#include "finalize/record_writer.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
constexpr int recordRole = Qt::UserRole;

QColor verdictColour(const QString& verdict) {
    if (verdict == QLatin1String("passed")) return QColor(0xc8, 0xf0, 0xc8);
    if (verdict == QLatin1String("cancelled")) return QColor(0xf0, 0xe8, 0xa8);
    return QColor(0xf6, 0xc0, 0xc0);  // failed, link lost
}

QString todayText() { return QDate::currentDate().toString(Qt::ISODate); }

const QString pendingMark = QStringLiteral(" (pending)");

QString rowId(const QTreeWidgetItem* item) {
    return item->data(0, recordRole).toMap().value(QStringLiteral("id")).toString();
}
}  // namespace

void TForm1::setupBoardsList() {
    m_boardsToday = new QLabel(this);
    m_boardsToday->setObjectName(QStringLiteral("BoardsToday"));
    ui->StatusBar->addPermanentWidget(m_boardsToday);
    QTreeWidget* list = ui->BoardsList;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    RecordWriter writer(productionLogPath(m_jobs));
    QString error;
    writer.retry(error);
    recordsPending(writer.keptIds(), error);
}

void TForm1::loadTodaysBoards() {
    ui->BoardsList->clear();
    m_boardsDay = todayText();
    m_passedToday = m_failedToday = m_checksToday = 0;
    m_boardsLogProblem.clear();
    const QString path = productionLogPath(m_jobs);
    LogReadCounts counts;
    QString error;
    if (QFileInfo::exists(path)) {
        // Only today's lines are parsed: a year's log opens as fast as a day's.
        const QByteArray day = QByteArrayLiteral("\"started\":\"") + m_boardsDay.toLatin1();
        readLog(path, [this](const QJsonObject& r) {
            if (r.value(QLatin1String("started")).toString().startsWith(m_boardsDay)) addBoardRow(r);
        }, counts, error, day);
        m_boardsLogProblem = error.isEmpty() ? counts.problems() : error;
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

void TForm1::addBoardRow(const QJsonObject& r) {
    const QString verdict = r.value(QLatin1String("verdict")).toString();
    const QString started = r.value(QLatin1String("started")).toString();
    const ShownVersions v = shownVersions(r);
    QString verdictText = verdict;
    if (verdict == QLatin1String("failed"))
        verdictText += QStringLiteral(" at ") + r.value(QLatin1String("failedStep")).toString();
    auto* item = new QTreeWidgetItem(
        {started.mid(11, 8), r.value(QLatin1String("adapter")).toObject().value(QLatin1String("serial")).toString(),
         r.value(QLatin1String("job")).toString(), v.firmware, v.fpga, verdictText});
    item->setData(0, recordRole, r.toVariantMap());
    item->setToolTip(5, verdictText + QStringLiteral(" (double-click for the whole record)"));
    for (int c = 0; c < item->columnCount(); ++c) {
        item->setBackground(c, verdictColour(verdict));
        item->setForeground(c, QColor(Qt::black));
    }
    ui->BoardsList->addTopLevelItem(item);
    ui->BoardsList->scrollToItem(item);
    // Checks (readouts) are no boards of their own: counted apart.
    if (r.value(QLatin1String("counts")).toString() == QLatin1String("check")) ++m_checksToday;
    else if (verdict == QLatin1String("passed")) ++m_passedToday;
    else if (verdict != QLatin1String("cancelled")) ++m_failedToday;
}

void TForm1::showBoardsToday() {
    QString text = QStringLiteral("Today: ") + QString::number(m_passedToday) +
                   QStringLiteral(" passed, ") + QString::number(m_failedToday) +
                   QStringLiteral(" failed");
    if (m_checksToday > 0)
        text += QStringLiteral(", ") + QString::number(m_checksToday) +
                (m_checksToday == 1 ? QStringLiteral(" check") : QStringLiteral(" checks"));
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
    const QJsonObject r = QJsonObject::fromVariantMap(item->data(0, recordRole).toMap());
    m_prompter->message(recordText(r), ui::Prompter::Icon::Information);
}

}  // namespace vorn::finalize
