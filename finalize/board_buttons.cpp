// The buttons and menu entries that run a board job, with what only the
// window knows: its fields, its dialogs and the production group's controls.
#include <QComboBox>
#include <QLineEdit>

#include <QDir>

#include "finalize/avrdude_commands.h"
#include "finalize/job_record.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"
#include "finalize/upload.h"

namespace vorn::finalize {

namespace {
constexpr int datFilterIndex = 4;
}  // namespace

// Every job of a board leaves its record in the production log (job_record.h).
void TForm1::BtnRefreshClick() {
    recordJob(m_jobs, QStringLiteral("readout"), QStringLiteral("readout"), [&] { m_jobs.refresh(); });
}

void TForm1::ComboBox1Change() {
    m_testPortShown = ui->ComboBox1->currentIndex();
    // A check of the board, recorded as such (without a link: nothing).
    recordJob(m_jobs, QStringLiteral("test port"), QStringLiteral("test port"),
              [&] { m_jobs.selectTestPort(m_testPortShown); });
}

void TForm1::BtnFPGAprogClick() {
    recordJob(m_jobs, QStringLiteral("FPGA update"), QStringLiteral("ready wait"),
              [&] { m_jobs.updateFpga(); });
}

void TForm1::ButtonUpStreamClick() {
    if (!m_link.connected) return;
    const std::optional<QString> path =
        chooseFile(QStringLiteral("Open DAT File:"), datFilterIndex, QStringLiteral("*.DAT"));
    if (!path) return;
    try {
        recordJob(m_jobs, QStringLiteral("upload"), QStringLiteral("core file"), [&] {
            m_jobs.recordFile(QStringLiteral("core"), *path);
            m_jobs.uploadCoreFile(*path, ui->EditCoreNumber->text());
        });
    } catch (const LongwordFileError& e) {
        m_prompter->message(QString::fromLocal8Bit(e.what()), ui::Prompter::Icon::Error);
    }
}

void TForm1::UpdateAVRClick() {
    // It may end before it touches the board (no avrdude, no file chosen).
    recordJob(m_jobs, QStringLiteral("AVR programming"), QStringLiteral("boot loader"),
              [&] { return m_jobs.updateAvrByBootLoader(); }, true);
}

void TForm1::recordFirmwareFiles(const QString& flashFile) {
    // Bare names are files of the program folder, as programByIsp takes them.
    const QString flash = QDir(programFolder).filePath(flashFile);
    m_jobs.recordFile(QStringLiteral("flash"), flash);
    m_jobs.recordFile(QStringLiteral("eeprom"), eepromPathFor(flash));
}

void TForm1::BtnAVRonlyClick() {
    recordJob(m_jobs, QStringLiteral("AVR programming"), QStringLiteral("ISP probe"), [&] {
        if (m_link.connected) recordFirmwareFiles(ui->dd_FirmwareType->currentText());
        return m_jobs.avrOnly(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text());
    });
}

void TForm1::ProdProgClick() {
    recordJob(m_jobs, QStringLiteral("production run"), QStringLiteral("production files"), [&] {
        if (m_link.connected) recordFirmwareFiles(ui->dd_FirmwareType->currentText());
        return m_jobs.productionRun(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text());
    });
}

void TForm1::BtnFinalizeClick() {
    recordJob(m_jobs, QStringLiteral("finalize"), QStringLiteral("readout"),
              [&] { m_jobs.finalizeBoard(); });
}

void TForm1::ProductionMode1Toggled(bool on) {
    ui->ProdProg->setEnabled(on);
    ui->BtnAVRonly->setEnabled(on);
    ui->dd_FirmwareType->setEnabled(on);
}

}  // namespace vorn::finalize
