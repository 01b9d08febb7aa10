// The "Test Procedures" commands on the simulated board: the test port, the
// FPGA update and the upload of a DAT file.
#include <QComboBox>
#include <QFile>
#include <QProgressBar>

#include "finalize/upload.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// Window tests for the test-procedure commands, with two helpers: one writes a file into the
// test's temporary folder, and one uploads a file by scripting the file dialog's answer and
// pressing the upload button.
class TestCommandsTest : public FinalizeWindowTest {
protected:
    // The QFile closes when it leaves scope, so the bytes are on disk before an upload reads them;
    // a failed open is only reported, and the path is still returned.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The upload button with `path` chosen in the file dialog.
    void upload(const QString& path) {
        // The answer has to be queued before the click, because the button's handler asks the
        // prompter for the file while it runs.
        prompter->answerFile(path);
        f().ButtonUpStream->click();
    }
};

// QComboBox emits activated only for picks made by the user or emitted by hand, never for
// setCurrentIndex, so only the emitted picks may reach the board, and only while the link is open.
TEST_F(TestCommandsTest, PickingATestPortSendsItsIndexOnlyWhileConnected) {
    start();
    f().ComboBox1->setCurrentIndex(7);
    emit f().ComboBox1->activated(7);  // "ScanCore Testport", link closed
    connectBoard();
    EXPECT_EQ(board().commandCount("65=7"), 0);

    emit f().ComboBox1->activated(7);
    window->jobs().delayMs(5);  // the line's time
    EXPECT_EQ(board().commandCount("65=7"), 1);
    EXPECT_EQ(board().testPort(), 7);
    // Set by the program, the item is not sent.
    f().ComboBox1->setCurrentIndex(2);
    window->jobs().delayMs(5);
    EXPECT_EQ(board().commandCount("65=2"), 0);
}

TEST_F(TestCommandsTest, UpdFpgaWaitsForTheBoardThenLogsTheUpdate) {
    start("fpga=00000000");
    connectBoard();
    window->clearConsole();
    // The ready query (253) is counted first, so the check below can show the button asks it
    // exactly once before sending the update line.
    const int ready = board().queryCount(253);
    f().BtnFPGAprog->click();
    EXPECT_EQ(board().queryCount(253), ready + 1);
    const QStringList lines = console();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "UPD 2=1!");
    EXPECT_TRUE(lines.last().startsWith('#'));
    EXPECT_EQ(board().commandCount("UPD 2=1!"), 1);
}

TEST_F(TestCommandsTest, UpdFpgaIsSentEvenWhenTheBoardDoesNotAnswerTheReadyQuery) {
    start("ready_after=1000");  // takes commands, never answers "253?"
    std::string message;
    link.createDeviceList(message);
    link.connectDevice(0, message);
    ASSERT_TRUE(link.connected);
    // The handler is called directly on a link opened by hand, so the board's slow ready answer is
    // met inside this one call.
    window->BtnFPGAprogClick();
    // The ready wait gives up after 26 unanswered queries; the timed-out line is logged and the
    // update command is still sent after it.
    EXPECT_EQ(board().queryCount(253), 26);
    const QStringList lines = console();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], timedOutLine);
    EXPECT_EQ(lines[2], "UPD 2=1!");
    EXPECT_EQ(board().commandCount("UPD 2=1!"), 1);
}

