#pragma once
// The tester's find bar (Ctrl+F): a line for a parameter number or a piece of
// text, Previous and Next, and what was found. It lies over the grid's top
// right corner while open. Enter finds the next row, Shift+Enter the one
// before, Esc closes the bar; F3 and Shift+F3 work in the whole window.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vorn::remote {

class FindBar : public QWidget {
    Q_OBJECT
  public:
    explicit FindBar(QWidget* parent);

    QLineEdit* edit() const { return m_edit; }
    QString query() const;
    // Shows the bar with its text selected, so typing replaces it.
    void open();
    // "3 of 12", or why nothing was found (then tinted).
    void showStatus(const QString& text, bool found);
    // Keeps the bar at the top right corner of its parent.
    void place();

  signals:
    void findNext();
    void findPrevious();
    void queryEdited();
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* m_edit;
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_status;
};

}  // namespace vorn::remote
