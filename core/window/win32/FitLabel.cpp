#include "core/window/win32/FitLabel.h"

#include "core/window/win32/UniqueHandles.h"

namespace cardwin32 {
namespace {

// An empty label is one blank wide.
const std::wstring kBlank = L" ";

} // namespace

FitLabel::FitLabel(ControlHost& window, const card::Control& row)
    : ChildControl(window, row, L"STATIC", WS_VISIBLE | SS_LEFTNOWORDWRAP) {
    placeAtWindowDpi();
}

std::wstring FitLabel::text() const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle())) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void FitLabel::setFittedText(const std::wstring& text) {
    SetWindowTextW(handle(), text.c_str());
    fitToText(text);
}

void FitLabel::layOut(UINT dpi, const WindowFonts& fonts) {
    font_ = fonts.of(row().font);
    const RECT place = scaledPlace(dpi);
    SetWindowPos(handle(), nullptr, place.left, place.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    size_ = {};
    fitToText(text());
}

// Measured as the static control draws it: one line, "&" taken as the
// accelerator's mark.
void FitLabel::fitToText(const std::wstring& text) {
    const std::wstring& shown = text.empty() ? kBlank : text;
    RECT area{};
    {
        const WindowDc dc(handle(), font_);
        DrawTextW(dc.get(), shown.c_str(), static_cast<int>(shown.size()), &area, DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
    }
    const SIZE size{area.right - area.left, area.bottom - area.top};
    if (size.cx == size_.cx && size.cy == size_.cy) return;
    size_ = size;
    // Moving the edge invalidates what the label uncovers in the window.
    SetWindowPos(handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

} // namespace cardwin32
