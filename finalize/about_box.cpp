/*
 * Builds the About dialog from its form, fixes its size and frame, and centres it each time it is
 * shown.
 */
#include "finalize/about_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "ui_about_box.h"

namespace vorn::finalize {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
    ui->setupUi(this);
    Version = ui->Version;
    OKButton = ui->OKButton;
    setFixedSize(330, 279);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QIcon icon = QApplication::windowIcon();
    // Without an application icon, the style's computer icon fills the 48-pixel slot.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    ui->ProgramIcon->setPixmap(icon.pixmap(48, 48));
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event) {
    // Uses the dialog's screen, or the primary one when the dialog has none.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

}  // namespace vorn::finalize
