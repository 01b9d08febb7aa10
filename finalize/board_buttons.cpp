// The buttons and menu entries that run a board job, with what only the
// window knows: its fields, its dialogs and the production group's controls.
// Each handler reads what its job needs of the widgets here, on the window's
// thread, and starts the job with those values; the job touches no widget.
#include <QComboBox>
#include <QLineEdit>

#include <QDir>

#include "finalize/avrdude_commands.h"
#include "finalize/job_record.h"
#include "link/ui/job_thread.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"
#include "finalize/upload.h"

namespace vorn::finalize {

namespace {
constexpr int datFilterIndex = 4;

// The firmware files of the ISP jobs, into the record of the job. Bare
// names are files of the program folder, as programByIsp takes them.
void recordFirmwareFiles(FinalizerJobs& jobs, const QString& flashFile) {
    const QString flash = QDir(jobs.programFolder).filePath(flashFile);
    jobs.recordFile(QStringLiteral("flash"), flash);
    jobs.recordFile(QStringLiteral("eeprom"), eepromPathFor(flash));
}
}  // namespace

// Every job of a board leaves its record in the production log (job_record.h).
void TForm1::BtnRefreshClick() {
    startJob([this] {
        recordJob(m_jobs, QStringLiteral("readout"), QStringLiteral("readout"), [&] { return m_jobs.refresh(); });
    });
}

void TForm1::ComboBox1Change() {
    m_testPortShown = ui->ComboBox1->currentIndex();
    // A check of the board, recorded as such (without a link: nothing).
    startJob([this, index = m_testPortShown] {
        recordJob(m_jobs, QStringLiteral("test port"), QStringLiteral("test port"),
                  [&] { return m_jobs.selectTestPort(index); });
    });
}

void TForm1::BtnFPGAprogClick() {
    startJob([this] {
        recordJob(m_jobs, QStringLiteral("FPGA update"), QStringLiteral("ready wait"),
                  [&] { return m_jobs.updateFpga(); });
    });
}

void TForm1::ButtonUpStreamClick() {
    // No job runs: the link is the window's to look at.
    if (!m_link.connected) return;
    const std::optional<QString> path =
        chooseFile(QStringLiteral("Open DAT File:"), datFilterIndex, QStringLiteral("*.DAT"));
    if (!path) return;
    startJob([this, path = *path, core = ui->EditCoreNumber->text()] {
        try {
            recordJob(m_jobs, QStringLiteral("upload"), QStringLiteral("core file"), [&] {
                m_jobs.recordFile(QStringLiteral("core"), path);
                return m_jobs.uploadCoreFile(path, core);
            });
        } catch (const LongwordFileError& e) {
            const QString text = QString::fromLocal8Bit(e.what());
            ui::onWindowThread(this, [&] { m_prompter->message(text, ui::Prompter::Icon::Error); });
        }
    });
}

void TForm1::UpdateAVRClick() {
    // It may end before it touches the board (no avrdude, no file chosen).
    startJob([this] {
        recordJob(m_jobs, QStringLiteral("AVR programming"), QStringLiteral("boot loader"),
                  [&] { return m_jobs.updateAvrByBootLoader(); }, true);
    });
}

void TForm1::BtnAVRonlyClick() {
    startJob([this, flash = ui->dd_FirmwareType->currentText(), diamex = ui->EditDiamex->text()] {
        recordJob(m_jobs, QStringLiteral("AVR programming"), QStringLiteral("ISP probe"), [&] {
            if (m_link.connected) recordFirmwareFiles(m_jobs, flash);
            return m_jobs.avrOnly(flash, diamex);
        });
    });
}

void TForm1::ProdProgClick() {
    startJob([this, flash = ui->dd_FirmwareType->currentText(), diamex = ui->EditDiamex->text()] {
        recordJob(m_jobs, QStringLiteral("production run"), QStringLiteral("production files"), [&] {
            if (m_link.connected) recordFirmwareFiles(m_jobs, flash);
            return m_jobs.productionRun(flash, diamex);
        });
    });
}

void TForm1::BtnFinalizeClick() {
    startJob([this] {
        recordJob(m_jobs, QStringLiteral("finalize"), QStringLiteral("readout"),
                  [&] { return m_jobs.finalizeBoard(); });
    });
}

void TForm1::ProductionMode1Toggled(bool on) {
    ui->ProdProg->setEnabled(on);
    ui->BtnAVRonly->setEnabled(on);
    ui->dd_FirmwareType->setEnabled(on);
}

}  // namespace vorn::finalize
