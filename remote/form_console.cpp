// TForm1: the console's comforts (context menu: copy, clear, save, time
// stamps) and the command line's history.

#include "link/ui/console_tools.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::setupConsoleComforts() {
    m_comforts = new vorn::ui::ConsoleComforts(ui->Memo1, m_prompter, {});
    m_history = new vorn::ui::CommandHistory(ui->Edit1);
}

}  // namespace vorn::remote
