// The boot-loader update and "AVR only" with the real avrdude against
// vorn_simserver: what ends up in the simulated controller, what the console
// says when the programmer or the target does not answer, and that nothing an
// operator types reaches avrdude as more than one argument.
#include <QComboBox>
#include <QDialog>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "finalize/avrdude_commands.h"
#include "finalize/avrdude_log.h"
#include "finalize/production_log.h"
#include "tests/finalize/server_fixture.h"

namespace vorn::finalize::test {
namespace {

class AvrdudeServerTest : public ServerWindowTest {};

TEST_F(AvrdudeServerTest, BootLoaderUpdateWritesTheImagesAndTakesTheBoardUpAgain) {
    serve();
    // One and a half pages of code (avrdude reads the half page first) and
    // four EEPROM pages.
    const Firmware fw = makeFirmware(0x180, 0x20, 9);
    writeFirmware(programFolder, "vorn fw.hex", fw);
    connectByDevice();
    bool windowShown = false;
    QString shownOutput;
    // scripts or a developer set this to refresh the picture in docs/
    const QString shot = qEnvironmentVariable("VORN_FINALIZE_AVRDUDE_SCREENSHOT");
    onPump = [&] {
        if (QDialog* w = window->toolWindow(); w && w->isVisible()) {
            windowShown = true;
            shownOutput = w->findChild<QPlainTextEdit*>()->toPlainText();
            if (!shot.isEmpty() && shownOutput.contains("Reading")) {
                EXPECT_TRUE(w->grab().save(shot));
            }
        }
    };
    prompter->answerFile(programFolder + "vorn fw.hex");
    window->clearConsole();
    window->UpdateAVRClick();
    onPump = nullptr;

    EXPECT_TRUE(flash() == asFlash(fw.flash)) << "flash differs from the image";
    EXPECT_EQ(eeprom(), asEeprom(fw.eeprom));
    // avrdude's output was on screen while it ran; its window is gone.
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(shownOutput.contains("avrdude")) << shownOutput.toStdString();
    EXPECT_EQ(window->toolWindow(), nullptr);

    EXPECT_TRUE(link.connected);
    EXPECT_EQ(f().DeviceView->text(), "SIMBOARD, Board on a pty on COM3");
    const QStringList lines = console();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"Processing AVR update...",
                                            "Flash \u00B4file: " + programFolder + "vorn fw.hex",
                                            "EEPROM file: " + programFolder + "vorn fw.eep"}));
    EXPECT_EQ(lines.last(), "Click <Finalize> to set Factory Defaults");
    EXPECT_EQ(lines.filter("##### ").size(), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.count("254=3.62 [Vorn5 organ firmware, Vorn5 Std]"), 2);
    EXPECT_EQ(prompter->sounds(), QStringList{programFolder + "ding.wav"});
}

TEST_F(AvrdudeServerTest, AvrOnlyWritesFusesFlashEepromAndLock) {
    serve();
    const Firmware fw = makeFirmware(0x300, 0x40, 3);
    writeFirmware(programFolder, "Vornmk3_std_b.hex", fw);
    connectByDevice();
    f().dd_FirmwareType->setCurrentIndex(0);
    f().EditDiamex->setText(QString::number(diamexCom));
    f().BtnAVRonly->setEnabled(true);
    window->clearConsole();
    f().BtnAVRonly->click();

    EXPECT_EQ(fuses(), "F7 D2 FC EF");
    EXPECT_TRUE(flash() == asFlash(fw.flash)) << "flash differs from the image";
    EXPECT_EQ(eeprom(), asEeprom(fw.eeprom));
    const QStringList lines = console();
    EXPECT_EQ(lines.filter("##### ").size(), 0) << lines.join('\n').toStdString();
    // Back after programming: read again, with "RLD" first.
    EXPECT_TRUE(lines.contains("RLD"));
    EXPECT_EQ(lines.mid(lines.size() - 4, 3),
              (QStringList{"Firmware Version: Vorn5 Std #3.62", "FPGA Version: #5A2C0017",
                           "Scan Version: MIDI input"}));
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(link.errorCount, 0);
}

