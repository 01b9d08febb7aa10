/*
 * Adds two hooks to the parameter grid's view, both set by the owner through std::function members
 * and inert while unset: a selection model that can veto moving the current cell, and a delegate
 * whose line editors report each user edit, keep a count of open editors, and handle Enter and Esc
 * themselves. Each line editor carries its cell and its text from before as properties, so Esc can
 * hand them back after the editor has closed.
 */
#include "remote/grid_editing.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace vorn::remote {

namespace {
// Where an open cell editor keeps its cell and the cell's text from before.
constexpr const char* cellProperty = "vornCell";
constexpr const char* originalProperty = "vornOriginalText";
constexpr const char* cancelledProperty = "vornCancelled";
}  // namespace

void GridSelectionModel::setCurrentIndex(const QModelIndex& index,
                                         QItemSelectionModel::SelectionFlags command) {
    // Only a move to a different valid index can be vetoed; clearing the index or setting the same
    // cell always goes through.
    if (index.isValid() && index != currentIndex() && aboutToMove && !aboutToMove(index)) return;
    QItemSelectionModel::setCurrentIndex(index, command);
}

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // A persistent index keeps pointing at the cell if rows move, and turns invalid if it
        // goes, which the lambda checks.
        const QPersistentModelIndex at(index);
        line->setProperty(cellProperty, QVariant::fromValue(at));
        line->setProperty(originalProperty, index.data(Qt::EditRole).toString());
        connect(line, &QLineEdit::textEdited, this, [this, at](const QString& text) {
            if (textEdited && at.isValid()) textEdited(at, text);
        });
    }
    if (editor) {
        ++m_open;
        if (editStarted) editStarted(index);
    }
    return editor;
}

void GridCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // The count never drops below zero; the Esc flag is read before the base call disposes of the
    // editor.
    if (m_open > 0) --m_open;
    const bool cancelled = editor && editor->property(cancelledProperty).toBool();
    QStyledItemDelegate::destroyEditor(editor, index);
    if (editEnded && index.isValid()) editEnded(index, cancelled);
}

bool GridCellDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enterPressed) {
            auto* editor = qobject_cast<QWidget*>(object);
            // Commit and close before enterPressed runs; returning true keeps the key from the
            // base filter.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            enterPressed();
            return true;
        }
        if (key == Qt::Key_Escape && editCancelled) {
            const auto at = object->property(cellProperty).value<QPersistentModelIndex>();
            const QString original = object->property(originalProperty).toString();
            object->setProperty(cancelledProperty, true);
            // The editor closes first, so the restored text is what the grid shows.
            const bool handled = QStyledItemDelegate::eventFilter(object, event);
            if (at.isValid()) editCancelled(at, original);
            return handled;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace vorn::remote
