// The device selection dialog and the select-and-connect sequence shared by
// both windows.
#include <QHeaderView>
#include <QTreeWidget>

#include "link/ui/select_connect.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

using ui::Tdeviceselectbox;

// Clears the list first, so the box holds exactly the given number of rows. Row i gets the name
// "Device i", the serial "Si" and the description "Adapter". The same box is returned so a call
// can be chained: filledBox(box, 2).selectRow(1) selects "Device 1".
Tdeviceselectbox& filledBox(Tdeviceselectbox& box, int rows) {
    box.clearDevices();
    for (int i = 0; i < rows; ++i)
        box.addDevice(QStringLiteral("Device %1").arg(i), QStringLiteral("S%1").arg(i),
                      QStringLiteral("Adapter"));
    return box;
}

TEST(DeviceDialog, FormAsDesigned) {
    Tdeviceselectbox box;
    EXPECT_EQ(box.windowTitle(), "Select USB Device");
    EXPECT_EQ(box.size(), QSize(505, 217));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed border
    EXPECT_EQ(box.Label1->text(), "Select FTDI Cable or  FT232R device:");
    EXPECT_EQ(box.Label1->pos(), QPoint(24, 16));
    EXPECT_GE(box.Label1->width(), 217);
    // The label must be at least as wide as its text needs, so no part of the prompt is clipped.
    EXPECT_GE(box.Label1->width(), box.Label1->sizeHint().width());  // the whole text shows
    EXPECT_EQ(box.ListView1->geometry(), QRect(18, 40, 463, 129));
    EXPECT_EQ(box.OKButton->geometry(), QRect(407, 182, 65, 23));
    EXPECT_EQ(box.CancelButton->geometry(), QRect(327, 180, 65, 25));
    // With OK as the default button, Enter accepts the dialog.
    EXPECT_TRUE(box.OKButton->isDefault());
    const QTreeWidgetItem* header = box.ListView1->headerItem();
    EXPECT_EQ(header->text(0), "USB Device");
    EXPECT_EQ(header->text(1), "FTDI Serial");
    EXPECT_EQ(header->text(2), "Description");
    EXPECT_EQ(box.ListView1->columnWidth(0), 100);
    EXPECT_EQ(box.ListView1->columnWidth(1), 100);
    EXPECT_EQ(box.ListView1->columnWidth(2), 250);
    EXPECT_EQ(box.ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(box.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Each way of ending the dialog, with and without a selected row.
TEST(DeviceDialog, EndsWithOkOnlyWhenARowIsSelected) {
    // A row of -1 leaves nothing selected. The end field is the way the dialog is closed, and
    // result is the QDialog code expected afterwards.
    struct Case {
        const char* name;
        int row;
        std::function<void(Tdeviceselectbox&)> end;
        int result;
    };
    const Case cases[] = {
        {"OK with a row", 1, [](Tdeviceselectbox& b) { b.OKButton->click(); }, QDialog::Accepted},
        {"OK without a row", -1, [](Tdeviceselectbox& b) { b.OKButton->click(); }, QDialog::Rejected},
        {"double-click with a row", 0, [](Tdeviceselectbox& b) { b.ListView1DblClick(); },
         QDialog::Accepted},
        {"double-click without a row", -1, [](Tdeviceselectbox& b) { b.ListView1DblClick(); },
         QDialog::Rejected},
        {"Cancel with a row", 1, [](Tdeviceselectbox& b) { b.CancelButton->click(); },
         QDialog::Rejected},
        {"window frame", 0, [](Tdeviceselectbox& b) { b.reject(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        Tdeviceselectbox box;
        // Two rows are filled so that both row 0 and row 1 exist for the cases that select one.
        filledBox(box, 2).selectRow(c.row);
        // -1 is neither Accepted (1) nor Rejected (0), so a way of ending that never sets a result
        // fails the check instead of passing on a leftover value.
        box.setResult(-1);
        c.end(box);
        EXPECT_EQ(box.result(), c.result) << c.name;
    }
}

TEST(DeviceDialog, DoubleClickInTheListActsAsOk) {
    Tdeviceselectbox box;
    filledBox(box, 2).selectRow(1);
    box.setResult(-1);
    // A real double-click sent to the list's viewport, rather than a direct call to
    // ListView1DblClick as in the table above. Afterwards row 1 must still be the selected row.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.ListView1->viewport(), &dbl);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.selectedRow(), 1);
}

// Reuses the window fixture for its start, sim, link and scripted prompter.
class SelectAndConnectTest : public FinalizeWindowTest {};

// The driver may list more adapters than the table holds: only the table's
// rows are offered, and the one beyond is never reachable.
TEST_F(SelectAndConnectTest, MoreAdaptersThanTheTableOffersSixteenRows) {
    start("adapters=16");
    sim->bus().plugIn();
    Tdeviceselectbox box;
    // Scripts the prompter to pick row 15, the last of the sixteen rows offered.
    prompter->answerDialog({.row = 15});
    const ui::SelectOutcome out = ui::selectAndConnect(link, box, *prompter);
    ASSERT_EQ(out.kind, ui::SelectOutcome::Connected);
    EXPECT_EQ(out.index, 15);
    EXPECT_EQ(prompter->lastDialog()->rows.size(), 16);
    // A row is recorded as its three columns joined by '|'. Row 15 carries serial VORN0016, so
    // rows count from 0 and serials from 1.
    EXPECT_EQ(prompter->lastDialog()->rows.last(), "Device 15|VORN0016|Vorn USB Extension");
}

// VORN0003 is the third adapter, so the dialog opens with row 2 preselected. The empty scripted
// answer leaves that choice, and the outcome reports index 2.
TEST_F(SelectAndConnectTest, PreferredSerialIsOfferedFirst) {
    start("adapters=3");
    Tdeviceselectbox box;
    prompter->answerDialog({});
    const ui::SelectOutcome out = ui::selectAndConnect(link, box, *prompter, QStringLiteral("VORN0003"));
    EXPECT_EQ(prompter->lastDialog()->selectedRow, 2);
    EXPECT_EQ(out.kind, ui::SelectOutcome::Connected);
    EXPECT_EQ(out.index, 2);
}

TEST_F(SelectAndConnectTest, AdapterHeldByAnotherProgramIsNotConnected) {
    // No dialog answer is scripted here. The open is refused, so the outcome is NotConnected with
    // index 0, and the message is the one the link reports.
    start("refuse_open=1");
    Tdeviceselectbox box;
    const ui::SelectOutcome out = ui::selectAndConnect(link, box, *prompter);
    EXPECT_EQ(out.kind, ui::SelectOutcome::NotConnected);
    EXPECT_EQ(out.index, 0);
    EXPECT_EQ(out.connectMessage, "### ERROR: Device not present");
    EXPECT_FALSE(link.connected);
}

// An adapter left at 16 ms makes every exchange wait: the console says so
// once a run, with the fix; at 1 ms it says nothing.
TEST_F(SelectAndConnectTest, SlowAdapterIsNamedOnceWithItsFix) {
    // Counts the console lines that mention the latency timer.
    auto notices = [this] {
        return console().filter(QStringLiteral("latency timer")).size();
    };
    start("latency_ms=16");  // as Linux leaves a fresh adapter
    connectBoard();
    ASSERT_EQ(notices(), 1) << console().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(console().filter(QStringLiteral("latency timer")).first().contains(
        QStringLiteral("--sim latency_ms=1")));
    // Closing and connecting again within the same run must not repeat the notice.
    f().BtnClose->click();
    connectBoard();  // the greeting starts the console afresh
    EXPECT_EQ(notices(), 0) << "said once a run";
    // Ends the run so the next start begins a fresh one, with the 1 ms adapter that should print
    // nothing.
    TearDown();

    start("latency_ms=1");
    connectBoard();
    EXPECT_EQ(notices(), 0);
}

}  // namespace
}  // namespace vorn::finalize::test
