/*
 * Implements the adapter selection dialog. The designer form builds the controls, public pointers
 * expose them, rows are three-column tree items, and the selected row decides whether the dialog
 * is accepted.
 */
#include "link/ui/deviceselect.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>

#include "ui_deviceselect.h"

namespace vorn::ui {

Tdeviceselectbox::Tdeviceselectbox(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tdeviceselectbox>()) {
    ui->setupUi(this);
    // The aliases point into the form's objects. They stay valid as long as ui, which the dialog
    // owns, lives.
    Label1 = ui->Label1;
    ListView1 = ui->ListView1;
    OKButton = ui->OKButton;
    CancelButton = ui->CancelButton;

    // The label sizes itself to its text, as it does where its font was chosen.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());

    // A fixed dialog border: no resizing, no maximise.
    setFixedSize(505, 217);
    // No maximise or minimise hint is set, so only the title and close button remain.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    QHeaderView* header = ListView1->header();
    // Column widths stay as set below: 100, 100 and 250 pixels, with no stretching and no
    // reordering.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    ListView1->setColumnWidth(0, 100);
    ListView1->setColumnWidth(1, 100);
    ListView1->setColumnWidth(2, 250);
    // A double-click anywhere in the list, also below the last row, acts as OK.
    ListView1->viewport()->installEventFilter(this);

    connect(OKButton, &QPushButton::clicked, this, &Tdeviceselectbox::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &Tdeviceselectbox::CancelButtonClick);
}

Tdeviceselectbox::~Tdeviceselectbox() = default;

void Tdeviceselectbox::clearDevices() { ListView1->clear(); }

void Tdeviceselectbox::addDevice(const QString& caption, const QString& serial,
                                 const QString& description) {
    // Giving the list as the parent appends the item as the last top-level row; the list owns it.
    auto* item = new QTreeWidgetItem(ListView1, QStringList{caption, serial, description});
    // Leaving out ItemIsEditable keeps the rows read-only.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

int Tdeviceselectbox::rowCount() const { return ListView1->topLevelItemCount(); }

void Tdeviceselectbox::selectRow(int row) {
    ListView1->clearSelection();
    // An out-of-range row, such as -1, makes topLevelItem return null, so the selection is only
    // cleared.
    if (QTreeWidgetItem* item = ListView1->topLevelItem(row)) {
        ListView1->setCurrentItem(item);
        item->setSelected(true);
    }
}

int Tdeviceselectbox::selectedRow() const {
    const auto items = ListView1->selectedItems();
    // Only the first selected item counts, and its index is its position among top-level rows.
    return items.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(items.first());
}

QString Tdeviceselectbox::rowText(int row) const {
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (!item) return {};
    // Columns are joined as caption|serial|description, for example "A|B|C".
    return item->text(0) + '|' + item->text(1) + '|' + item->text(2);
}

void Tdeviceselectbox::OKButtonClick() {
    setResult(QDialog::Rejected);
    // Without a selected row, OK ends the dialog exactly as Cancel does.
    done(selectedRow() >= 0 ? QDialog::Accepted : QDialog::Rejected);
}

void Tdeviceselectbox::ListView1DblClick() { OKButtonClick(); }

void Tdeviceselectbox::CancelButtonClick() { done(QDialog::Rejected); }

bool Tdeviceselectbox::eventFilter(QObject* watched, QEvent* event) {
    // The double-click is consumed, so the view does not also act on it.
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ListView1DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tdeviceselectbox::showEvent(QShowEvent* event) {
    // Centred on the screen, not on the window that opened it.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

}  // namespace vorn::ui
