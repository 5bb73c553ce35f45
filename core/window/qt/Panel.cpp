#include "core/window/qt/Panel.h"

#include "core/window/qt/WindowLook.h"

namespace cardui {

Panel::Panel(QWidget* parent, const card::Control& row) : QLabel(parent) {
    setObjectName(nameOf(row));
    setGeometry(placeOf(row));
    setText(textOf(row));
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    QPalette silverPalette = palette();
    silverPalette.setColor(QPalette::Window, silver());
    setPalette(silverPalette);
    // Its own role: it would otherwise take the window's button-shadow one.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    hide();
}

} // namespace cardui
