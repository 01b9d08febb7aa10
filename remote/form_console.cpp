// TForm1: the console's comforts (context menu: copy, clear, save, time
// stamps), the command line's history, and an adapter pulled while connected.

#include <QTimer>

#include "link/ui/console_tools.h"
#include "link/vorn_com.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::setupConsoleComforts() {
    m_comforts = new vorn::ui::ConsoleComforts(ui->Memo1, m_prompter, {});
    m_history = new vorn::ui::CommandHistory(ui->Edit1);
}

void TForm1::adapterGone() { logLine(vorn::ui::deviceGoneText(m_link.driver())); }

void TForm1::linkClosed() {
    setConnectedLamp(false);
    Timer1->stop();
}

}  // namespace vorn::remote
