// The console's comforts (context menu: copy, clear, save, time stamps).
#include "link/ui/console_tools.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::setupConsoleComforts() {
    m_comforts = new ui::ConsoleComforts(ui->Memo1, m_prompter.get(), [this] { clearConsole(); });
}

}  // namespace vorn::finalize
