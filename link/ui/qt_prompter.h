#pragma once
// The Prompter of a running program: real message boxes and file dialogs,
// modal dialogs run with exec(), and sounds played through Qt Multimedia,
// falling back to the system beep where there is no sound output.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "link/ui/prompter.h"

class QSoundEffect;

namespace vorn::ui {

class QtPrompter : public Prompter {
public:
    // `parent` owns the boxes (they are centred over it); may be null.
    explicit QtPrompter(QWidget* parent = nullptr);
    ~QtPrompter() override;

    void setParent(QWidget* parent) { m_parent = parent; }
    // Caption of message boxes shown without a title of their own.
    void setDefaultTitle(const QString& title) { m_title = title; }

    void message(const QString& text, Icon icon, const QString& title) override;
    Answer ask(const QString& text, Answer first, Answer second, Icon icon,
               const QString& title) override;
    std::optional<QString> openFile(const QString& title, const QString& folder,
                                     const QString& filter, int filterIndex) override;
    std::optional<QString> saveFile(const QString& title, const QString& folder,
                                     const QString& filter, int filterIndex) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& folder) override;
    int execDialog(QDialog& dialog) override;
    void playSound(const QString& file) override;

private:
    QPointer<QWidget> m_parent;
    QString m_title;
    // Made at the first sound, so a run that plays none never wakes the
    // audio system (which complains once on a machine without a sound server).
    std::unique_ptr<QSoundEffect> m_sound;
};

// Turns a filter in the form "Description|pattern|Description|pattern" (as the
// windows keep their filter lists) into Qt's "Description (pattern)" entries.
QStringList toQtFilters(const QString& filter);

}  // namespace vorn::ui
