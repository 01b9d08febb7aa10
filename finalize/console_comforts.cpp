// The console's comforts (context menu: copy, clear, save, time stamps) and
// what the window does when the adapter is pulled while the link is open.
#include "link/ui/console_tools.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::setupConsoleComforts() {
    m_comforts = new ui::ConsoleComforts(ui->Memo1, m_prompter.get(), [this] { clearConsole(); });
}

void TForm1::linkGone() {
    // Once: the first reader or tick that meets the gone adapter closes the
    // link; every later one finds it closed and stays quiet.
    if (!m_link.connected) return;
    logLine(ui::deviceGoneText(m_link.driver()));
    dropLink();
    showLinkClosed();
}

}  // namespace vorn::finalize
