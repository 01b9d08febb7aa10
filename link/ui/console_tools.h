#pragma once
// What both windows share around their consoles and the adapter: the words
// that explain a missing adapter, the note that a device is simulated, and
// the console's comforts (context menu with copy, clear, save and time
// stamps; command history on a line edit).

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QLineEdit;
class QPlainTextEdit;

namespace vorn {
class Driver;
}

namespace vorn::ui {

class Prompter;

// The lines under "no adapter found": what driver `d` looked for and, when it
// can tell, the likely reason. Empty when the driver says nothing.
QString noDeviceDetails(const Driver* d);

// " (simulated)" when `d` is the simulated board, else empty.
QString simulatedSuffix(const Driver* d);

// The device went away while the link was open. The text to log, with the
// driver's reason when it gives one.
QString deviceGoneText(const Driver* d);

// Adds Copy, Select All, Clear, Save to file... and Time stamps to a
// console's context menu (with keys: Ctrl+C, Ctrl+A, Ctrl+L, Ctrl+S, and the
// stamps unkeyed). `clear` clears the window's console its own way; `prompter`
// asks for the file name and reports a failed save.
class ConsoleComforts : public QObject {
    Q_OBJECT
public:
    ConsoleComforts(QPlainTextEdit* console, Prompter* prompter, std::function<void()> clear);

    // The text a new line gets in front of it: "hh:mm:ss.zzz " while time
    // stamps are on, else empty.
    QString stamp() const;
    bool timestamps() const;
    void setTimestamps(bool on);
    void setPrompter(Prompter* p) { m_prompter = p; }

    // Saves the whole console as text; false (and a message) when it cannot.
    bool saveTo(const QString& fileName);
    void save();  // asks for the name

    QAction* copyAction() const { return m_copy; }
    QAction* clearAction() const { return m_clear; }
    QAction* saveAction() const { return m_save; }
    QAction* timestampAction() const { return m_stamps; }

private:
    void showMenu(const QPoint& at);
    QPlainTextEdit* m_console;
    Prompter* m_prompter;
    QAction* m_copy;
    QAction* m_selectAll;
    QAction* m_clear;
    QAction* m_save;
    QAction* m_stamps;
};

// Up and Down on a command line walk through the commands sent before; Down
// past the newest gives back what was being typed. Repeats of the newest
// entry and empty commands are not kept; the oldest go beyond `limit`.
class CommandHistory : public QObject {
    Q_OBJECT
public:
    explicit CommandHistory(QLineEdit* edit, int limit = 100);
    void add(const QString& command);
    const QStringList& entries() const { return m_entries; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(int delta);
    QLineEdit* m_edit;
    int m_limit;
    QStringList m_entries;
    int m_pos = 0;  // == size(): the line being typed
    QString m_draft;
};

}  // namespace vorn::ui
