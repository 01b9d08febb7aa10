#pragma once
// The panel page: the organ front of drawbar sliders, switch panels and
// "on ADSR" check boxes, each bound to one board parameter. The controls are
// data (a number, a kind, a place), so they are built from one table here
// rather than drawn one by one in the form; they are created in the order in
// which Read Panel and Send Panel visit them.

#include <QColor>
#include <QString>
#include <vector>

class QWidget;
class QScrollBar;
class QCheckBox;
class QLabel;

namespace vorn::remote {

class ClickPanel;

struct PanelControl {
    enum Kind { Switch, Slider, Check };
    Kind kind;
    int number;           // the board parameter
    QWidget* widget;      // ClickPanel, QScrollBar or QCheckBox
    int startPosition;    // sliders: the position at start
    QLabel* valueLabel = nullptr;  // sliders: the position, under the slider
};

inline const QColor switchOffColor(0, 64, 0);
inline const QColor switchOnColor(0, 255, 0);
inline const QColor switchTextColor(255, 251, 240);

inline constexpr int panelSliderMax = 125;

// Creates the numbered controls, their group captions and the drawbar colour
// markers on `page`; answers the controls in visiting order. Object names are
// "TabPanel<n>", "ScrollBar<n>" and "CheckBox<n>".
std::vector<PanelControl> buildPanelPage(QWidget* page);

}  // namespace vorn::remote
