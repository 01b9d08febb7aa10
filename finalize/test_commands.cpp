// The "Test Procedures" commands: the logic analyser's test port, the FPGA
// update and the upload of a file of words.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>

#include "link/vorn_com.h"
#include "main_window.h"
#include "readout_rules.h"
#include "ui_main_window.h"
#include "upload.h"

namespace vorn::finalize {

namespace {
constexpr int32_t testPortParam = 65;
constexpr int datFilterIndex = 4;
}  // namespace

void TForm1::ComboBox1Change() {
    if (!vorn::connected) return;
    vorn::setParam(testPortParam, ui->ComboBox1->currentIndex(), false, false);
}

void TForm1::BtnFPGAprogClick() {
    if (!vorn::connected) return;
    waitBoardReady();
    // Sent also when the wait ended without an answer: the update may still
    // be what the board needs.
    sendCommandLogged(promptFirmware() ? QStringLiteral("UPD 2=1") : QStringLiteral("UPD 2=1!"));
}

void TForm1::ButtonUpStreamClick() {
    if (!vorn::connected) return;
    OpenDialog1.FilterIndex = datFilterIndex;
    OpenDialog1.Title = QStringLiteral("Open DAT File:");
    OpenDialog1.DefaultExt = QStringLiteral("*.DAT");
    const std::optional<QString> path = m_prompter->openFile(
        OpenDialog1.Title, OpenDialog1.InitialDir, OpenDialog1.Filter, OpenDialog1.FilterIndex);
    if (!path) return;

    int32_t count = 0;
    try {
        count = loadLongwordFile(QDir::toNativeSeparators(*path).toLocal8Bit().toStdString());
    } catch (const LongwordFileError& e) {
        m_prompter->message(QString::fromLocal8Bit(e.what()), ui::Prompter::Icon::Error);
        return;
    }
    logLine(QStringLiteral("### ") + QString::number(count) + QStringLiteral(" Longwords read."));
    // A bar of zero length would show the "busy" animation instead of progress.
    ui->ProgressBar1->setMaximum(std::max<int32_t>(count, 1));
    waitBoardReady();
    const int32_t core = vorn::textToInt(ui->EditCoreNumber->text().toStdString());

    // The stream does not pump window messages; the bar repaints itself
    // whenever its position moved far enough to show.
    const UploadResult r =
        streamLongwords(core, count, [this](int32_t i) { ui->ProgressBar1->setValue(i); });
    ui->ProgressBar1->setValue(0);
    logLine(QStringLiteral("### ") + QString::number(4 * int64_t(r.wordsSent)) +
            QStringLiteral(" Bytes sent."));
    if (!r.complete)
        logLine(QStringLiteral("##### Error: The USB link refused the data after ") +
                QString::number(r.wordsSent) + QStringLiteral(" of ") + QString::number(count) +
                QStringLiteral(" words; upload the file again."));
    logLine(replyLine(r.finalReply));
}

}  // namespace vorn::finalize
