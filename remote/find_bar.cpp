/*
 * Builds the find bar as one row: a query line, Previous, Next, a status label and Close, hidden
 * until open() shows it. The buttons and keys only emit findNext, findPrevious, queryEdited or
 * closed, so the searching is done by whoever listens. An event filter on the edit line turns
 * Enter and Esc into those signals. A second filter on the parent calls place() on each resize
 * while the bar is visible, keeping it at the top right corner.
 */
#include "remote/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vorn::remote {

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FindEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Parameter number or text"));
    m_edit->setToolTip(
        QStringLiteral("Find a row by its parameter number or by its text (any case). Enter: next, "
                       "Shift+Enter: previous, Esc: close"));
    m_edit->setMinimumWidth(160);
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("FindPrevious"));
    m_previous->setText(QStringLiteral("Previous"));
    m_previous->setToolTip(QStringLiteral("The row before (Shift+F3)"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("FindNext"));
    m_next->setText(QStringLiteral("Next"));
    m_next->setToolTip(QStringLiteral("The next row (F3)"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setMinimumWidth(90);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("FindClose"));
    close->setText(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close the find bar (Esc)"));
    row->addWidget(m_edit);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_status);
    row->addWidget(close);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    // textEdited fires only for the user's typing, not for setText from code, so filling the line
    // programmatically emits no queryEdited.
    connect(m_edit, &QLineEdit::textEdited, this, &FindBar::queryEdited);
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    m_edit->installEventFilter(this);
    // Watching the parent is what lets eventFilter re-place the bar on a resize; a bar without a
    // parent is never moved.
    if (parent) parent->installEventFilter(this);
    hide();
}

QString FindBar::query() const {
    return m_edit->text();
}

void FindBar::open() {
    place();
    show();
    raise();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::showStatus(const QString& text, bool found) {
    m_status->setText(text);
    // Nothing found reads at a glance; the text says what was looked for.
    m_status->setStyleSheet(found ? QString() : QStringLiteral("color: #b00000"));
}

void FindBar::place() {
    if (!parentWidget()) return;
    adjustSize();
    // The right edge stays 20 px in from the parent's: parent 800 wide, bar 300 gives x = 480; a
    // bar wider than the parent is clamped to x = 0.
    const int x = std::max(0, parentWidget()->width() - width() - 20);
    move(x, 2);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    // Any other event passes on unhandled (false), including the parent's resize just handled
    // above.
    if (watched != m_edit || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & Qt::ShiftModifier)
                emit findPrevious();
            else
                emit findNext();
            // Consuming the key keeps Enter and Esc from reaching the line edit itself.
            return true;
        case Qt::Key_Escape:
            hide();
            emit closed();
            return true;
        default:
            return false;
    }
}

}  // namespace vorn::remote
