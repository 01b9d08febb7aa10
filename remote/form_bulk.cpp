// TForm1: Read All Params, Send All Params, Send Changed, Compare with Board
// and Upstream Core File. The core runs them on the board work's worker,
// over a copy of the table taken when they start; their reports reach the
// progress bar and the grid's cells through the window's face.

#include <QFile>
#include <QFileInfo>

#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::connectTableActions() {
    onClick(ui->BtnReadAllParams, boardAction(QStringLiteral("Read All Params"), [this]() -> Job {
                // The values read are one step of the Edit menu.
                auto before = std::make_shared<ParamGridModel::Snapshot>(m_grid->snapshot());
                return {[this, table = m_grid->table()] { m_core.readAll(table); },
                        [this, before](bool completed) {
                            if (completed)
                                pushTableStep(QStringLiteral("Read All Params"), std::move(*before));
                        }};
            }));
    onClick(ui->BtnSendAllParams, boardAction(QStringLiteral("Send All Params"), [this]() -> Job {
                return {[this, table = m_grid->table()] { m_core.sendAll(table); }};
            }));
    // Sends the rows marked "changed here", each as Send All sends a row.
    onClick(ui->BtnSendChanged, boardAction(QStringLiteral("Send Changed"), [this]() -> Job {
                // The marks as they are now choose the rows.
                std::vector<SyncMark> shown, stored;
                for (int32_t r = 0; r < m_grid->table().rowCount(); ++r) {
                    shown.push_back(m_grid->mark(r));
                    stored.push_back(m_grid->storedMark(r));
                }
                return {[this, table = m_grid->table(), shown, stored] {
                    const auto at = [](const std::vector<SyncMark>& marks) {
                        return [&marks](int32_t r) {
                            return r >= 0 && size_t(r) < marks.size() ? marks[size_t(r)]
                                                                      : SyncMark::None;
                        };
                    };
                    m_core.sendChanged(table, at(shown), at(stored));
                }};
            }));
    // Queries every parameter row and marks those whose board value differs,
    // leaving the table's values as they are; lists them in the console.
    onClick(ui->BtnCompare, boardAction(QStringLiteral("Compare with Board"), [this]() -> Job {
                return {[this, table = m_grid->table()] { m_core.compare(table); }};
            }));
    onClick(ui->ButtonUpStream, boardAction(QStringLiteral("Upstream Core File"), [this]() -> Job {
                if (!m_core.connected()) return {};
                if (m_core.refusedWhileCoreDrops(QStringLiteral("Upstream Core File"))) return {};
                const auto name = prompter().openFile(QStringLiteral("Open DAT File:"),
                                                      QFileInfo(windowTitle()).absolutePath(),
                                                      openDialogFilter(), 2);
                if (!name) return {};
                return {[this, file = QFile::encodeName(*name).toStdString(),
                         core = ui->EditCoreNumber->text().toLatin1().toStdString()] {
                    m_core.upload(file, core);
                }};
            }));
}

}  // namespace vorn::remote
