// Where the finalizer finds its production files: the folder chosen in its
// menu (remembered), else one of its own in the user's documents, never the
// program's folder; what a missing file's lines say; avrdude.conf from the
// folder or the system; the console text a job clears stays reachable.
// Settings live in Qt's test location (test_main.cpp).
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>

#include "tests/finalize/avr_files.h"
#include "finalize/production_folder.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class ProductionFolderTest : public FinalizeWindowTest {
protected:
    void TearDown() override {
        FinalizeWindowTest::TearDown();
        rememberProductionFolder({});
        if (!m_home.isEmpty()) qputenv("HOME", m_home);
    }
    // The window as the program starts it without --production-folder.
    void startWithoutFolderOption() {
        start();
        window.reset();
        prompter = new ScriptedPrompter;
        window = std::make_unique<TForm1>(link, FinalizeSettings{},
                                          std::unique_ptr<ui::Prompter>(prompter));
        window->Timer1().stop();
    }
    void setHome(const QString& home) {
        m_home = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
    }
    QByteArray m_home;
};

TEST_F(ProductionFolderTest, WithoutAChoiceAFolderInTheDocumentsIsMadeAndUsed) {
    QTemporaryDir home;
    setHome(home.path());
    rememberProductionFolder({});
    startWithoutFolderOption();
    const QString expected = home.path() + "/Documents/Vorn Finalizer/";
    EXPECT_EQ(window->jobs().programFolder, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_NE(window->jobs().programFolder, QCoreApplication::applicationDirPath() + "/");
}

TEST_F(ProductionFolderTest, TheMenusChoiceIsUsedAndRememberedForTheNextStart) {
    QTemporaryDir chosen;
    startWithoutFolderOption();
    prompter->answerFile(chosen.path());
    f().ProductionFolder1->trigger();
    EXPECT_EQ(window->jobs().programFolder, chosen.path() + "/");
    EXPECT_TRUE(consoleHas("### Production folder: " + chosen.path() + "/"));
    startWithoutFolderOption();
    EXPECT_EQ(window->jobs().programFolder, chosen.path() + "/");
    // A command line's folder still comes first.
    start();
    EXPECT_EQ(window->jobs().programFolder, folder.path() + "/");
}

// Each missing file is followed by what was looked for, where, and how to
// look elsewhere.
TEST_F(ProductionFolderTest, MissingFilesNameTheFolderThePatternAndTheMenu) {
    start();
    writeProductionFiles(folder.path(), {"fpga_5A2C0017.bit"});
    copyAvrdudeConf(folder.path());
    installStandInAvrdude(folder.path());
    connectBoard();
    f().ProductionMode1->trigger();
    window->jobs().systemConf = folder.filePath("no-such.conf");
    QFile::remove(folder.filePath("avrdude.conf"));
    f().ProdProg->click();
    const QString where = folder.path() + "/; choose another folder with File > Production folder....";
    const QStringList lines = console();
    EXPECT_EQ(lines, (QStringList{"##### Error: Missing FPGA file",
                                  "##### Looked for fpga_*.bit in " + where,
                                  "##### Error: Missing firmware HEX file(s)",
                                  "##### Looked for vorn*.hex in " + where,
                                  "##### Error: Missing file AVRdude.exe",
                                  "##### Looked for avrdude.conf in " + where}))
        << lines.join('\n').toStdString();
}

// A folder without avrdude.conf uses the system's, there and on avrdude's
// command line.
TEST_F(ProductionFolderTest, AvrdudeConfFromTheFolderElseFromTheSystem) {
    start();
    EXPECT_EQ(window->jobs().avrdudeConf(), QString::fromLatin1(systemAvrdudeConf));
    copyAvrdudeConf(folder.path());
    EXPECT_EQ(window->jobs().avrdudeConf(), "avrdude.conf");
    QFile::remove(folder.filePath("avrdude.conf"));
    window->jobs().systemConf = folder.filePath("no-such.conf");
    EXPECT_EQ(window->jobs().avrdudeConf(), "avrdude.conf");
}

// The production run clears the console twice (at its start, and for
// avrdude's log); what it cleared stays in the console's history.
TEST_F(ProductionFolderTest, TheReadoutAProductionRunClearsStaysInTheHistory) {
    start();
    writeProductionFiles(folder.path());
    writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
    copyAvrdudeConf(folder.path());
    // avrdude whose probe writes its log, which then replaces the console.
    QFile tool(folder.filePath("avrdude"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\ncase \"$*\" in *avrdude.log*) echo 'avrdude: Device signature = "
               "0x1e960a' > avrdude.log;; esac\nexit 0\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    connectBoard();
    f().ProductionMode1->trigger();
    const QString readout = console().join('\n');
    ASSERT_TRUE(readout.contains("Firmware Version: "));
    f().ProdProg->click();
    EXPECT_FALSE(console().contains("Found firmware HEX file(s)"));
    const QString history = window->consoleHistory();
    EXPECT_TRUE(history.contains(readout)) << history.toStdString();
    EXPECT_TRUE(history.contains("Found firmware HEX file(s)\n"));
    EXPECT_TRUE(history.endsWith(window->consoleText()));

    const QString saved = folder.filePath("history.txt");
    prompter->answerFile(saved);
    f().SaveConsoleHistory1->trigger();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(readout));
}

}  // namespace
}  // namespace vorn::finalize::test
