#pragma once
// A one-line label that takes the width of its text whenever the text changes
// (an empty label is one blank wide), a static control: an "&" marks the next
// character as an accelerator, hidden and underlined, as static controls do.
// It takes no mouse input (a static control without SS_NOTIFY lets clicks
// through), and shows the window's colour behind its text.
//
//   cardwin32::FitLabel Label3{frame_, table.control("Label3")};
//   Label3.setFittedText(L"12 blocks read");
//   frame_.repaintPending(); // the label drawn now, nothing else

#include "core/window/win32/ChildControl.h"

#include <string>

namespace cardwin32 {

class FitLabel : public ChildControl {
public:
    FitLabel(ControlHost& window, const card::Control& row);

    void setFittedText(const std::wstring& text);
    std::wstring text() const;

    void layOut(UINT dpi, const WindowFonts& fonts) override;

private:
    void fitToText(const std::wstring& text);

    HFONT font_ = nullptr;
    SIZE size_{};
};

} // namespace cardwin32
