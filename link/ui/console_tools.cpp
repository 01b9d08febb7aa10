/*
 * Builds the texts shown when an adapter is missing or lost, and adds console tools.
 * ConsoleComforts owns its QActions, parented to the console, and builds its context menu from
 * them on each request. CommandHistory filters the line edit's arrow keys and keeps a cursor into
 * the history list.
 */
#include "link/ui/console_tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTime>
#include <cstring>

#include "link/drivers/driver.h"
#include "link/ui/prompter.h"

namespace vorn::ui {

namespace {
// Driver strings are in the system's 8-bit encoding, not UTF-8.
QString local(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }
}  // namespace

QString noDeviceDetails(const Driver* d) {
    if (!d) return {};
    QStringList lines;
    // The search description is capitalised and given a closing full stop when it lacks one. The
    // driver's error text follows on its own line.
    if (const std::string looked = d->searchDescription(); !looked.empty()) {
        QString s = local(looked);
        s[0] = s[0].toUpper();
        lines << s + (s.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    }
    if (const std::string why = d->lastErrorText(); !why.empty()) lines << local(why);
    return lines.join(QLatin1Char('\n'));
}

QString simulatedSuffix(const Driver* d) {
    // Only a driver whose name() is exactly "sim" gets the suffix.
    return d && std::strcmp(d->name(), "sim") == 0 ? QStringLiteral(" (simulated)") : QString();
}

QString deviceGoneText(const Driver* d) {
    const QString why = d ? local(d->lastErrorText()) : QString();
    return QStringLiteral("##### Error: USB link lost") +
           (why.isEmpty() ? QString() : QStringLiteral(": ") + why) +
           QStringLiteral(" - adapter unplugged? Link closed; connect again when it is back.");
}

ConsoleComforts::ConsoleComforts(QPlainTextEdit* console, Prompter* prompter,
                                 std::function<void()> clear)
    : QObject(console), m_console(console), m_prompter(prompter) {
    // Only actions that have a key are added to the console. This makes the shortcut work there
    // even when no menu is open; the context restricts it to the console and its children.
    auto make = [&](const QString& text, const QKeySequence& key) {
        auto* a = new QAction(text, console);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            console->addAction(a);
        }
        return a;
    };
    m_copy = make(QStringLiteral("&Copy"), QKeySequence::Copy);
    m_selectAll = make(QStringLiteral("Select &All"), QKeySequence::SelectAll);
    m_clear = make(QStringLiteral("C&lear"), QKeySequence(Qt::CTRL | Qt::Key_L));
    m_save = make(QStringLiteral("&Save to file..."), QKeySequence::Save);
    m_stamps = make(QStringLiteral("&Time stamps"), {});
    m_stamps->setCheckable(true);
    connect(m_copy, &QAction::triggered, this, [this] {
        // Nothing selected: the whole console, which is what one wants to paste.
        QString sel = m_console->textCursor().selectedText();
        // selectedText marks line breaks with U+2029, so they become '\n' before the text reaches
        // the clipboard.
        QApplication::clipboard()->setText(sel.isEmpty() ? m_console->toPlainText()
                                                         : sel.replace(QChar(0x2029), QLatin1Char('\n')));
    });
    connect(m_selectAll, &QAction::triggered, m_console, &QPlainTextEdit::selectAll);
    // A window's own clear callback replaces the plain widget clear when one was given.
    connect(m_clear, &QAction::triggered, this, [this, clear] {
        if (clear) clear();
        else m_console->clear();
    });
    connect(m_save, &QAction::triggered, this, &ConsoleComforts::save);
    // The widget's built-in menu is replaced by showMenu, which shares the same action objects.
    console->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(console, &QWidget::customContextMenuRequested, this, &ConsoleComforts::showMenu);
}

void ConsoleComforts::showMenu(const QPoint& at) {
    QMenu menu(m_console);
    menu.addAction(m_copy);
    menu.addAction(m_selectAll);
    menu.addSeparator();
    menu.addAction(m_clear);
    menu.addAction(m_save);
    menu.addSeparator();
    menu.addAction(m_stamps);
    // exec blocks until the menu closes; the menu lives on the stack.
    menu.exec(m_console->mapToGlobal(at));
}

bool ConsoleComforts::timestamps() const { return m_stamps->isChecked(); }
void ConsoleComforts::setTimestamps(bool on) { m_stamps->setChecked(on); }

QString ConsoleComforts::stamp() const {
    return timestamps() ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) : QString();
}

bool ConsoleComforts::saveTo(const QString& fileName) {
    // Written whole to a side file and renamed: a failed save leaves an older
    // log as it was.
    QSaveFile f(fileName);
    QByteArray text = m_console->toPlainText().toUtf8();
    // The saved text always ends in a newline unless it is empty.
    if (!text.isEmpty() && !text.endsWith('\n')) text.append('\n');
    // Each step runs only if the one before succeeded. commit renames the side file into place.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
    if (!ok && m_prompter)
        m_prompter->message(QStringLiteral("Cannot save the console to ") + fileName +
                                QStringLiteral(": ") + f.errorString(),
                            Prompter::Icon::Error);
    return ok;
}

void ConsoleComforts::save() {
    // Without a prompter there is no way to ask for a name, so nothing happens.
    if (!m_prompter) return;
    const auto name = m_prompter->saveFile(QStringLiteral("Save console as:"), QString(),
                                           QStringLiteral("Text files (*.txt *.log);;All files (*)"), 1);
    if (name && !name->isEmpty()) saveTo(*name);
}

CommandHistory::CommandHistory(QLineEdit* edit, int limit)
    : QObject(edit), m_edit(edit), m_limit(limit) {
    // The history sees keys before the edit does. This is how it takes Up and Down for itself.
    edit->installEventFilter(this);
}

void CommandHistory::add(const QString& command) {
    // Only the newest entry is compared. For example, "a","b","a" keeps all three, while "a","a"
    // keeps one. With limit 100, the 101st command drops the oldest.
    if (!command.isEmpty() && (m_entries.isEmpty() || m_entries.last() != command)) {
        m_entries << command;
        while (m_entries.size() > m_limit) m_entries.removeFirst();
    }
    // Every add, including an ignored one, puts the cursor back on the line being typed and
    // forgets the draft.
    m_pos = int(m_entries.size());
    m_draft.clear();
}

// Moves outside 0 to size() are ignored. For example, with entries [a,b] and pos 2: Up saves the
// typed text as the draft and shows b, Up shows a, and a third Up does nothing. Two Downs then
// bring the draft back.
void CommandHistory::step(int delta) {
    const int to = m_pos + delta;
    if (to < 0 || to > m_entries.size()) return;
    if (m_pos == m_entries.size()) m_draft = m_edit->text();
    m_pos = to;
    m_edit->setText(m_pos == m_entries.size() ? m_draft : m_entries[m_pos]);
}

bool CommandHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? -1 : 1);
            // The key is consumed, so the edit's own cursor does not move.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorn::ui
