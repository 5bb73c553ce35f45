#pragma once
// A push button of the window, from its table row: its caption, place and
// window font. A click, Space while it has the focus, or Enter while it has the
// focus (no button of the window is a default one that Enter presses from
// another control) runs its handler.
//
//   cardwin32::PushButton btStart{frame_, table.control("btStart")};
//   btStart.onClick = [this] { btStartClick(); };

#include "core/window/win32/ChildControl.h"

#include <functional>

namespace cardwin32 {

class PushButton : public ChildControl {
public:
    PushButton(ControlHost& window, const card::Control& row);

    std::function<void()> onClick;

    void command(WORD code) override;
    bool pressesOnEnter() const override { return true; }
    void press() override;
};

} // namespace cardwin32
