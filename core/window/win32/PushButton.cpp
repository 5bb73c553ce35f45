/*
 * Creates a visible push button that takes tab stops, and runs onClick on each BN_CLICKED; press
 * sends BM_CLICK, which comes back through that notification.
 */
#include "core/window/win32/PushButton.h"

namespace cardwin32 {

PushButton::PushButton(ControlHost& window, const card::Control& row)
    : ChildControl(window, row, L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON) {
    placeAtWindowDpi();
}

void PushButton::command(WORD code) {
    if (code == BN_CLICKED && onClick) onClick();
}

void PushButton::press() { SendMessageW(handle(), BM_CLICK, 0, 0); }

} // namespace cardwin32
