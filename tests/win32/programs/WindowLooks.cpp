#include "WindowLooks.h"

namespace cardtest {

int backgroundMismatches(const ScreenGrab& grab, const DrivenWindow& window) {
    const HWND main = window.handle();
    RECT client{};
    ::GetClientRect(main, &client);
    const COLORREF background = buttonShadow();
    int mismatches = 0;
    for (LONG y = 1; y < client.bottom - 1; y += 5) {
        for (LONG x = 1; x < client.right - 1; x += 5) {
            POINT point{x, y};
            if (::ChildWindowFromPointEx(main, point, CWP_SKIPINVISIBLE) != main) continue;
            ::ClientToScreen(main, &point);
            mismatches += grab.at(point) != background;
        }
    }
    return mismatches;
}

int pixelsOffBackground(const ScreenGrab& grab, const DrivenWindow& window, std::string_view control) {
    const RECT rect = screenRectOf(window.control(control));
    return grab.area(rect) - grab.count(rect, buttonShadow());
}

double barFillShare(const ScreenGrab& grab, HWND bar) {
    // The bar's border is a pixel or two wide in every style.
    const RECT inside = inset(screenRectOf(bar), 2);
    const LONG row = (inside.top + inside.bottom) / 2;
    const COLORREF fill = grab.at({inside.left, row});
    LONG end = inside.left;
    while (end < inside.right && grab.at({end, row}) == fill) ++end;
    return static_cast<double>(end - inside.left) / static_cast<double>(inside.right - inside.left);
}

} // namespace cardtest
