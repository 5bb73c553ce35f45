#pragma once
// A push button of the window, from its table row: its name, caption and
// place, in the window's font. Return and keypad Enter press it while it has
// the focus, as Space does; no button of the window is a default one that
// Enter presses from another control.
//
//   cardui::PushButton btStart{this, tavrinWindowTable().control("btStart")};

#include "core/window/WindowTable.h"

#include <QPushButton>

namespace cardui {

class PushButton : public QPushButton {
public:
    PushButton(QWidget* parent, const card::Control& row);
};

} // namespace cardui
