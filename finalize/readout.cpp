// Waiting for the board, reading its versions and judging them.
#include "link/vorn_com.h"
#include "main_window.h"
#include "readout_rules.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
// Firmware below this version gets the readout warning and the CONF_DIS jumper prompts.
constexpr double currentFirmware = 3.56;

// A reply counts as ready when the text "253", the parameter asked for, appears anywhere in it.
bool answersReady(const std::string& reply) { return reply.find("253") != std::string::npos; }
// Only a reply equal in full to vorn::timeoutReply counts as a time-out.
bool timedOut(const std::string& reply) { return reply == vorn::timeoutReply; }
}  // namespace

// For other firmware it waits one second, then asks parameter 253 about every 250 ms. The limit
// and cancel are checked before the reply, so at most 25 replies are looked at before a time-out
// is logged. A cancel is logged and ends the wait as well.
void TForm1::waitBoardReady() {
    // The prompt firmware is asked the short way, with a warning when it
    // does not answer.
    if (promptFirmware()) {
        boardAlive();
        return;
    }
    delayMs(1000);
    int count = 0;
    std::string reply;
    for (;;) {
        markBusy();
        vorn::queryParam(253, reply);
        delayMs(250);
        ++count;
        if (count > 25) {
            logTimedOut();
            return;
        }
        if (cancelRequested) {
            logCancelled();
            return;
        }
        if (answersReady(reply)) return;
    }
}

// Asks parameter 253 until a ready reply comes or 11 asks have gone out. Example: a board that
// answers on the fourth ask leaves count at 4, which is not alive. Only prompt firmware logs the
// time-out.
bool TForm1::boardAlive() {
    int count = 0;
    std::string reply;
    for (;;) {
        vorn::queryParam(253, reply);
        delayMs(250);
        ++count;
        if (answersReady(reply) || count > 10) break;
    }
    // A board that needs more than three tries is not taken as alive.
    const bool alive = count <= 3;
    if (!alive && promptFirmware()) logTimedOut();
    return alive;
}

// With `reload` the board is sent "RLD" instead of being waited for. The firmware version comes
// from parameter 254 and the FPGA text from parameter 3. After a second wait the version is shown
// and judged.
void TForm1::readBoardInfo(bool reload) {
    if (cancelRequested) return;
    if (reload)
        sendCommandLogged(QStringLiteral("RLD"));
    else
        waitBoardReady();

    // A query that timed out leaves the values it would have set as they were:
    // "-9999" is no version.
    std::string reply;
    vorn::queryParam(254, reply);
    if (timedOut(reply)) {
        logTimedOut();
    } else {
        logLine(replyLine(reply));
        // The number comes from the whole reply, while the shown text is cut between the first ','
        // and ']'. Only its first 15 characters are kept for the summary.
        firmwareVersion = vorn::replyFloat(reply);
        const QString cut = cutReply(replyText(reply), QLatin1Char(','));
        firmwareText = cut.left(15);
        logLine(QStringLiteral("Found Firmware \"") + cut + QStringLiteral("\" on Vorn"));
    }
    if (cancelRequested) return;

    vorn::queryParam(3, reply);
    if (cancelRequested) return;
    if (timedOut(reply)) {
        logTimedOut();
    } else {
        logLine(replyLine(reply));
        // Example: "[ 5A2C0017]" cuts to "5A2C0017". Its first 10 characters are what
        // fpgaNeedsUpdate judges.
        const QString cut = cutReply(replyText(reply), QLatin1Char('['));
        ui->FPGAversion->setText(cut);
        fpgaVersionText = cut.left(10);
    }
    logLine(QString());

    waitBoardReady();
    if (cancelRequested) return;
    // A time-out on parameter 254 leaves firmwareVersion as it was, so the field shows the earlier
    // value.
    ui->EditFirmwareVersion->setText(formatVersion(firmwareVersion));
    if (firmwareVersion < currentFirmware)
        logLine(QStringLiteral(
            "##### Warning: Firmware version below #3.6x, some functions may not work"));
}

bool TForm1::fpgaNeedsUpdate() const { return fpgaTextNeedsUpdate(fpgaVersionText); }

void TForm1::promptInsertConfDis() {
    if (firmwareVersion < currentFirmware)
        m_prompter->message(QStringLiteral("FPGA configuration is corrupted. Please insert "
                                           "CONF_DIS jumper before continuing!"),
                            ui::Prompter::Icon::Warning);
}

void TForm1::promptRemoveConfDis() {
    if (firmwareVersion < currentFirmware)
        m_prompter->message(QStringLiteral("Please remove CONF_DIS jumper and click OK when done!"),
                            ui::Prompter::Icon::Information);
}

void TForm1::logBoardSummary() {
    logLine(QString());
    logLine(QStringLiteral("Firmware Version: ") + firmwareText + QStringLiteral(" #") +
            ui->EditFirmwareVersion->text());
    logLine(QStringLiteral("FPGA Version: #") + ui->FPGAversion->text());
    logLine(QStringLiteral("Scan Version: ") + ui->ComboBoxScanDetected->currentText());
    logLine(QString());
}

// Reloads and reads the board afresh. An FPGA without configuration skips the scan-core query.
// Prompt firmware reports its scan core in parameter 1496 and other firmware in 1240.
void TForm1::BtnRefreshClick() {
    if (!vorn::connected) return;
    cancelRequested = 0;
    clearConsole();
    readBoardInfo(true);
    if (fpgaNeedsUpdate()) {
        logLine(QStringLiteral("##### Warning: Update FPGA first!"));
    } else {
        std::string reply;
        vorn::queryParam(promptFirmware() ? 1496 : 1240, reply);
        if (timedOut(reply)) {
            logTimedOut();
        } else {
            logLine(replyLine(reply));
            const int32_t n = vorn::replyInt(reply);
            // Example: 2 selects "FatarScan"; 10 or a negative number gives -1, which leaves the
            // combo box with no selection.
            ui->ComboBoxScanDetected->setCurrentIndex(
                n >= 0 && n < int32_t(scanCoreNames.size()) ? n : -1);
        }
    }
    logBoardSummary();
}

}  // namespace vorn::finalize
