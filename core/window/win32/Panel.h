#pragma once
// The writer's panel `Panel1`: silver, with a raised edge and its caption
// centred (covered by the bar it holds), hidden at start. It takes no focus.
//
//   cardwin32::Panel Panel1{frame_, table.control("Panel1")};
//   cardwin32::ProgressBar ProgressBar1{frame_, table.control("ProgressBar1"), Panel1.handle()};
//   Panel1.setVisible(true);

#include "core/window/win32/ChildControl.h"

namespace cardwin32 {

class Panel : public ChildControl {
public:
    Panel(ControlHost& window, const card::Control& row);
    ~Panel() override;

    void setVisible(bool visible);
    bool isVisible() const;

    void layOut(UINT dpi, const WindowFonts& fonts) override;

private:
    static LRESULT CALLBACK procedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
    void paint();

    HFONT font_ = nullptr;
};

// The bar inside the panel: range 0 to 100, position 0, filled continuously.
class ProgressBar : public ChildControl {
public:
    ProgressBar(ControlHost& window, const card::Control& row, HWND panel);

    void setPosition(int position);
    int position() const;
};

} // namespace cardwin32
