#pragma once
// Everything modal a window shows goes through a Prompter that the window
// owns: message boxes, questions, file dialogs, the device dialog's answer and
// the sound. The real one shows Qt dialogs; tests install a scripted one that
// answers by script and records what was shown.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;

namespace vorn::ui {

class Prompter {
public:
    virtual ~Prompter() = default;

    enum class Icon { Information, Warning, Error, Question };
    enum class Answer { Ok, Cancel, Yes, No };

    // A message box with an OK button.
    virtual void message(const QString& text, Icon icon = Icon::Information,
                         const QString& title = {}) = 0;
    // A message box with buttons (Ok/Cancel or Yes/No); answers the one chosen.
    virtual Answer ask(const QString& text, Answer first, Answer second,
                       Icon icon = Icon::Question, const QString& title = {}) = 0;
    // File dialogs; an empty optional when cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QString& folder,
                                            const QString& filter, int filterIndex) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& folder,
                                            const QString& filter, int filterIndex) = 0;
    // A folder dialog starting in `folder`; an empty optional when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& folder) {
        (void)title;
        (void)folder;
        return std::nullopt;
    }
    // Shows a modal dialog (the device dialog); answers its exec() result.
    // The scripted prompter decides the result and may act on the dialog.
    virtual int execDialog(QDialog& dialog) = 0;
    // Plays a sound file without waiting; silent on failure.
    virtual void playSound(const QString& file) = 0;
};

}  // namespace vorn::ui
