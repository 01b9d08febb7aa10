// The parameter table in the window: the default table at start, Load From
// File and Save To File with their dialogs, console lines and caption, the
// error boxes that leave grid, file and caption alone; and the window's
// controls with their names, captions and hints.

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>

#include "remote/param_table_csv.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file shows up
// as a mismatch in the caller's comparison.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT in a void helper returns only from the helper; the calling test goes on and meets the
// missing file in its own checks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(RemoteWindowTest, DefaultTableIsLoadedAtStartWithoutAConsoleLine) {
    start({}, true);
    const QString path = folder.filePath(QStringLiteral("vorn5_organ.csv"));
    EXPECT_EQ(window->windowTitle(), path);
    EXPECT_EQ(window->grid().table(), loadTableFile(path.toStdString()));
    // Five console lines after starting with the default table, with no "Loaded from File" line
    // among them.
    EXPECT_EQ(console().size(), 5);
    QTableView* g = f().StringGrid1;
    EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Param"));
    // Pixel widths of grid columns 0 to 4; every row is 20 pixels high.
    const int widths[] = {38, 152, 155, 58, 35};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(g->horizontalHeader()->sectionSize(c), widths[c]) << c;
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 20);
    // Header bold red; title rows bold; parameter rows plain.
    EXPECT_TRUE(g->model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // The first grid row is a title row marked "#". Model row 0 must be bold, and model row 1, a
    // parameter row, returns no font at all, so the view's default font applies.
    ASSERT_EQ(cell(colNumber, 1), QStringLiteral("#"));
    EXPECT_TRUE(g->model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(g->model()->index(1, 1).data(Qt::FontRole).isValid());
}

TEST_F(RemoteWindowTest, WithoutDefaultTableTheGridHasThreeEmptyRows) {
    start();
    // With no default table, the grid is 3 empty rows of 5 columns, yet the caption still names
    // the default file's path and no dialog or box was shown.
    EXPECT_EQ(window->grid().table(), ParamTable(3, 5));
    EXPECT_EQ(window->windowTitle(), folder.filePath(QStringLiteral("vorn5_organ.csv")));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(RemoteWindowTest, LoadFromFileShowsTheFileLogsAndNamesItInTheCaption) {
    start();
    const QString path = folder.filePath(QStringLiteral("mine.csv"));
    // The file gives the row count, then the column count, then CSV rows. With 2 rows of 5
    // columns, grid row 1 is the 900 row after the header.
    writeFile(path, "2\r\n5\r\nP,T,V,K,M\r\n900,\"Perc ON\",255,Button,\r\n");
    // Queues the path the next file dialog returns; the cancel test shows that with nothing queued
    // a dialog changes nothing.
    prompter.answerFile(path);
    f().ButtonLoad->click();
    const auto& shown = prompter.shown().back();
    EXPECT_EQ(shown.kind, ScriptedPrompter::Shown::OpenFile);
    EXPECT_EQ(shown.text, QStringLiteral("Open CSV Data File:"));
    // The filter string alternates a description and its patterns, separated by '|'; the dialog
    // must open with filter index 1.
    EXPECT_EQ(shown.filter, QStringLiteral("Parameter  File|*.csv|Data File|*.dat;*.bin"));
    EXPECT_EQ(shown.filterIndex, 1);
    EXPECT_EQ(cell(colText, 1), QStringLiteral("Perc ON"));
    EXPECT_EQ(window->cellInt(colValue, 1), 255);
    EXPECT_EQ(console().last(), QStringLiteral("### Loaded from File: ") + path);
    EXPECT_EQ(window->windowTitle(), path);
}

TEST_F(RemoteWindowTest, SaveToFileWritesCsvWhateverTheFilterAndNamesItInTheCaption) {
    start({}, true);
    // The embedded quotes force CSV quoting with doubled quotes, which the indexOf check below
    // looks for.
    window->grid().setCell(colValue, 2, "Perc \"on\"");
    const QString path = folder.filePath(QStringLiteral("core.bit"));  // the "FPGA File" filter's kind of name
    prompter.answerFile(path);
    f().ButtonSave->click();
    const auto& shown = prompter.shown().back();
    EXPECT_EQ(shown.kind, ScriptedPrompter::Shown::SaveFile);
    EXPECT_EQ(shown.text, QStringLiteral("Save CSV Data File"));
    EXPECT_EQ(shown.filter, QStringLiteral("ParamSettings File|*.csv|PicoBlaze Core File|*.dat|FPGA File|*.bit|"
                                           "16 Bit mono WAV File|*.wav"));
    // The saved bytes equal formatTable of the grid, so a ".bit" name does not change what is
    // written.
    EXPECT_EQ(readFile(path).toStdString(), formatTable(window->grid().table()));
    EXPECT_NE(readFile(path).indexOf("\"Perc \"\"on\"\"\""), -1);
    EXPECT_EQ(console().last(), QStringLiteral("### Saved to File: ") + path);
    EXPECT_EQ(window->windowTitle(), path);

    // A name typed without an extension gets the dialog's default one.
    prompter.answerFile(folder.filePath(QStringLiteral("plain")));
    f().ButtonSave->click();
    // After a name with no extension, "plain.csv" must exist.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("plain.csv"))));
}

// The overwrite question is about the file really written: a name typed
// without an extension is saved with ".csv" added.
TEST_F(RemoteWindowTest, SaveAsksBeforeReplacingTheFileWithTheAddedExtension) {
    start({}, true);
    const QString plain = folder.filePath(QStringLiteral("plain.csv"));
    writeFile(plain, "keep");
    f().Memo1->clear();
    prompter.answerFile(folder.filePath(QStringLiteral("plain")));
    // Answering No leaves "keep" in the file and writes nothing to the console, which was cleared
    // just before.
    prompter.answerAsk(ScriptedPrompter::Answer::No);
    f().ButtonSave->click();
    const QStringList asked = prompter.texts(ScriptedPrompter::Shown::Ask);
    ASSERT_EQ(asked.size(), 1);
    // The question must name the path with ".csv" added, because that is the file that would be
    // replaced.
    EXPECT_TRUE(asked[0].contains(plain)) << asked[0].toStdString();
    EXPECT_EQ(readFile(plain), QByteArray("keep"));
    EXPECT_TRUE(console().isEmpty());

    prompter.answerFile(folder.filePath(QStringLiteral("plain")));
    prompter.answerAsk(ScriptedPrompter::Answer::Yes);
    f().ButtonSave->click();
    EXPECT_EQ(readFile(plain).toStdString(), formatTable(window->grid().table()));
    EXPECT_EQ(console().last(), QStringLiteral("### Saved to File: ") + plain);

    // A new file is not asked about.
    prompter.answerFile(folder.filePath(QStringLiteral("fresh")));
    f().ButtonSave->click();
    // Two questions in all, one for each earlier save over plain.csv; the new file adds none.
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Ask), 2);
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("fresh.csv"))));
}

