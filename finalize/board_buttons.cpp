// The buttons and menu entries that run a board job, with what only the
// window knows: its fields, its dialogs and the production group's controls.
#include <QComboBox>
#include <QLineEdit>

#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"
#include "upload.h"

namespace vorn::finalize {

namespace {
constexpr int datFilterIndex = 4;
}  // namespace

void TForm1::BtnRefreshClick() { m_jobs.refresh(); }

void TForm1::ComboBox1Change() {
    m_testPortShown = ui->ComboBox1->currentIndex();
    m_jobs.selectTestPort(m_testPortShown);
}

void TForm1::BtnFPGAprogClick() { m_jobs.updateFpga(); }

void TForm1::ButtonUpStreamClick() {
    if (!vorn::connected) return;
    const std::optional<QString> path =
        chooseFile(QStringLiteral("Open DAT File:"), datFilterIndex, QStringLiteral("*.DAT"));
    if (!path) return;
    try {
        m_jobs.uploadCoreFile(*path, ui->EditCoreNumber->text());
    } catch (const LongwordFileError& e) {
        m_prompter->message(QString::fromLocal8Bit(e.what()), ui::Prompter::Icon::Error);
    }
}

void TForm1::UpdateAVRClick() { m_jobs.updateAvrByBootLoader(); }

void TForm1::BtnAVRonlyClick() {
    m_jobs.avrOnly(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text());
}

void TForm1::ProdProgClick() {
    m_jobs.productionRun(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text());
}

void TForm1::BtnFinalizeClick() { m_jobs.finalizeBoard(); }

void TForm1::ProductionMode1Toggled(bool on) {
    ui->ProdProg->setEnabled(on);
    ui->BtnAVRonly->setEnabled(on);
    ui->dd_FirmwareType->setEnabled(on);
}

}  // namespace vorn::finalize
