#pragma once
// TAboutBox: the program's About box, a fixed dialog centred on the screen.

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class TAboutBox;
}

namespace vorn::finalize {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    QLabel* Version = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
};

}  // namespace vorn::finalize