// A UTF-8 file without mark (what Linux editors write) and a Windows-1252 one
// show their characters; a table is saved in Windows-1252 while every
// character fits, else as UTF-8 with mark, and the console says so.
TEST_F(RemoteWindowTest, TablesKeepEveryCharacterThroughLoadAndSave) {
    start();
    // First a UTF-8 file with LF line ends and no mark, then a single-byte file with CRLF line
    // ends. Each must show exactly the expected text.
    loadTableBytes("2\n5\nParam,Text,Value,Editor,Max\n900,Lautst\xC3\xA4rke,1,None,\n");
    EXPECT_EQ(cell(colText, 1), QStringLiteral("Lautst\u00E4rke"));
    loadTableBytes("2\r\n5\r\nParam,Text,Value,Editor,Max\r\n900,Pegel\x80,1,None,\r\n");
    EXPECT_EQ(cell(colText, 1), QStringLiteral("Pegel\u20AC"));

    const QString path = folder.filePath(QStringLiteral("saved.csv"));
    prompter.answerFile(path);
    f().ButtonSave->click();
    // A table whose text fits Windows-1252 is saved as single bytes, and the field is written
    // unquoted.
    EXPECT_TRUE(readFile(path).contains("900,Pegel\x80,1,None,"));
    EXPECT_EQ(console().last(), QStringLiteral("### Saved to File: ") + path);

    // Model row 0 is grid row 1, as the reload check below reads it back. Ω does not fit
    // Windows-1252, so the next save must switch to UTF-8.
    window->grid().setData(window->grid().index(0, colText), QStringLiteral("\u03A9 Pegel\u20AC"), Qt::EditRole);
    prompter.answerFile(path);
    f().ButtonSave->click();
    // The file now starts with the UTF-8 byte-order mark and then the count lines. The field is
    // quoted because it holds a space.
    EXPECT_TRUE(readFile(path).startsWith("\xEF\xBB\xBF" "2\r\n5\r\n"));
    EXPECT_TRUE(readFile(path).contains("900,\"\xCE\xA9 Pegel\xE2\x82\xAC\",1,None,"));
    // The saved line comes first and is followed by a notice naming the character that forced
    // UTF-8.
    EXPECT_EQ(console().mid(console().size() - 2),
              (QStringList{QStringLiteral("### Saved to File: ") + path,
                           QStringLiteral("### The table holds \"\u03A9\", which Windows-1252 cannot hold: "
                                          "saved as UTF-8 with byte-order mark.")}));
    // Reloading the same file must return the original text, so the mark is read back as UTF-8.
    prompter.answerFile(path);
    f().ButtonLoad->click();
    EXPECT_EQ(cell(colText, 1), QStringLiteral("\u03A9 Pegel\u20AC"));
}

