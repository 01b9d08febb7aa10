// The main window as the operator first sees it.
#include <QComboBox>
#include <QEnterEvent>
#include <QFile>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>

#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// PATH is restored here before the base TearDown settles and releases the window, so a test that
// emptied PATH leaves no trace for later tests in the same process.
class WindowLayoutTest : public FinalizeWindowTest {
protected:
    void SetUp() override { savedPath = qgetenv("PATH"); }
    void TearDown() override {
        qputenv("PATH", savedPath);
        FinalizeWindowTest::TearDown();
    }
    // A PATH on which no avrdude is found.
    void emptyPath() {
        // binDir is a fresh, empty temporary folder, so with PATH set to it alone no avrdude can
        // be found; if the folder could not be made, the test stops here.
        ASSERT_TRUE(binDir.isValid());
        qputenv("PATH", binDir.path().toLocal8Bit());
    }
    QByteArray savedPath;
    QTemporaryDir binDir;
};

// One row of the expected start state, matched to a widget by its object name; place is compared
// with geometry(), which is relative to the widget's parent.
struct Control {
    const char* name;
    QRect place;
    // nullptr is used for widgets with no caption to compare, such as the memo, the bevels, the
    // lamp and the progress bar.
    const char* text;  // caption or text; nullptr: not checked
    // The same string is checked against both toolTip() and statusTip(), so an empty hint requires
    // both to be empty.
    const char* hint;  // tool tip and status tip; "" for none
    bool enabled;
};

// Places, texts, hints and start states of the controls.
const Control controls[] = {
    {"BtnRescan", {9, 5, 57, 24}, "Device", "Open Vorn USB Device", true},
    {"BtnClose", {8, 6, 57, 24}, "Close", "Close Vorn USB Device", true},
    {"DeviceView", {72, 7, 273, 23}, "(not selected)", "", true},
    {"Memo1", {439, 37, 410, 612}, nullptr, "", true},
    {"Bevel1", {8, 36, 425, 485}, nullptr, "Informations read from Vorn board connected", true},
    {"BtnCancel", {275, 71, 64, 25}, "Cancel", "Cancel any running process", true},
    {"LEDbusy", {349, 75, 32, 20}, nullptr, "", true},
    {"BtnRefresh", {275, 156, 113, 25}, "Reset Vorn",
     "Get Vorn board information and display label info", false},
    {"BtnFPGAprog", {275, 217, 113, 25}, "Upd FPGA", "", false},
    {"BtnFinalize", {275, 250, 113, 25}, "Finalize",
     "Send Finalize setting to Vorn and set Factory Restore Memory", false},
    {"FPGAversion", {23, 251, 73, 24}, "00000000",
     "FPGA config (Sound Engine) version readout from Vorn", true},
    {"EditFirmwareVersion", {23, 283, 73, 24}, "0",
     "AVR controller firmware version readout from Vorn", true},
    {"ComboBoxScanDetected", {23, 315, 97, 23}, "MIDI input", "ScanCore  readout from Vorn", false},
    {"dd_FirmwareType", {20, 426, 201, 23}, "Vornmk3_expander_b.hex",
     "Firmware Name to program with DIAMEX ISP programmer", false},
    {"ProdProg", {20, 458, 124, 25}, "Production Prgrm",
     "Complete production program run with DIAMEX ISP programmer and FTDI cable", false},
    {"EditDiamex", {171, 458, 33, 24}, "0",
     "Enter COM Port number of DIAMEX ISP programmer (named ERFOS-S in windows device manager "
     "COM&LPT)",
     true},
    {"BtnAVRonly", {20, 489, 124, 18}, "AVR only", "Programs AVR by ISP only, including fuses", false},
    {"EditFTDIdevice", {332, 426, 33, 24}, "-1", "Selected FTDI device last used", true},
    {"EditFTDIcom", {332, 458, 33, 24}, "0", "Selected FTDI device last used", true},
    {"Bevel2", {8, 527, 425, 122}, nullptr, "Informations read from Vorn board connected", true},
    {"ButtonUpStream", {18, 554, 126, 25}, "Upstream Core File",
     "Read temporary ScanCore and send it to FPGA", true},
    {"EditCoreNumber", {219, 556, 46, 23}, "0", "Start Param Number", true},
    {"ProgressBar1", {275, 559, 138, 17}, nullptr, "", true},
    {"ComboBox1", {20, 614, 161, 23}, "Key Taper + Sync", "Select option from drop-down menu", true},
};

