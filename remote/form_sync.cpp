// TForm1: the sync marks' legend in the status bar, and the panel and the
// table agreeing. A panel control that sends a parameter moves the table's row
// of it; a value read into the table moves the parameter's panel control.
// Controls are moved without their change actions, which would send the value
// straight back to the board it came from.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include "remote/bulk_transfer.h"
#include "remote/click_panel.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
// An index outside 0 to count-1 clears the selection: a value of 9 on a six-item box shows no item
// rather than a wrong one.
void selectQuietly(QComboBox* box, int32_t v) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(v >= 0 && v < box->count() ? v : -1);
}
}  // namespace

// Returns at once until setupSyncLegend has made the label; each chip takes its mark's table
// colour and shows the mark's name and its row count.
void TForm1::updateSyncLegend() {
    if (!m_legend) return;
    const SyncCounts c = m_grid->syncCounts();
    auto chip = [](SyncMark mark, int32_t n) {
        return QStringLiteral("<span style=\"background-color:%1; color:#000000\">&nbsp;%2: %3&nbsp;</span>")
            .arg(ParamGridModel::markColor(mark).name(), QString::fromLatin1(syncMarkName(mark)))
            .arg(n);
    };
    m_legend->setText(chip(SyncMark::OnBoard, c.onBoard) + QStringLiteral(" ") +
                      chip(SyncMark::Changed, c.changed) + QStringLiteral(" ") +
                      chip(SyncMark::Failed, c.failed) + QStringLiteral(" ") +
                      chip(SyncMark::OutOfRange, c.outOfRange));
}

void TForm1::setupSyncLegend() {
    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("SyncLegend"));
    m_legend->setTextFormat(Qt::RichText);
    m_legend->setToolTip(QStringLiteral(
        "Parameter rows by what is known of their values: on board (read from Vorn or "
        "acknowledged by it), changed here (not yet sent), failed (no answer or no "
        "acknowledgement), out of range (outside 0 to the slider's limit)"));
    // A permanent widget stays visible while temporary status bar messages are shown.
    ui->StatusBar->addPermanentWidget(m_legend);
    // Counted once per turn of the event loop, not once per row of a transfer.
    connect(m_grid, &ParamGridModel::marksChanged, this, [this] {
        // The first marksChanged of a turn schedules one zero-delay recount and the later ones
        // return here, so a transfer that marks 500 rows recounts once.
        if (m_legendDue) return;
        m_legendDue = true;
        QTimer::singleShot(0, this, [this] {
            m_legendDue = false;
            updateSyncLegend();
        });
    });
    for (size_t i = 0; i < m_panel.size(); ++i) m_panelIndex.emplace(m_panel[i].number, i);
    updateSyncLegend();
}

// Returns true when the row holds a value changed here and the board reports another value or no
// answer; the typed text then stays in the value column, and m_keptDiffer gets a line for the row.
// Returning false lets the caller overwrite the cell as usual.
bool TForm1::keepChangedValue(int row, const std::string& board) {
    if (m_grid->storedMark(row) != SyncMark::Changed) return false;
    const std::string& here = m_grid->cell(colValue, row);
    // The same value: the row is on the board after all, and reads as usual.
    if (board != errorValueText && sameValueText(here, board)) return false;
    const QString number = QString::fromStdString(m_grid->cell(colNumber, row));
    const QString text = QString::fromStdString(m_grid->cell(colText, row)).trimmed();
    // Number 12 with text "Volume" gives "12 Volume"; empty text leaves just "12".
    const QString label = text.isEmpty() ? number : number + QStringLiteral(" ") + text;
    if (board == errorValueText) {
        m_keptDiffer[row] = QStringLiteral("###   %1: table %2, no answer from Vorn")
                                .arg(label, QString::fromStdString(here));
        return true;
    }
    // Only a real board value is recorded; no answer records nothing but the line.
    m_grid->setBoardValue(row, board);
    m_keptDiffer[row] =
        QStringLiteral("###   %1: table %2, Vorn %3")
            .arg(label, QString::fromStdString(here), QString::fromStdString(board));
    return true;
}

// Starts at row 1, so row 0 is never counted; a row counts only if its stored mark is Changed and
// its shown mark is not None.
int TForm1::rowsChangedHere() const {
    int n = 0;
    for (int32_t r = 1; r < m_grid->table().rowCount(); ++r)
        if (m_grid->mark(r) != SyncMark::None && m_grid->storedMark(r) == SyncMark::Changed) ++n;
    return n;
}