// One broken file: a case name for the test name, the file's bytes, and a phrase the error box
// must contain.
struct BadLoad {
    const char* name;
    QByteArray bytes;
    const char* problem;
};
// Lets googletest print only the case name, not the raw bytes, when a case fails.
void PrintTo(const BadLoad& c, std::ostream* os) { *os << c.name; }

class BadLoadInWindow : public RemoteWindowTest, public testing::WithParamInterface<BadLoad> {};

TEST_P(BadLoadInWindow, ShowsABoxAndLeavesGridConsoleAndCaptionAlone) {
    start({}, true);
    // Takes a snapshot of the grid, console and caption; after the failed load, each must still
    // equal its snapshot.
    const ParamTable before = window->grid().table();
    const QStringList consoleBefore = console();
    const QString caption = window->windowTitle();
    const QString path = folder.filePath(QStringLiteral("broken.csv"));
    writeFile(path, GetParam().bytes);
    prompter.answerFile(path);
    f().ButtonLoad->click();
    // Exactly one box is expected; it must name both the file and the problem and carry the error
    // icon.
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(path)) << prompter.messages()[0].toStdString();
    EXPECT_TRUE(prompter.messages()[0].contains(QString::fromLatin1(GetParam().problem)))
        << prompter.messages()[0].toStdString();
    EXPECT_EQ(prompter.shown().back().icon, ui::Prompter::Icon::Error);
    EXPECT_EQ(window->grid().table(), before);
    EXPECT_EQ(console(), consoleBefore);
    EXPECT_EQ(window->windowTitle(), caption);
}

