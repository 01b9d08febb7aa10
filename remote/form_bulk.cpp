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

void TForm1::BtnReadAllParamsClick() {
    const QString what = QStringLiteral("Read All Params");
    if (refusedNow(what)) return;
    m_work.whenFree(what, [this, what] {
        auto before = std::make_shared<ParamGridModel::Snapshot>(m_grid->snapshot());
        runJob([this, table = m_grid->table()] { m_core.readAll(table); },
               [this, what, before](bool completed) {
                   if (completed) pushTableStep(what, std::move(*before));
               });
    });
}

void TForm1::BtnSendAllParamsClick() {
    const QString what = QStringLiteral("Send All Params");
    if (refusedNow(what)) return;
    m_work.whenFree(what, [this] {
        runJob([this, table = m_grid->table()] { m_core.sendAll(table); });
    });
}

void TForm1::BtnSendChangedClick() {
    const QString what = QStringLiteral("Send Changed");
    if (refusedNow(what)) return;
    m_work.whenFree(what, [this] {
        // The marks as they are now choose the rows.
        std::vector<SyncMark> shown, stored;
        for (int32_t r = 0; r < m_grid->table().rowCount(); ++r) {
            shown.push_back(m_grid->mark(r));
            stored.push_back(m_grid->storedMark(r));
        }
        runJob([this, table = m_grid->table(), shown, stored] {
            const auto at = [](const std::vector<SyncMark>& marks) {
                return [&marks](int32_t r) {
                    return r >= 0 && size_t(r) < marks.size() ? marks[size_t(r)] : SyncMark::None;
                };
            };
            m_core.sendChanged(table, at(shown), at(stored));
        });
    });
}

void TForm1::BtnCompareClick() {
    const QString what = QStringLiteral("Compare with Board");
    if (refusedNow(what)) return;
    m_work.whenFree(what, [this] {
        runJob([this, table = m_grid->table()] { m_core.compare(table); });
    });
}

void TForm1::ButtonUpStreamClick() {
    const QString what = QStringLiteral("Upstream Core File");
    if (refusedNow(what)) return;
    m_work.whenFree(what, [this, what] {
        if (!m_core.connected()) return;
        if (m_core.refusedWhileCoreDrops(what)) return;
        const auto name =
            prompter().openFile(QStringLiteral("Open DAT File:"),
                                QFileInfo(windowTitle()).absolutePath(), openDialogFilter(), 2);
        if (!name) return;
        runJob([this, file = QFile::encodeName(*name).toStdString(),
                core = ui->EditCoreNumber->text().toLatin1().toStdString()] {
            m_core.upload(file, core);
        });
    });
}

}  // namespace vorn::remote
