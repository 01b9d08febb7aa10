// The console and the rest of what the finalizer's jobs see of the window.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "link/ui/console_tools.h"
#include "main_window.h"
#include "readout_rules.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::clearConsole() {
    ui->Memo1->clear();
    m_consoleEmpty = true;
}

void TForm1::logLine(const QString& plain) {
    const QString text = m_comforts ? m_comforts->stamp() + plain : plain;
    // The first line after a clear goes into the empty document itself, so an
    // empty first line still counts as a line.
    if (m_consoleEmpty && ui->Memo1->document()->isEmpty()) {
        ui->Memo1->setPlainText(text);
        ui->Memo1->moveCursor(QTextCursor::End);
    } else {
        ui->Memo1->appendPlainText(text);
    }
    m_consoleEmpty = false;
}

QStringList TForm1::consoleLines() const {
    if (m_consoleEmpty && ui->Memo1->document()->isEmpty()) return {};
    return ui->Memo1->toPlainText().split(QLatin1Char('\n'));
}

QString TForm1::consoleText() const { return ui->Memo1->toPlainText(); }

void TForm1::tell(const QString& text, Icon icon) {
    m_prompter->message(text, icon == Icon::Error     ? ui::Prompter::Icon::Error
                              : icon == Icon::Warning ? ui::Prompter::Icon::Warning
                                                      : ui::Prompter::Icon::Information);
}

std::optional<QString> TForm1::chooseFile(const QString& title, int filterIndex,
                                          const QString& defaultExt) {
    OpenDialog1.FilterIndex = filterIndex;
    OpenDialog1.Title = title;
    OpenDialog1.DefaultExt = defaultExt;
    return m_prompter->openFile(OpenDialog1.Title, OpenDialog1.InitialDir, OpenDialog1.Filter,
                                OpenDialog1.FilterIndex);
}

void TForm1::ding() { m_prompter->playSound(programFolder + QStringLiteral("ding.wav")); }

void TForm1::showFirmwareVersion(const QString& text) { ui->EditFirmwareVersion->setText(text); }

void TForm1::showFpgaVersion(const QString& text) { ui->FPGAversion->setText(text); }

void TForm1::showScanCore(int index) { ui->ComboBoxScanDetected->setCurrentIndex(index); }

void TForm1::showDevice(const QString& text) { ui->DeviceView->setText(text); }

void TForm1::showProgress(int32_t value, int32_t maximum) {
    ui->ProgressBar1->setMaximum(maximum);
    ui->ProgressBar1->setValue(value);
}

void TForm1::repaintNow() { repaint(); }

}  // namespace vorn::finalize
