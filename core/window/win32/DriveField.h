#pragma once
// The drive field `cbDrive` of both windows: a real editable drop-down combo
// box (CBS_DROPDOWN) with the letters E to Z and the first text "E", in the
// large bold font on silver, list items 20 pixels high (scaled with the DPI),
// completing a typed character against its list (DriveRule.h), and keeping
// its text to one upper-case letter by the rule the window's handler applies.
//
//   cardwin32::DriveField cbDrive{frame_, table.control("cbDrive")};
//   cbDrive.onUserChange = [this] { cbDriveChange(); };   // cbDriveChange: cbDrive.applyDriveRule();
//   cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
//
// onUserChange runs once for each change the user makes (typing, deleting,
// pasting, picking an item, the arrow keys), never for a text the program
// sets, so applying the rule from it does not run it again. A typed character
// that completes a list item takes that item in and runs the handler only when
// it changed the selected item.
//
// The open list shows, behind each letter and in grey, which disk the letter
// names (the describer's lines, asked afresh each time the list opens); the
// list is widened to fit them, and each item's line is its tooltip.

#include "core/window/win32/ChildControl.h"
#include "core/window/win32/UniqueHandles.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace cardwin32 {

class DriveField : public ChildControl {
public:
    DriveField(ControlHost& window, const card::Control& row);
    ~DriveField() override;

    std::function<void()> onUserChange;

    // One line per letter from E on (the disk it names), empty where none.
    using DriveDescriber = std::function<std::vector<std::string>()>;
    void setDriveDescriber(DriveDescriber describer);

    // Sets the field's text to the rule's result; a text that is already right
    // is left alone, caret and all.
    void applyDriveRule();
    // The text, UTF-8: what the transfers turn into the card's device.
    std::string driveText() const;
    std::wstring text() const;
    HWND editHandle() const { return edit_; }
    HWND listHandle() const;
    // The disk lines as the list shows them, one per item.
    const std::vector<std::wstring>& descriptions() const { return descriptions_; }

    void layOut(UINT dpi, const WindowFonts& fonts) override;
    void command(WORD code) override;
    HBRUSH colour(HWND from, HDC dc) override;
    void measureItem(MEASUREITEMSTRUCT& item) override;
    void drawItem(const DRAWITEMSTRUCT& item) override;
    bool notify(const NMHDR& header, LRESULT& result) override;

private:
    static LRESULT CALLBACK editProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR self);
    static LRESULT CALLBACK listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR self);
    bool completeTyped(wchar_t typed);
    void setTextQuietly(const std::wstring& text);
    void selectItemQuietly(int item);
    void pickItemMatchingText();
    int itemShowingText() const;
    void fitFieldHeight();
    void refreshDescriptions();
    void widenListToDescriptions();
    int descriptionLeft(HDC dc) const;
    std::wstring itemText(int item) const;
    void trackListItem(HWND list, LPARAM point);
    void hideListTip();
    TTTOOLINFOW listTool(HWND list) const;

    HWND edit_ = nullptr;
    HWND subclassedList_ = nullptr;
    UINT dpi_ = 96;
    HFONT bold_ = nullptr;
    HFONT regular_ = nullptr;
    bool settingText_ = false;
    DriveDescriber describer_;
    std::vector<std::wstring> descriptions_;
    UniqueWindow tooltip_;
    int tippedItem_ = -1;
    std::wstring tipText_;
};

} // namespace cardwin32