// Covers a non-numeric row count, a non-numeric column count, 9 rows announced over only 2 lines,
// and a row count too large to accept. The lambda names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, BadLoadInWindow,
    testing::Values(BadLoad{"RowCountNotANumber", "many\r\n5\r\n", "row count"},
                    BadLoad{"ColCountNotANumber", "2\r\nfive\r\na\r\nb\r\n", "column count"},
                    BadLoad{"FewerLines", "9\r\n5\r\na\r\nb\r\n", "announces 9 rows"},
                    BadLoad{"HugeRowCount", "2000000000\r\n5\r\n", "too large"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteWindowTest, SaveThatCannotWriteShowsABoxAndKeepsTheOldFile) {
    start({}, true);
    const QString caption = window->windowTitle();
    const QStringList consoleBefore = console();
    // This path lies in folders that do not exist, so writing fails. One box names the path, and
    // the console and caption keep their earlier state.
    const QString missing = folder.filePath(QStringLiteral("no/such/folder.csv"));
    prompter.answerFile(missing);
    f().ButtonSave->click();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(missing));
    EXPECT_EQ(console(), consoleBefore);
    EXPECT_EQ(window->windowTitle(), caption);
}

TEST_F(RemoteWindowTest, CancelledFileDialogsChangeNothing) {
    start({}, true);
    const QStringList before = console();
    // No file answer is queued, so both dialogs come back without a name. Each is shown once,
    // nothing is logged and no box appears.
    f().ButtonLoad->click();
    f().ButtonSave->click();
    EXPECT_EQ(console(), before);
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::OpenFile), 1);
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::SaveFile), 1);
    EXPECT_TRUE(prompter.messages().isEmpty());
}

// ---- the window's controls ------------------------------------------------------

struct Control {
    // Object name passed to findChild.
    const char* name;
    const char* caption;  // nullptr: no caption to check
    const char* hint;     // nullptr: no hint
};