// Reads a caption from any button, a line edit's text or a combo box's current item; any other
// kind of widget gives an empty string, so a row giving a text for such a widget could never
// match.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

// PATH is emptied before start() so the avrdude search at start-up runs against a known folder;
// show() comes before the loop because the visibility checks below need a shown window.
TEST_F(WindowLayoutTest, ControlsStartWhereAndAsDesigned) {
    emptyPath();
    start();
    window->show();
    for (const Control& c : controls) {
        // SCOPED_TRACE puts the control's name on every failure in this pass, and ASSERT_NE ends
        // the test on a missing name instead of dereferencing null.
        SCOPED_TRACE(c.name);
        auto* w = window->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place);
        if (c.text) {
            EXPECT_EQ(textOf(w), QLatin1String(c.text));
        }
        EXPECT_EQ(w->toolTip(), QLatin1String(c.hint));
        EXPECT_EQ(w->statusTip(), QLatin1String(c.hint));
        EXPECT_EQ(w->isEnabled(), c.enabled);
    }
    // Device lies over Close; only Device shows.
    EXPECT_TRUE(f().BtnRescan->isVisible());
    // Close counts as enabled in the table yet is hidden: being enabled and being visible are
    // checked separately, and Close only shows once a link is open.
    EXPECT_FALSE(f().BtnClose->isVisible());
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    EXPECT_EQ(f().dd_FirmwareType->maxVisibleItems(), 99);
    // Item 6 of the firmware list is a separator row made of 30 dashes.
    EXPECT_EQ(f().dd_FirmwareType->itemText(6), QString(30, QLatin1Char('-')));
    EXPECT_EQ(f().ComboBox1->count(), 8);
    EXPECT_EQ(f().ComboBox1->itemText(7), "ScanCore Testport");
    EXPECT_EQ(f().ComboBoxScanDetected->count(), 10);
    EXPECT_EQ(f().BtnCancel->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(f().DeviceView->isReadOnly());
    EXPECT_TRUE(f().FPGAversion->isReadOnly());
    EXPECT_FALSE(f().EditDiamex->isReadOnly());
    EXPECT_FALSE(f().Memo1->isReadOnly());
}

TEST_F(WindowLayoutTest, WindowSizePlaceFontsAndColours) {
    emptyPath();
    start();
    window->show();
    EXPECT_EQ(window->windowTitle(), "Vorn.5 Finalizer");
    EXPECT_EQ(window->pos(), QPoint(50, 100));
    EXPECT_EQ(window->minimumSize(), QSize(580, 400));
    // The client area below the menu: the controls' area and the status bar.
    EXPECT_EQ(f().centralwidget->size(), QSize(859, 657));
    EXPECT_EQ(f().StatusBar->height(), 22);

    auto font = [](QWidget* w) { return w->font(); };
    EXPECT_EQ(font(f().LabelFPGA).family(), "Arial");
    EXPECT_EQ(font(f().LabelFPGA).pixelSize(), 12);
    EXPECT_FALSE(font(f().LabelFPGA).bold());
    EXPECT_TRUE(font(f().LabelBoardInfo).bold());
    EXPECT_TRUE(font(f().BtnRescan).bold());
    EXPECT_EQ(font(f().BtnRefresh).pixelSize(), 16);
    EXPECT_EQ(font(f().FPGAversion).pixelSize(), 13);
    EXPECT_TRUE(font(f().FPGAversion).bold());
    EXPECT_EQ(font(f().BtnAVRonly).pixelSize(), 11);

    auto text = [](QWidget* w) { return w->palette().color(QPalette::ButtonText).name(); };
    EXPECT_EQ(text(f().BtnRescan), "#ff0000");
    // Disabled buttons grey out; their colour shows once they are enabled.
    EXPECT_NE(text(f().BtnRefresh), "#008000");
    // showLinkOpen() is called directly, with no board connected, only to enable the buttons whose
    // colours are checked next.
    window->showLinkOpen();
    EXPECT_EQ(text(f().BtnRefresh), "#008000");
    EXPECT_EQ(text(f().BtnFinalize), "#ff8000");
    EXPECT_EQ(f().FPGAversion->palette().color(QPalette::Text).name(), "#ff00ff");
    EXPECT_EQ(f().EditFirmwareVersion->palette().color(QPalette::Text).name(), "#0000ff");
    EXPECT_EQ(f().FPGAversion->palette().color(QPalette::Base).name(), "#f0f0f0");
    // FormCreate lit the busy lamp.
    EXPECT_EQ(f().LEDbusy->palette().color(QPalette::Window).name(), "#ff1000");
}

