#pragma once
// The one place where an error that escapes an event handler ends: it is shown
// as an error box through the window's Prompter and the window goes on.
//
// Windows connect their handlers through runGuarded (or connectGuarded), so
// that a click, programmatic or real, never lets an exception into Qt's event
// loop. GuardedApplication::notify is the safety net for anything else.

#include <QApplication>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>

#include "link/ui/prompter.h"

namespace vorn::ui {

// The text an error box shows for an escaped exception.
QString errorText(const std::exception_ptr& e);

// Runs `handler`; an exception escaping it is shown as an error box through
// `prompter`. Answers false when one was caught.
bool runGuarded(Prompter& prompter, const std::function<void()>& handler,
                const QString& title = {});

// Connects `signal` of `sender` to `slot` of `receiver` (a member function
// taking no arguments), guarded. `prompterOf` gives the prompter at the time
// of the call, so a window may exchange its prompter (tests do).
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*slot)(),
                                       Prompter& (Receiver::*prompterOf)()) {
    return QObject::connect(sender, signal, receiver, [receiver, slot, prompterOf] {
        runGuarded((receiver->*prompterOf)(), [&] { (receiver->*slot)(); });
    });
}

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    // Where escaped errors are shown; without one they go to stderr.
    void setPrompter(Prompter* prompter) { m_prompter = prompter; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Prompter* m_prompter = nullptr;
};

}  // namespace vorn::ui