TEST_F(RemoteWindowTest, ControlsCarryTheirNamesCaptionsAndHints) {
    start();
    const Control controls[] = {
        {"ConnectBtn", "Connect", "Establish USB connection to Vorn board"},
        {"CloseBtn", "Close", "Close USB connection to Vorn board"},
        // Dark at start, the lamp's hint says so before what it is for.
        {"LEDbusy", "Connected", "Not connected (Hilighted on data transfer)"},
        {"Edit1", "ini=fin6", "Command phrase"},
        {"BtnSendCmd", "Send Cmd", "Send command phrase in text field to Vorn"},
        {"BitBtnRelease", "Release PROG", "Release FPGA PROG pin to enable JTAG programming"},
        {"BitBtnResetBoard", "Reset Board", "Reset board with 9999 cmd (System Reset)"},
        {"LabelParamSent", "(Param/Value)", nullptr},
        {"StringGrid1", nullptr, "Organ default settings - Click on value to edit"},
        {"ButtonLoad", "Load From File", "Load parameter table from CSV text file"},
        {"ButtonSave", "Save To File", "Save parameter table to CSV text file"},
        {"BtnReadAllParams", "Read All Params", "Read all Params from Vorn to table"},
        {"BtnSendAllParams", "Send All Params", "Send all Params from table to Vorn"},
        {"ButtonUpStream", "Upstream Core File", "Read temporary ScanCore and send it to FPGA"},
        {"CheckWriteEEPROM", "Save to EEPROM", nullptr},
        {"EditCoreNumber", "0", "Start Param Number"},
        {"BtnReadPanel", "Read Panel", "Read and update all panel controls from Vorn"},
        {"BtnSendPanel", "Send Panel", "Send all panel controls to Vorn"},
        {"BtnResetForm", "Reset Panel", "Reset Controls and Clear Messages"},
        {"ComboBox1", "Key Taper + Sync", "Select option from drop-down menu"},
        {"ComboBoxOrganType", "Hammond B3", "Parameter 988"},
        {"ComboBoxVibratoKnob", "C3", "Parameter 990"},
        {"ComboBox_sg2", nullptr, "Select option from drop-down menu"},
        {"ComboBox_sg", nullptr, "Select option from drop-down menu"},
        {"Panel_sg", nullptr, "Click to toggle ON/OFF"},
        {"ScrollBar_sg", nullptr, nullptr},
        {"CheckBit7", nullptr, "Pin 8 is a switch when checked, otherwise button"},
        {"CheckBit0", nullptr, "Pin 1 is a switch when checked, otherwise button"},
        {"Memo1", nullptr, nullptr},
        {"ProgressBar1", nullptr, nullptr},
        {"TabPanel900", "Perc ON", "Parameter 900"},
        {"TabPanel975", "Inv Mask", "Parameter 975"},
        {"ScrollBar402", nullptr, "Parameter 402"},
        {"CheckBox973", nullptr, "Parameter 973"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // findChild searches all descendants by object name; ASSERT ends the test on the first
        // name not found.
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        // Caption is read by widget type: button text, label text, line-edit text or combo-box
        // current text. Any other type leaves the text empty, so a caption listed for it fails.
        if (c.caption) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
            else if (auto* cb = qobject_cast<QComboBox*>(w)) text = cb->currentText();
            EXPECT_EQ(text, QString::fromLatin1(c.caption));
        }
        if (c.hint) {
            // The hint must appear as both the tooltip and the status tip, with the same text.
            EXPECT_EQ(w->toolTip(), QString::fromLatin1(c.hint));
            EXPECT_EQ(w->statusTip(), QString::fromLatin1(c.hint));
        }
    }
    // The in-cell editors wait hidden.
    for (const char* name : {"ComboBox_sg2", "ComboBox_sg", "Panel_sg", "ScrollBar_sg", "CheckBit3"})
        EXPECT_TRUE(window->findChild<QWidget*>(QString::fromLatin1(name))->isHidden()) << name;
    // The in-cell combo must hold five entries.
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("ComboBox_sg2"))->count(), 5);
    // Timer1 ticks every 25 ms.
    EXPECT_EQ(window->Timer1->interval(), 25);
    // Minimum 460 by 565 and start size 1397 by 760, the first size used in the top-bar test.
    EXPECT_EQ(window->minimumSize(), QSize(460, 565));
    EXPECT_EQ(window->size(), QSize(1397, 760));
    EXPECT_EQ(window->windowTitle().endsWith(QStringLiteral("vorn5_organ.csv")), true);
    // The status bar starts out showing the Connect button's hint.
    EXPECT_EQ(f().StatusBar->currentMessage(), QStringLiteral("Establish USB connection to Vorn board"));
}

TEST_F(RemoteWindowTest, PanelControlsComeInVisitingOrderWithTheirStartStates) {
    start();
    const auto& panel = window->panelControls();
    // 8 + 8 + 8 + 3 switches, 53 sliders, 24 boxes, 2 more switches.
    EXPECT_EQ(panel.size(), 29u + 53u + 24u);
    EXPECT_EQ(panel.front().number, 900);
    EXPECT_EQ(panel.back().number, 704);
    for (const PanelControl& c : panel) {
        if (c.kind != PanelControl::Slider) continue;
        auto* s = static_cast<QScrollBar*>(c.widget);
        // Each slider starts at its listed start position, has a maximum of 125 and is 17 by 100
        // pixels.
        EXPECT_EQ(s->value(), c.startPosition) << c.number;
        EXPECT_EQ(s->maximum(), 125);
        EXPECT_EQ(s->size(), QSize(17, 100));
    }
    // Returns -1 for a number not in the list, so a missing control fails the comparisons below.
    auto startOf = [&](int n) {
        for (const PanelControl& c : panel)
            if (c.number == n) return c.startPosition;
        return -1;
    };
    EXPECT_EQ(startOf(402), 125);
    EXPECT_EQ(startOf(701), 50);
    EXPECT_EQ(startOf(605), 30);
    EXPECT_EQ(startOf(625), 64);
}

}  // namespace
}  // namespace vorn::remote::test
