#pragma once
// The finalizer's real window against vorn_simserver, the way a production
// bench meets a board: the board's port and the DIAMEX programmer's port are
// pseudo-terminals with COM-port names in a folder of the test's, the window
// reaches the board through the tty driver, and the real avrdude programs it.
// Real time: avrdude and the server do not know the test's clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tests/finalize/avr_files.h"
#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/scripted_prompter.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "tests/finalize/window_jobs.h"
#include "sim/avr/avr_controller.h"
#include "tests/sim/server_process.h"
#include "ui_main_window.h"

namespace vorn::finalize::test {

using ui::ScriptedPrompter;

// COM port numbers of the board's FTDI chip and of the DIAMEX programmer.
inline constexpr int boardCom = 3;
inline constexpr int diamexCom = 5;

class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (systemAvrdude().empty()) GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(root.isValid());
        // Blanks in the program folder's path, as on many a production PC.
        programFolder = root.filePath("production folder") + "/";
        for (const char* sub : {"production folder", "com", "dump"})
            ASSERT_TRUE(QDir(root.path()).mkpath(sub));
        copyAvrdudeConf(programFolder);
    }

    void TearDown() override {
        if (window) EXPECT_TRUE(settle(*window));
        window.reset();
        onPump = nullptr;
        link.release();
        link.unbindDriver();
        host().setWaitObserver({});
        server.stop();
    }

    QString com(int n) const { return root.filePath("com/ttyUSB" + QString::number(n)); }
    QString dumpFile(const char* name) const { return root.filePath(QString("dump/") + name); }

    // Serves the board (and its ISP programmer) with `knobs`, then opens the
    // window on the tty driver.
    void serve(const std::string& knobs = {}) {
        std::vector<std::string> args = {"--link", com(boardCom).toStdString(), "--isp-link",
                                         com(diamexCom).toStdString(), "--dump-dir",
                                         root.filePath("dump").toStdString()};
        if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
        const auto lines = server.launch(args, 2);
        ASSERT_EQ(lines.size(), 2u) << "vorn_simserver did not start";
        LinkOptions o;
        o.driver = "tty";
        o.ttyDevices = {com(boardCom).toStdString() + "=SIMBOARD:Board on a pty"};
        o.comPattern = root.filePath("com/ttyUSB%d").toStdString();
        ASSERT_EQ(bindDriverFromOptions(link, o), "");
        handHookToWindow(host(), onPump);
        FinalizeSettings settings;
        settings.programFolder = programFolder;
        prompter = new ScriptedPrompter;
        window = std::make_unique<TForm1>(link, settings, std::unique_ptr<ui::Prompter>(prompter));
        settleEachJob(*window, settleJobs);
    }

    // Device, as the operator opens the link: the COM port of the board's
    // chip is found by its lock.
    void connectByDevice() {
        prompter->answerDialog({});
        f().BtnRescan->click();
        ASSERT_TRUE(link.connected);
        ASSERT_EQ(window->jobs().ftdiComPort, boardCom);
    }
    // The link opened without the readout, for tests that do not need it.
    void connectDirectly() {
        std::string message;
        link.createDeviceList(message);
        link.connectDevice(0, message);
        ASSERT_TRUE(link.connected) << message;
        window->jobs().ftdiDeviceIndex = 0;
    }

    Ui::TForm1& f() { return window->form(); }
    QStringList console() { return window->consoleLines(); }

    QByteArray readDump(const char* name) {
        QFile file(dumpFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The controller's memories as the server last dumped them.
    std::vector<uint8_t> flash() {
        const QByteArray b = readDump("flash.bin");
        return std::vector<uint8_t>(b.begin(), b.end());
    }
    std::vector<uint8_t> eeprom() {
        const QByteArray b = readDump("eeprom.bin");
        return std::vector<uint8_t>(b.begin(), b.end());
    }
    QString fuses() { return QString::fromLatin1(readDump("fuses.txt")).trimmed(); }
    static std::vector<uint8_t> asFlash(const HexImage& image) {
        return image.toMemory(sim::avr::AvrController::flashSize);
    }
    static std::vector<uint8_t> asEeprom(const HexImage& image) {
        return image.toMemory(sim::avr::AvrController::eepromSize);
    }

    QTemporaryDir root{QDir::tempPath() + "/vorn finalizer XXXXXX"};
    QString programFolder;
    vorn::test::ServerProcess server;
    Link link;
    ScriptedPrompter* prompter = nullptr;  // owned by the window
    std::unique_ptr<TForm1> window;
    PumpHook onPump;
    bool settleJobs = true;
};

// A chip as it leaves the factory.
inline const QString factoryFuses = QStringLiteral("62 99 FF FF");

}  // namespace vorn::finalize::test
