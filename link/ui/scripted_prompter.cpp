/*
 * Implements the test Prompter. Each call first appends a Shown record and fires onShown, then
 * takes its answer from the front of the matching queue, with a fixed default when that queue is
 * empty. File, save and folder dialogs share one queue of optional paths. Dialogs are driven
 * without being shown: the device dialog's own buttons are clicked, and any other dialog is
 * accepted or rejected directly.
 */
#include "link/ui/scripted_prompter.h"

#include <QDialog>
#include <QPushButton>

#include "link/ui/deviceselect.h"

namespace vorn::ui {

void ScriptedPrompter::record(Shown s) {
    m_shown.push_back(std::move(s));
    // onShown sees the record already stored, so a hook that reads shown() finds it; the hook runs
    // before the answer is chosen.
    if (onShown) onShown(m_shown.back());
}

void ScriptedPrompter::message(const QString& text, Icon icon, const QString& title) {
    record({.kind = Shown::Message, .text = text, .icon = icon, .title = title});
}

Prompter::Answer ScriptedPrompter::ask(const QString& text, Answer first, Answer second,
                                       Icon icon, const QString& title) {
    record({.kind = Shown::Ask, .text = text, .icon = icon, .title = title});
    // With no scripted answer the first button wins.
    if (m_asks.empty()) return first;
    Answer a = m_asks.front();
    m_asks.pop_front();
    return a;
}

std::optional<QString> ScriptedPrompter::nextFile() {
    if (m_files.empty()) return std::nullopt;
    // A queued empty optional still uses up one answer and stands for a cancelled dialog; an empty
    // queue also gives an empty optional.
    const bool answered = m_files.front().has_value();
    const QString path = answered ? *m_files.front() : QString();
    m_files.pop_front();
    if (!answered) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedPrompter::openFile(const QString& title, const QString& folder,
                                                  const QString& filter, int filterIndex) {
    record({.kind = Shown::OpenFile, .text = title, .folder = folder, .filter = filter,
            .filterIndex = filterIndex});
    return nextFile();
}

std::optional<QString> ScriptedPrompter::chooseFolder(const QString& title,
                                                      const QString& folder) {
    // Recorded as OpenFile with no filter, so texts(OpenFile) lists folder choices as well.
    record({.kind = Shown::OpenFile, .text = title, .folder = folder});
    return nextFile();
}

std::optional<QString> ScriptedPrompter::saveFile(const QString& title, const QString& folder,
                                                  const QString& filter, int filterIndex) {
    record({.kind = Shown::SaveFile, .text = title, .folder = folder, .filter = filter,
            .filterIndex = filterIndex});
    return nextFile();
}

int ScriptedPrompter::execDialog(QDialog& dialog) {
    Shown s{.kind = Shown::Dialog, .text = dialog.windowTitle()};
    auto* box = qobject_cast<Tdeviceselectbox*>(&dialog);
    if (box) {
        for (int i = 0; i < box->rowCount(); ++i) s.rows << box->rowText(i);
        s.selectedRow = box->selectedRow();
    }
    record(s);

    DialogAnswer a;
    if (!m_dialogs.empty()) {
        a = std::move(m_dialogs.front());
        m_dialogs.pop_front();
    }
    if (a.before) a.before(dialog);
    // Rejected is set first, so a click that does not close the dialog (such as OK with no row
    // selected) leaves the result Rejected.
    dialog.setResult(QDialog::Rejected);
    if (box) {
        // Row -2 keeps the selection that was shown; -1 clears it.
        if (a.row != -2) box->selectRow(a.row);
        switch (a.action) {
            case DialogAnswer::Ok: box->OKButton->click(); break;
            case DialogAnswer::Cancel: box->CancelButton->click(); break;
            case DialogAnswer::DoubleClick: box->ListView1DblClick(); break;
        }
    } else if (a.action == DialogAnswer::Cancel) {
        dialog.reject();
    } else {
        dialog.accept();
    }
    return dialog.result();
}

void ScriptedPrompter::playSound(const QString& file) {
    record({.kind = Shown::Sound, .text = file});
}

QStringList ScriptedPrompter::texts(Shown::Kind kind) const {
    QStringList out;
    for (const auto& s : m_shown)
        if (s.kind == kind) out << s.text;
    return out;
}

// Searched from the end, so the latest Dialog record of any dialog is answered.
const ScriptedPrompter::Shown* ScriptedPrompter::lastDialog() const {
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (it->kind == Shown::Dialog) return &*it;
    return nullptr;
}

}  // namespace vorn::ui
