#pragma once
// The two hooks the parameter grid needs beyond a plain QTableView:
//  - GridSelectionModel asks before the current cell moves (by mouse, keyboard
//    or program), so the row's value can be read from the board first and a
//    failed read can keep the cell where it is;
//  - GridCellDelegate reports every keystroke that changes a cell's text while
//    it is typed (not only when the edit ends), and turns Enter inside the
//    cell editor into a move one row down, as Enter does on the grid itself.

#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <functional>

namespace vorn::remote {

class GridSelectionModel : public QItemSelectionModel {
    Q_OBJECT
  public:
    using QItemSelectionModel::QItemSelectionModel;

    // Runs before the current index moves to another valid index; answering
    // false keeps it where it is.
    std::function<bool(const QModelIndex& to)> aboutToMove;

    void setCurrentIndex(const QModelIndex& index,
                         QItemSelectionModel::SelectionFlags command) override;
};

class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text of the cell being typed into, after every change the user made.
    std::function<void(const QModelIndex& index, const QString& text)> textEdited;
    // Enter or Return in the cell editor, after the editor has been closed.
    std::function<void()> enterPressed;
    // A cell editor opened over `index` (before any key reached it).
    std::function<void(const QModelIndex& index)> editStarted;
    // The cell editor over `index` closed; `cancelled` by Esc (editCancelled
    // follows, and puts the text back).
    std::function<void(const QModelIndex& index, bool cancelled)> editEnded;
    // Esc in the cell editor, with the text the cell had when editing began
    // (the cell itself follows every keystroke, so closing the editor alone
    // would keep what was typed).
    std::function<void(const QModelIndex& index, const QString& original)> editCancelled;

    // True while a cell editor is open.
    bool editing() const { return m_open > 0; }

    // Drops every callback: the window that set them is going, and the grid
    // closes an open editor only after the window's own part is gone.
    void forgetCallbacks() {
        textEdited = nullptr;
        enterPressed = nullptr;
        editStarted = nullptr;
        editEnded = nullptr;
        editCancelled = nullptr;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    mutable int m_open = 0;
};

}  // namespace vorn::remote
