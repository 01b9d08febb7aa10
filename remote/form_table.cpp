// TForm1: the parameter grid and its CSV file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>

#include "link/ui/data_files.h"
#include "remote/param_grid_model.h"
#include "remote/param_table_csv.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
constexpr int startWidths[] = {38, 152, 155, 58, 35};
constexpr int rowHeight = 20;

std::string localPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }
}  // namespace

QString TForm1::openDialogFilter() {
    return QStringLiteral("Parameter  File|*.csv|Data File|*.dat;*.bin");
}

QString TForm1::saveDialogFilter() {
    return QStringLiteral(
        "ParamSettings File|*.csv|PicoBlaze Core File|*.dat|FPGA File|*.bit|16 Bit mono WAV File|*.wav");
}

void TForm1::setupGrid() {
    m_grid = new ParamGridModel(this);
    m_grid->setBaseFont(font());
    QTableView* g = ui->StringGrid1;
    g->setModel(m_grid);
    g->verticalHeader()->hide();
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultSectionSize(rowHeight);
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setSectionsClickable(false);
    g->setShowGrid(true);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    // Tab moves from cell to cell inside the grid; tabbing between the
    // window's controls passes the grid by.
    g->setTabKeyNavigation(true);
    g->setFocusPolicy(Qt::ClickFocus);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TForm1::applyColumnWidths() {
    QHeaderView* h = ui->StringGrid1->horizontalHeader();
    for (int c = 0; c < int(std::size(startWidths)) && c < m_grid->columnCount(); ++c)
        h->resizeSection(c, startWidths[c]);
}

int32_t TForm1::cellInt(int col, int row) const {
    const ParamTable& t = m_grid->table();
    return t.contains(col, row) ? t.cellInt(col, row) : 0;
}

void TForm1::tableStartup() {
    m_grid->setSize(3, m_grid->table().colCount());
    applyColumnWidths();
    const QString path = vorn::ui::findDataFile(m_programFolder, QString::fromLatin1(defaultTableName));
    setWindowTitle(path);
    if (QFileInfo(path).isFile()) loadTable(path);
}

void TForm1::loadTable(const QString& fileName) {
    // The file is read whole into a new table first: a damaged file leaves
    // the grid as it was.
    m_grid->setTable(loadTableFile(localPath(fileName)));
    applyColumnWidths();
    // The file may do so, but one of the rows is rarely meant: Send All
    // sends each, and Vorn keeps the last.
    for (const std::string& line : describeRepeatedNumbers(m_grid->table()))
        logLine(QStringLiteral("##### Warning: ") +
                QString::fromStdString(line).replace(0, 1, QLatin1Char('P')) +
                QStringLiteral(": Vorn keeps the value sent last."));
}

QString TForm1::saveTable(const QString& fileName) {
    return QString::fromStdString(encodingNote(saveTableFile(m_grid->table(), localPath(fileName))));
}

void TForm1::ButtonLoadClick() {
    // A new table under a running transfer would change the rows it walks.
    if (refusedWhileBusy(QStringLiteral("Load From File"))) return;
    const auto name = prompter().openFile(QStringLiteral("Open CSV Data File:"),
                                          QFileInfo(windowTitle()).absolutePath(), openDialogFilter(), 1);
    if (!name) return;
    asTableStep(QStringLiteral("Load From File"), [&] { loadTable(*name); });
    const QString full = QFileInfo(*name).absoluteFilePath();
    logLine(QStringLiteral("### Loaded from File: ") + full);
    setWindowTitle(full);
}

void TForm1::ButtonSaveClick() {
    const auto chosen = prompter().saveFile(QStringLiteral("Save CSV Data File"),
                                            QFileInfo(windowTitle()).absolutePath(), saveDialogFilter(), 1);
    if (!chosen) return;
    QString name = *chosen;
    // The dialog's default extension: a name typed without one gets ".csv".
    // The dialog asked about the name as typed; the file really written is
    // this one, so the question about replacing it is asked here.
    if (QFileInfo(name).suffix().isEmpty()) {
        name += QStringLiteral(".csv");
        if (QFileInfo::exists(name) &&
            prompter().ask(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                               .arg(QFileInfo(name).absoluteFilePath()),
                           vorn::ui::Prompter::Answer::Yes, vorn::ui::Prompter::Answer::No,
                           vorn::ui::Prompter::Icon::Warning,
                           QStringLiteral("Save CSV Data File")) != vorn::ui::Prompter::Answer::Yes)
            return;
    }
    const QString note = saveTable(name);
    const QString full = QFileInfo(name).absoluteFilePath();
    logLine(QStringLiteral("### Saved to File: ") + full);
    if (!note.isEmpty()) logLine(note);
    setWindowTitle(full);
}

}  // namespace vorn::remote