// Order matters: a kept value returns before anything is written; the error text marks the row
// Failed and leaves the panel as it is; otherwise the row is OnBoard, and its panel control moves
// unless a Read Panel is awaited or the text does not parse as a decimal.
void TForm1::valueFromBoard(int32_t row, const std::string& text) {
    if (m_keepTyped && keepChangedValue(row, text)) return;
    m_grid->setCell(colValue, row, text);
    if (text == errorValueText) {
        m_grid->setMark(row, SyncMark::Failed);
        return;
    }
    m_grid->setMark(row, SyncMark::OnBoard);
    if (m_panelWaitsForReadPanel) return;
    if (const auto v = parseDecimal(text)) tableToPanel(m_grid->table().cellInt(colNumber, row), *v);
}

void TForm1::markSet(int row, const std::string& reply) {
    // Only a reply that marks the row OnBoard moves the panel, and then to the value now in the
    // table.
    const SyncMark mark = markForSetReply(reply, m_grid->table().cellInt(colNumber, row));
    m_grid->setMark(row, mark);
    if (mark == SyncMark::OnBoard)
        tableToPanel(m_grid->table().cellInt(colNumber, row), m_grid->table().cellInt(colValue, row));
}

void TForm1::panelToTable(int32_t number, int32_t value, SyncMark mark) {
    const int32_t row = m_grid->rowOfParam(number);
    // A row of 0 or below leaves the table unchanged.
    if (row <= 0) return;
    // Connect's Read Panel echoes the board's values; a row whose value was
    // kept is not overwritten by them.
    if (m_keepTyped && keepChangedValue(row, std::to_string(value))) return;
    ++m_editorBusy;
    m_grid->setCell(colValue, row, std::to_string(value));
    --m_editorBusy;
    m_grid->setMark(row, mark);
    editorsFollowQuietly(row);
}

// Acts only when this row's value cell is current; the row's kind text picks the editor, and any
// other kind changes nothing. Button keeps the low 8 bits (0x1FF gives 0xFF); Bits with value 5
// checks Bit0 and Bit2 only.
void TForm1::editorsFollowQuietly(int row) {
    if (currentRow() != row || currentCol() != colValue) return;
    const std::string& kind = m_grid->cell(colKind, row);
    const int32_t value = cellInt(colValue, row);
    if (kind == "Scroll") {
        const QSignalBlocker quiet(ui->ScrollBar_sg);
        ui->ScrollBar_sg->setValue(value);
    } else if (kind == "Button") {
        m_toggleState = value & 0xFF;
        showToggleLook();
    } else if (kind == "Bits") {
        QCheckBox* const boxes[8] = {ui->CheckBit0, ui->CheckBit1, ui->CheckBit2, ui->CheckBit3,
                                     ui->CheckBit4, ui->CheckBit5, ui->CheckBit6, ui->CheckBit7};
        for (int bit = 0; bit < 8; ++bit) {
            const QSignalBlocker quiet(boxes[bit]);
            boxes[bit]->setChecked((value >> bit) & 1);
        }
    } else if (kind == "DropDwn") {
        selectQuietly(ui->ComboBox_sg, value);
    }
}

// The three selector parameters go to their boxes; other numbers not found in m_panelIndex are
// ignored.
void TForm1::tableToPanel(int number, int32_t value) {
    if (number == organTypeParam) return selectQuietly(ui->ComboBoxOrganType, value);
    if (number == vibratoParam) return selectQuietly(ui->ComboBoxVibratoKnob, value);
    if (number == testPortParam) return selectQuietly(ui->ComboBox1, value);
    const auto it = m_panelIndex.find(number);
    if (it == m_panelIndex.end()) return;
    const PanelControl& c = m_panel[it->second];
    switch (c.kind) {
        case PanelControl::Switch:
            // Any value above 0 is on, so both 255 from a click and 1 from Send Panel switch it
            // on; 0 and negatives turn it off.
            setSwitch(c, value > 0);
            break;
        case PanelControl::Check: {
            auto* box = static_cast<QCheckBox*>(c.widget);
            const QSignalBlocker quiet(box);
            box->setChecked(value > 0);
            break;
        }
        case PanelControl::Slider: {
            auto* bar = static_cast<QScrollBar*>(c.widget);
            const QSignalBlocker quiet(bar);
            // QScrollBar clamps the value to its range; the label is refreshed here because the
            // blocked valueChanged would otherwise have done it.
            bar->setValue(value);
            showDrawbarValue(c);
            break;
        }
    }
}

}  // namespace vorn::remote