TEST_F(TestCommandsTest, UploadSendsTheFileWordByWordToTheChosenTarget) {
    start();
    connectBoard();
    // Five bytes: one word, the fifth byte is not read.
    const QString path = writeFile("core.dat", QByteArray("\x11\x22\x33\x44\x55", 5));
    // Core 2 selects register 8902, that is 8900 plus the core number, as the header "8902=1!" and
    // the upload map's key show.
    f().EditCoreNumber->setText("2");
    window->clearConsole();
    prompter->clearShown();
    QList<int> positions;
    QObject::connect(f().ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { positions << v; });
    upload(path);

    const auto& shown = prompter->shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().kind, ScriptedPrompter::Shown::OpenFile);
    EXPECT_EQ(shown.front().text, "Open DAT File:");
    EXPECT_EQ(shown.front().filterIndex, 4);
    EXPECT_EQ(shown.front().folder, window->jobs().programFolder);
    EXPECT_EQ(window->OpenDialog1.DefaultExt, "*.DAT");
    // Filter entries come in name and pattern pairs, so entries 6 and 7 are the fourth pair, which
    // matches filterIndex 4 counted from one.
    EXPECT_EQ(window->OpenDialog1.Filter.split('|').mid(6, 2), (QStringList{"ScanCore DAT", "*.dat"}));

    ASSERT_EQ(board().uploads().count(8902), 1u);
    EXPECT_EQ(board().uploads().at(8902), std::vector<uint32_t>{0x44332211u});
    EXPECT_EQ(board().commandCount("8902=1!"), 1);
    EXPECT_EQ(console(), (QStringList{"### 1 Longwords read.", "### 4 Bytes sent.", "8902=OK 1"}));
    // After the send the bar is back at 0, with its maximum set to the word count (1 here).
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    EXPECT_EQ(f().ProgressBar1->maximum(), 1);
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(TestCommandsTest, UploadOfAWholeBufferShowsItsProgress) {
    start();
    connectBoard();
    QByteArray bytes;
    for (int i = 0; i < 16384; ++i) {
        // Each word depends on its index, so checking word 16383 also shows the words arrived in
        // file order.
        const uint32_t w = uint32_t(i) * 2654435761u;
        bytes.append(reinterpret_cast<const char*>(&w), 4);
    }
    const QString path = writeFile("full.dat", bytes);
    window->clearConsole();
    int highest = -1, changes = 0;
    QObject::connect(f().ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        highest = std::max(highest, v);
        ++changes;
    });
    upload(path);
    EXPECT_EQ(f().ProgressBar1->maximum(), 16384);
    // The bar climbs to 16383, the last word's index, against a maximum of 16384, and it changes
    // at least once per word.
    EXPECT_EQ(highest, 16383);
    EXPECT_GE(changes, 16384);
    ASSERT_EQ(board().uploads().count(8900), 1u);
    EXPECT_EQ(board().uploads().at(8900).size(), 16384u);
    EXPECT_EQ(board().uploads().at(8900)[16383], 16383u * 2654435761u);
    EXPECT_EQ(console(),
              (QStringList{"### 16384 Longwords read.", "### 65536 Bytes sent.", "8900=OK 16384"}));
}

TEST_F(TestCommandsTest, AnEmptyFileSendsTheHeaderAndNoData) {
    start();
    connectBoard();
    const QString path = writeFile("empty.dat", {});
    window->clearConsole();
    upload(path);
    // A zero-length file still sends the header with a count of 0, and three console lines appear
    // in all.
    EXPECT_EQ(board().commandCount("8900=0!"), 1);
    EXPECT_EQ(console().mid(0, 2), (QStringList{"### 0 Longwords read.", "### 0 Bytes sent."}));
    EXPECT_EQ(console().size(), 3);
}

TEST_F(TestCommandsTest, AFileLargerThanTheBufferIsRefusedAndNothingIsSent) {
    start();
    connectBoard();
    // This is 16385 words, one more than the buffer holds, so the file is refused before anything
    // goes out, not even the ready query.
    const QString path = writeFile("big.dat", QByteArray(16385 * 4, '\x5A'));
    window->clearConsole();
    const size_t linesBefore = board().lines().size();
    upload(path);
    ASSERT_EQ(prompter->messages().size(), 1);
    const QString box = prompter->messages().first();
    EXPECT_TRUE(box.contains(path)) << box.toStdString();
    EXPECT_TRUE(box.contains("16384")) << box.toStdString();
    EXPECT_EQ(board().lines().size(), linesBefore);  // not even the ready query
    EXPECT_TRUE(console().isEmpty());
}

TEST_F(TestCommandsTest, WhatStopsAnUploadBeforeAnythingIsSent) {
    start();
    connectBoard();
    const QString path = writeFile("core.dat", QByteArray(8, '\x01'));
    window->clearConsole();

    // The dialog cancelled: nothing happens.
    prompter->answerFile(std::nullopt);
    f().ButtonUpStream->click();
    EXPECT_TRUE(console().isEmpty());

    // A file that cannot be read: its name in an error box.
    upload(folder.filePath("missing.dat"));
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].contains("missing.dat"));

    // No target number: the conversion error after the ready wait.
    f().EditCoreNumber->setText("");
    upload(path);
    ASSERT_EQ(prompter->messages().size(), 2);
    EXPECT_EQ(prompter->messages()[1], "'' is not a valid integer value");
    EXPECT_EQ(console(), QStringList{"### 2 Longwords read."});
    EXPECT_TRUE(board().uploads().empty());
    EXPECT_EQ(board().commandCount("8900=2!"), 0);

    // Not connected: the dialog is not even shown.
    f().BtnClose->click();
    prompter->clearShown();
    upload(path);
    EXPECT_TRUE(prompter->shown().empty());
}