// The last record the production log holds.
QJsonObject lastLogRecord(const QString& folder) {
    QFile f(productionLogIn(folder));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// Cancel while avrdude writes through the boot loader stops it at once: the
// job ends cancelled, the console says the controller must be programmed
// again, and the link is taken up again for what the operator does next.
TEST_F(AvrdudeServerTest, CancelStopsAvrdudeWritingThroughTheBootLoader) {
    serve();
    const Firmware fw = makeFirmware(0x4000, 0x20, 9);
    writeFirmware(programFolder, "vorn fw.hex", fw);
    connectByDevice();
    std::chrono::steady_clock::time_point cancelledAt{};
    onPump = [&] {
        QDialog* w = window->toolWindow();
        if (w && w->isVisible() && window->jobs().cancelRequested == 0) {
            cancelledAt = std::chrono::steady_clock::now();
            f().BtnCancel->click();
        }
    };
    prompter->answerFile(programFolder + "vorn fw.hex");
    window->clearConsole();
    window->UpdateAVRClick();
    onPump = nullptr;
    ASSERT_NE(cancelledAt, std::chrono::steady_clock::time_point{})
        << "avrdude's window never showed";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(10));

    const QStringList lines = console();
    EXPECT_TRUE(
        lines.contains("##### Warning: AVRdude was stopped while writing the controller; "
                       "program it again before using the board."))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("##### Error:").size(), 0) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("Click <Finalize> to set Factory Defaults"));
    EXPECT_EQ(window->toolWindow(), nullptr);
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(f().DeviceView->text(), "SIMBOARD, Board on a pty on COM3");
    const QJsonObject rec = lastLogRecord(programFolder);
    EXPECT_EQ(rec["job"].toString(), "AVR programming");
    EXPECT_EQ(rec["verdict"].toString(), "cancelled") << QJsonDocument(rec).toJson().toStdString();
    server.stop();
    EXPECT_FALSE(flash() == asFlash(fw.flash));
}

// A programmer or target that does not answer: the probe's line, and nothing
// is written to the controller.
TEST_F(AvrdudeServerTest, AProbeThatFailsWritesNothing) {
    struct Case {
        const char* name;
        const char* knobs;
        int port;
        const char* line;
    };
    const Case cases[] = {
        {"wrong DIAMEX port", "", 7, probeComLine},
        {"target does not answer", "isp_no_target=1", diamexCom, probeDeviceLine},
        {"wrong signature", "wrong_signature=1", diamexCom, probeDeviceLine},
        {"silent programmer", "isp_silent=1", diamexCom, probeTimeoutLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.knobs);
        writeFirmware(programFolder, "Vornmk3_expander_b.hex", makeFirmware(0x100, 8, 5));
        connectDirectly();
        window->jobs().probeLimitMs = 1500;  // a silent programmer keeps avrdude for minutes
        f().EditDiamex->setText(QString::number(c.port));
        window->BtnAVRonlyClick();
        const QStringList lines = console();
        EXPECT_EQ(lines.last(), c.line) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter("##### Error:").size(), 1) << lines.join('\n').toStdString();
        server.stop();  // the final dump
        EXPECT_EQ(fuses(), factoryFuses);
        EXPECT_EQ(flash(), std::vector<uint8_t>(sim::avr::AvrController::flashSize, 0xFF));
        EXPECT_EQ(link.errorCount, 0);
        TearDown();
    }
}

// Whatever the DIAMEX field or a firmware file name holds reaches avrdude as
// one argument: no blank, quote, ";" or "$(...)" adds an option or a command.
TEST_F(AvrdudeServerTest, TypedTextCannotAddOptionsOrCommands) {
    serve();
    const QString fwName = R"(vorn fw";$(touch pwned) -U lock:w:0x00:m.hex)";
    const Firmware fw = makeFirmware(0x100, 0x10, 7);
    writeFirmware(programFolder, fwName, fw);
    connectDirectly();

    for (const QString& port : {QString("5 -U lock:w:0x00:m"), QString("5\";touch pwned;\""),
                                QString("$(touch pwned)"), QString("5 -n")}) {
        SCOPED_TRACE(port.toStdString());
        window->clearConsole();
        EXPECT_FALSE(window->jobs().programByIsp(fwName, port));
        EXPECT_EQ(console().last(), probeComLine) << console().join('\n').toStdString();
    }
    EXPECT_EQ(fuses(), factoryFuses);

    // The odd file name is programmed as the file it names, lock byte EF.
    window->clearConsole();
    EXPECT_TRUE(window->jobs().programByIsp(fwName, QString::number(diamexCom)))
        << console().join('\n').toStdString();
    EXPECT_EQ(fuses(), "F7 D2 FC EF");
    EXPECT_TRUE(flash() == asFlash(fw.flash)) << "flash differs from the image";
    for (const QString& dir : {programFolder, root.path(), QDir::currentPath()})
        EXPECT_FALSE(QFile::exists(QDir(dir).filePath("pwned"))) << dir.toStdString();
}

}  // namespace
}  // namespace vorn::finalize::test
