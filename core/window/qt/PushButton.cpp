#include "core/window/qt/PushButton.h"

#include "core/window/qt/WindowLook.h"

namespace cardui {

PushButton::PushButton(QWidget* parent, const card::Control& row) : QPushButton(parent) {
    setObjectName(nameOf(row));
    setText(textOf(row));
    setGeometry(placeOf(row));
    // Outside a QDialog a button is no automatic default; this only lets the
    // focused button take Return and Enter.
    setAutoDefault(true);
}

} // namespace cardui