// The core number is held to the rule vornctl and the tester keep: 0 to 99.
// A typo such as 1060 would address 9960, the factory-defaults command, with
// the file's words after it.
TEST_F(TestCommandsTest, ACoreNumberOutside0To99IsRefusedBeforeTheSetLine) {
    start();
    connectBoard();
    const QString path = writeFile("core.dat", QByteArray(8, '\x01'));
    struct Case {
        const char* core;
        int32_t reg;  // 0: refused
    };
    // Registers 8900 to 8999 are allowed. Core 100 would give 9000 and core 1060 would give 9960,
    // so both are refused.
    for (const Case c : {Case{"0", 8900}, Case{"99", 8999}, Case{"100", 0}, Case{"1060", 0}}) {
        SCOPED_TRACE(c.core);
        prompter->clearShown();
        f().EditCoreNumber->setText(c.core);
        upload(path);
        if (c.reg) {
            EXPECT_TRUE(prompter->messages().isEmpty());
            EXPECT_EQ(board().uploads().count(c.reg), 1u);
            continue;
        }
        ASSERT_EQ(prompter->messages().size(), 1);
        EXPECT_TRUE(prompter->messages()[0].startsWith("Core number " + QString(c.core) +
                                                       " would address parameter"))
            << prompter->messages()[0].toStdString();
    }
    // The file holds two words, so a refused core would have appeared as a header ending "=2!";
    // neither header was sent, and only cores 0 and 99 uploaded.
    EXPECT_EQ(board().commandCount("9000=2!"), 0);
    EXPECT_EQ(board().commandCount("9960=2!"), 0);
    EXPECT_EQ(board().uploads().size(), 2u);
}

TEST_F(TestCommandsTest, CancelDuringTheReadyWaitDoesNotStopTheUpload) {
    start();
    connectBoard();
    const QString path = writeFile("core.dat", QByteArray(8, '\x01'));
    const int ready = board().queryCount(253);
    // Cancel is pressed at the first wait after a ready query went out, and only while no cancel
    // has yet been requested.
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && board().queryCount(253) > ready)
            f().BtnCancel->click();
    };
    // The cancel flag is cleared first, so the hook's condition starts from no cancel.
    window->jobs().cancelRequested = 0;
    upload(path);
    EXPECT_TRUE(consoleHas(cancelledLine));
    ASSERT_EQ(board().uploads().count(8900), 1u);
    // The cancel is logged, but both words still reach register 8900.
    EXPECT_EQ(board().uploads().at(8900).size(), 2u);
}

TEST(LoadLongwordFile, ReadsWholeWordsLeastSignificantByteFirst) {
    vorn::Link link;
    QTemporaryDir dir;
    const std::string path = dir.filePath("w.dat").toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x01\x02\x03\x04\xAA\xBB\xCC\xDD\xEE\xFF", 10));
    }
    // Ten bytes give two whole words; the two trailing bytes are dropped. The buffer is always
    // sized to longwordBufferWords, however few words the file holds.
    EXPECT_EQ(loadLongwordFile(link, path), 2);
    EXPECT_EQ(link.longwordBuffer.size(), longwordBufferWords);
    EXPECT_EQ(link.longwordBuffer[0], 0x04030201u);
    EXPECT_EQ(link.longwordBuffer[1], 0xDDCCBBAAu);

    // Exactly a full buffer is taken; one word more is refused and the buffer
    // keeps what it had.
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16384 * 4, '\x07'));
    }
    // A file of exactly 16384 words fills the buffer and is accepted.
    EXPECT_EQ(loadLongwordFile(link, path), 16384);
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(4, '\x09'));
    }
    // The marker word shows that a refused load, here one word over the limit, leaves the buffer
    // as it was.
    link.longwordBuffer[0] = 42;
    EXPECT_THROW(loadLongwordFile(link, path), LongwordFileError);
    EXPECT_EQ(link.longwordBuffer[0], 42u);
    // A file that does not exist throws the same LongwordFileError.
    EXPECT_THROW(loadLongwordFile(link, dir.filePath("none.dat").toStdString()), LongwordFileError);
}

}  // namespace
}  // namespace vorn::finalize::test
