#pragma once
// A Prompter for tests: answers from queues set up by the test and records
// everything it was asked to show, in order.
//
//   ScriptedPrompter p;
//   p.answerDialog({.row = 1});                     // pick row 1, press OK
//   p.answerDialog({.action = DialogAnswer::Cancel});
//   p.answerAsk(Prompter::Answer::No);
//   p.answerFile(QStringLiteral("/tmp/core.dat"));
//   ... run the window ...
//   EXPECT_EQ(p.messages(), QStringList{"No FTDI cable or Vorn USB extension found!"});
//
// Without a queued answer: ask() answers its first button, file dialogs are
// cancelled, dialogs are accepted as shown (OK with the selection they have).
// Dialogs are never really shown: the device dialog's own buttons are clicked
// (so its OK-without-selection rule applies); any other dialog is accepted
// or rejected directly.

#include <deque>
#include <functional>
#include <vector>

#include "link/ui/prompter.h"

namespace vorn::ui {

class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        enum Kind { Message, Ask, OpenFile, SaveFile, Dialog, Sound };
        Kind kind = Message;
        QString text;        // message text, file-dialog title, dialog title, sound file
        Icon icon = Icon::Information;
        QString title;       // box title (Message, Ask)
        QString folder;      // file dialogs
        QString filter;      // file dialogs
        int filterIndex = 0; // file dialogs
        QStringList rows;    // device dialog: its rows, columns joined by '|'
        int selectedRow = -1;  // device dialog: the row selected when it was shown
    };
    struct DialogAnswer {
        enum Action { Ok, Cancel, DoubleClick };
        Action action = Ok;
        int row = -2;  // -2: keep the selection as shown; -1: clear it; else select that row
        // Runs before the answer is given, while the dialog is "on screen"
        // (for example to change the world between listing and connecting).
        std::function<void(QDialog&)> before;
    };

    void answerAsk(Answer a) { m_asks.push_back(a); }
    void answerFile(std::optional<QString> path) { m_files.push_back(std::move(path)); }
    void answerDialog(DialogAnswer a) { m_dialogs.push_back(std::move(a)); }
    // Called after each record is made, e.g. to press a window's button while
    // a box is "open".
    std::function<void(const Shown&)> onShown;

    void message(const QString& text, Icon icon, const QString& title) override;
    Answer ask(const QString& text, Answer first, Answer second, Icon icon,
               const QString& title) override;
    std::optional<QString> openFile(const QString& title, const QString& folder,
                                     const QString& filter, int filterIndex) override;
    std::optional<QString> saveFile(const QString& title, const QString& folder,
                                     const QString& filter, int filterIndex) override;
    // Recorded as an open-file dialog; answered from the file answers.
    std::optional<QString> chooseFolder(const QString& title, const QString& folder) override;
    int execDialog(QDialog& dialog) override;
    void playSound(const QString& file) override;

    const std::vector<Shown>& shown() const { return m_shown; }
    // Texts of everything of one kind, in order.
    QStringList texts(Shown::Kind kind) const;
    QStringList messages() const { return texts(Shown::Message); }
    QStringList sounds() const { return texts(Shown::Sound); }
    int count(Shown::Kind kind) const { return int(texts(kind).size()); }
    // The last device dialog shown (nullptr when none).
    const Shown* lastDialog() const;
    void clearShown() { m_shown.clear(); }
    // Answers queued but not used.
    size_t pendingAnswers() const { return m_asks.size() + m_files.size() + m_dialogs.size(); }

private:
    void record(Shown s);
    std::optional<QString> nextFile();

    std::vector<Shown> m_shown;
    std::deque<Answer> m_asks;
    std::deque<std::optional<QString>> m_files;
    std::deque<DialogAnswer> m_dialogs;
};

}  // namespace vorn::ui
