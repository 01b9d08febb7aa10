#pragma once
// A panel that can be clicked: the coloured switch panels of the panel page
// and the ON/OFF toggle of the table's editors. A label with a frame that
// answers a left click with clicked().

#include <QLabel>
#include <QMouseEvent>

namespace vorn::remote {

class ClickPanel : public QLabel {
    Q_OBJECT
public:
    explicit ClickPanel(QWidget* parent = nullptr) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
        setAutoFillBackground(true);
    }

    // Background and text colours in one go.
    void setColors(const QColor& background, const QColor& text) {
        QPalette p = palette();
        p.setColor(QPalette::Window, background);
        p.setColor(QPalette::WindowText, text);
        setPalette(p);
    }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
        QLabel::mouseReleaseEvent(e);
    }
};

}  // namespace vorn::remote
