#pragma once
// Tdeviceselectbox: the modal dialog in which the operator picks one of the
// USB-serial adapters found. It fills nothing itself; its caller fills the
// list (see select_connect.h), shows it through a Prompter and reads the row.
//
// OK (or Enter, or a double-click in the list) ends the dialog with
// QDialog::Accepted only when a row is selected; otherwise, and on Cancel,
// Escape or the window frame, it ends with QDialog::Rejected.

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace Ui {
class Tdeviceselectbox;
}

namespace vorn::ui {

class Tdeviceselectbox : public QDialog {
    Q_OBJECT
public:
    explicit Tdeviceselectbox(QWidget* parent = nullptr);
    ~Tdeviceselectbox() override;

    // The form's controls, under the names the form gives them.
    QLabel* Label1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void clearDevices();
    // Appends a row: caption, FTDI serial, description.
    void addDevice(const QString& caption, const QString& serial, const QString& description);
    int rowCount() const;
    // Selects row `row` (and makes it current); -1 clears the selection.
    void selectRow(int row);
    // The selected row, -1 when none.
    int selectedRow() const;
    // The texts of row `row`, columns joined by '|' (for logs and tests).
    QString rowText(int row) const;

public slots:
    void OKButtonClick();
    void ListView1DblClick();
    void CancelButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::Tdeviceselectbox> ui;
};

}  // namespace vorn::ui
