// The console and the waits every finalizer job shares.
#include <QPlainTextEdit>
#include <algorithm>

#include "link/drivers/driver.h"
#include "link/ui/console_tools.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
// While the board is silent the reader still lets the window work this often,
// so that Cancel is seen without waiting for the next line.
constexpr uint32_t quietPumpMs = 100;
}  // namespace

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

void TForm1::logCancelled() { logLine(QStringLiteral("##### Warning: Process cancelled by user")); }

void TForm1::logTimedOut() {
    logLine(QStringLiteral("##### Warning: No response or process timed out"));
}

void TForm1::logMissingFile(const QString& name) {
    logLine(QStringLiteral("##### Error: Missing file ") + name);
}

void TForm1::delayMs(uint32_t ms) {
    Host& h = vorn::host();
    const uint32_t start = h.tickMs();
    while (ticksSince(start, h.tickMs()) < ms) {
        h.processMessages();
        // Rest a moment between passes instead of spinning a core.
        if (ticksSince(start, h.tickMs()) + 1 < ms) h.sleepMs(1);
    }
}

void TForm1::sendCommandLogged(const QString& command) {
    if (!vorn::connected) return;
    markBusy();
    logLine(command);
    vorn::sendLine(command.toLatin1().toStdString());
    consoleReader();
}

void TForm1::consoleReader() {
    if (promptFirmware()) {
        promptConsoleReader();
        return;
    }
    if (!vorn::connected || !vorn::linkChip) return;
    Host& h = vorn::host();
    const uint64_t presses = m_cancelPresses;
    auto cancelledHere = [&] { return m_cancelPresses != presses; };
    const uint32_t started = h.tickMs();
    auto tooLong = [&] { return ticksSince(started, h.tickMs()) >= consoleTotalMs; };

    for (;;) {
        QByteArray line;
        uint32_t lastByte = h.tickMs();
        uint32_t lastPump = lastByte;
        for (;;) {
            // The link was closed or torn down while the window worked.
            if (!vorn::connected || !vorn::linkChip) return;
            int32_t waiting = 0;
            const bool ok = vorn::linkChip->getReceiveQueueStatus(waiting);
            if (ok && waiting > 0) {
                uint8_t b = 0;
                int32_t got = 0;
                if (vorn::linkChip->read(&b, 1, got) && got == 1) {
                    lastByte = lastPump = h.tickMs();
                    if (b == 13) break;
                    if (b >= 32) line.append(char(b));
                    continue;
                }
            }
            if (!ok) {
                Driver* d = vorn::linkChip->driver();
                if (d && d->lastErrorWasDeviceGone()) {
                    if (!line.isEmpty()) logLine(QString::fromLatin1(line));
                    linkGone();
                    return;
                }
                h.sleepMs(1);  // a refused status call must not spin
            }
            const uint32_t now = h.tickMs();
            if (ticksSince(lastByte, now) >= consoleSilenceMs || tooLong()) {
                if (!line.isEmpty()) logLine(QString::fromLatin1(line));
                logTimedOut();
                return;
            }
            if (ticksSince(lastPump, now) >= quietPumpMs) {
                h.processMessages();
                lastPump = h.tickMs();
                if (cancelledHere()) {
                    if (!line.isEmpty()) logLine(QString::fromLatin1(line));
                    return;
                }
                continue;
            }
            const uint32_t untilPump = quietPumpMs - ticksSince(lastPump, now);
            const uint32_t untilSilence = consoleSilenceMs - ticksSince(lastByte, now);
            vorn::linkChip->waitForData(std::min(untilPump, untilSilence));
        }
        markBusy();
        const QString text = QString::fromLatin1(line);
        logLine(text);
        if (text.startsWith(QLatin1Char('#'))) return;
        if (cancelledHere()) return;
        if (tooLong()) {
            logTimedOut();
            return;
        }
    }
}

}  // namespace vorn::finalize