// A synthetic QEnterEvent sent straight to the Device button is enough: Qt then passes the
// button's status tip up to the window, whose status bar displays it.
TEST_F(WindowLayoutTest, StatusBarShowsTheHintUnderThePointer) {
    start();
    window->show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(f().BtnRescan, &enter);
    EXPECT_EQ(f().StatusBar->currentMessage(), "Open Vorn USB Device");
}

// The console must hold exactly these three lines; the folder path ends in '/' because the
// fixture's programFolder is given a trailing slash.
TEST_F(WindowLayoutTest, StartWithoutAvrdudeNamesTheMissingFile) {
    emptyPath();
    start();
    EXPECT_EQ(console(),
              (QStringList{"Welcome to Vorn Remote!", "##### Error: Missing file avrdude",
                           "##### Looked for avrdude in " + folder.path() +
                               "/ and on PATH; choose another folder with File > Production "
                               "folder...."}));
}

// With PATH emptied, the only avrdude that can be found is this stub in the production folder; a
// one-line shell script with owner execute permission is enough for it to be accepted.
TEST_F(WindowLayoutTest, AvrdudeInTheProductionFolderIsFound) {
    emptyPath();
    QFile tool(folder.filePath(QStringLiteral("avrdude")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start();
    EXPECT_EQ(console(), QStringList{"Welcome to Vorn Remote!"});
    EXPECT_EQ(window->jobs().avrdudePath(), folder.filePath(QStringLiteral("avrdude")));
}

TEST_F(WindowLayoutTest, MenuOffersAboutExitAndResetOfRememberedValues) {
    start();
    window->show();
    EXPECT_EQ(f().HelpAbout1->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(f().FileExit1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Only the presence of a shortcut is checked here, not which key sequence it is.
    EXPECT_FALSE(f().RestFileInfoBtn->shortcut().isEmpty());

    f().HelpAbout1->trigger();
    // About goes through the prompter as a dialog, so no real modal box blocks the test; exactly
    // one dialog must have been shown.
    ASSERT_EQ(prompter->count(ScriptedPrompter::Shown::Dialog), 1);
    EXPECT_EQ(prompter->lastDialog()->text, "About Vorn Remote");
    EXPECT_EQ(window->AboutBox().Version->text(), "Version 4.10");

    // Every remembered value is moved off its default first, so the reset below is seen to restore
    // each one: device -1, COM 0, version 0, FPGA text of eight zeros, firmware index 1 and
    // position (50, 100).
    window->jobs().ftdiDeviceIndex = 3;
    window->jobs().ftdiComPort = 7;
    window->jobs().firmwareVersion = 3.6;
    window->jobs().fpgaVersionText = QStringLiteral("5A2C0017");
    f().EditDiamex->setText(QStringLiteral("5"));
    f().dd_FirmwareType->setCurrentIndex(4);
    f().EditFTDIdevice->setText(QStringLiteral("3"));
    f().EditFTDIcom->setText(QStringLiteral("7"));
    window->move(300, 300);
    f().RestFileInfoBtn->trigger();
    EXPECT_EQ(window->jobs().ftdiDeviceIndex, -1);
    EXPECT_EQ(window->jobs().ftdiComPort, 0);
    EXPECT_EQ(window->jobs().firmwareVersion, 0);
    EXPECT_EQ(window->jobs().fpgaVersionText, "00000000");
    EXPECT_EQ(f().EditDiamex->text(), "0");
    EXPECT_EQ(f().dd_FirmwareType->currentIndex(), 1);
    EXPECT_EQ(f().EditFTDIdevice->text(), "-1");
    EXPECT_EQ(f().EditFTDIcom->text(), "0");
    EXPECT_EQ(window->pos(), QPoint(50, 100));
    EXPECT_EQ(console().last(), "Reset import file info...");

    // Exit both raises the cancel flag to 1 and hides the window; TearDown still settles any job
    // afterwards.
    f().FileExit1->trigger();
    EXPECT_EQ(window->jobs().cancelRequested.load(), 1);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace vorn::finalize::test
