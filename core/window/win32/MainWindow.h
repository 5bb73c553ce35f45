#pragma once
// The main window both programs share, made from a window's table: the
// table's title, a dialog-style frame that cannot be resized with only the
// system menu and its close box, the table's client size at the table's place
// (both scaled to the DPI of the window's monitor, and laid out afresh when it
// moves to a monitor of another DPI), the system's button-shadow colour behind
// everything, and the program's icon from its resources.
//
// It hands Win32's requests about a control (notifications, colours, owner
// drawing) to that control (ChildControl), and shows whatever a handler throws
// with the standard display of an escaped exception; the message loop then
// goes on.
//
//   cardwin32::MainWindow frame_{tavrinWindowTable()};
//   cardwin32::PushButton btStart{frame_, "btStart"};
//   ...
//   frame_.applyTabOrder();
//   frame_.show();

#include "core/window/WindowTable.h"
#include "core/window/win32/ControlHost.h"
#include "core/window/win32/ScreenReaderNames.h"
#include "core/window/win32/UniqueHandles.h"
#include "core/window/win32/WindowFonts.h"

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

namespace cardwin32 {

class ChildControl;

// The icon's resource ID in both programs' resource scripts.
inline constexpr int kProgramIconId = 1;

class MainWindow final : public ControlHost {
public:
    explicit MainWindow(const card::WindowTable& table);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const override { return window_.get(); }
    const card::WindowTable& table() const override { return table_; }
    UINT dpi() const override { return dpi_; }
    const WindowFonts& fonts() const override { return *fonts_; }
    HBRUSH silverBrush() const override { return silver_.get(); }

    // Tab and the z-order of the controls follow the table's tab order; the
    // labels lie under all other controls. Screen readers are then told the
    // names the table gives the controls (ScreenReaderNames.h).
    void applyTabOrder();
    void show();

    // The whole window, drawn again before this returns.
    void repaintNow();
    // What is waiting to be drawn, drawn before this returns: after a
    // control's text changed, that control alone.
    void repaintPending();

    void adopt(ChildControl& control) override;
    void release(ChildControl& control) override;
    ChildControl* controlOf(HWND window) const;
    ChildControl* controlWithId(int id) const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT colour(UINT message, HDC dc, HWND from);
    void pressFocusedButton();
    void changeDpi(UINT dpi, const RECT& suggested);
    void fitClientTo(int width, int height);
    void layOutControls();
    void keepResponding();

    const card::WindowTable& table_;
    UINT dpi_;
    std::unique_ptr<WindowFonts> fonts_;
    UniqueBrush silver_;
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
    std::vector<ChildControl*> controls_;
    ULONGLONG lastLookAtQueue_ = 0;
    UniqueWindow window_;
    // Taken back before the window goes.
    std::unique_ptr<ScreenReaderNames> screenReaderNames_;
};

} // namespace cardwin32
