// The console and the rest of what the finalizer's jobs show in the window
// (their messages come through WindowFace).
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "link/ui/console_tools.h"
#include "link/ui/data_files.h"
#include "finalize/main_window.h"
#include "finalize/readout_rules.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::clearConsole() {
    // What a job clears (a board readout, the production check before
    // avrdude's log replaces it) stays in the console's history.
    const QString cleared = ui->Memo1->toPlainText();
    if (!(m_consoleEmpty && cleared.isEmpty())) {
        m_consoleHistory += cleared + QLatin1Char('\n');
        if (m_consoleHistory.size() > consoleHistoryLimit)
            m_consoleHistory.remove(0, m_consoleHistory.size() - consoleHistoryLimit);
    }
    ui->Memo1->clear();
    m_consoleEmpty = true;
}

QString TForm1::consoleHistory() const { return m_consoleHistory + consoleText(); }

void TForm1::SaveConsoleHistory1Execute() {
    const std::optional<QString> name = m_prompter->saveFile(
        QStringLiteral("Save console history"), m_jobs.programFolder,
        QStringLiteral("Text|*.txt|All files|*"), 1);
    if (!name) return;
    QFile file(*name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(consoleHistory().toUtf8() + '\n') < 0 || !file.flush()) {
        m_prompter->message(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(*name) +
                                QStringLiteral(": ") + file.errorString(),
                            ui::Prompter::Icon::Error);
    }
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

void TForm1::tell(const QString& text, JobFace::Icon icon) {
    using Icon = JobFace::Icon;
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

void TForm1::ding() {
    // The chime of the production folder, else the installed one.
    m_prompter->playSound(ui::findDataFile(m_jobs.programFolder, QStringLiteral("ding.wav")));
}

void TForm1::showFirmwareVersion(const QString& text) { ui->EditFirmwareVersion->setText(text); }

void TForm1::showFpgaVersion(const QString& text) { ui->FPGAversion->setText(text); }

void TForm1::showScanCore(int index) { ui->ComboBoxScanDetected->setCurrentIndex(index); }

void TForm1::showDevice(const QString& text) { ui->DeviceView->setText(text); }

void TForm1::showProgress(int32_t value, int32_t maximum) {
    ui->ProgressBar1->setMaximum(maximum);
    ui->ProgressBar1->setValue(value);
}

}  // namespace vorn::finalize
