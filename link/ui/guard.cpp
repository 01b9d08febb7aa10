/*
 * Turns escaped exceptions into error text. Errors are shown through a Prompter, or on stderr when
 * an escape reaches notify and no prompter is set.
 */
#include "link/ui/guard.h"

#include <cstdio>

namespace vorn::ui {

QString errorText(const std::exception_ptr& e) {
    try {
        // Rethrowing is the only way to read the stored exception. Exceptions not derived from
        // std::exception get a fixed text.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("An unknown error stopped the operation.");
    }
}

bool runGuarded(Prompter& prompter, const std::function<void()>& handler, const QString& title) {
    std::exception_ptr caught;
    try {
        handler();
        return true;
    } catch (...) {
        caught = std::current_exception();
    }
    // Shown outside the catch block: the box runs an event loop of its own.
    prompter.message(errorText(caught), Prompter::Icon::Error, title);
    // A false result tells the caller that the handler did not finish.
    return false;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// An exception from any event delivery is caught here and reported. The event then counts as not
// handled, and the loop goes on.
bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    std::exception_ptr caught;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        caught = std::current_exception();
    }
    if (m_prompter)
        m_prompter->message(errorText(caught), Prompter::Icon::Error);
    else
        std::fprintf(stderr, "%s\n", qPrintable(errorText(caught)));
    return false;
}

}  // namespace vorn::ui
