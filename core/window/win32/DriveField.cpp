/*
 * A drop-down combo box for the drive letter whose owner-drawn list shows each item as a bold
 * letter followed by a grey description from an optional describer. Characters typed into the
 * combo's edit pass through a subclass that completes them to list items. The field's own text
 * changes are made with settingText_ raised, so that only the user's edits and picks reach
 * onUserChange. A tooltip gives the description of the letter shown. While the list is open, a
 * second subclass moves a tracked tip from item to item under the mouse.
 */
#include "core/window/win32/DriveField.h"

#include "core/text/DriveRule.h"
#include "core/window/win32/Application.h"
#include "core/window/win32/ControlHost.h"
#include "core/window/win32/Dpi.h"
#include "core/window/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>

namespace cardwin32 {
namespace {

// One ID serves both subclasses, which sit on different windows; each removal must pass the same
// procedure and ID.
constexpr UINT_PTR kSubclassId = 1;
constexpr int kVisibleListItems = 10;
constexpr int kDescriptionGap = 12;
constexpr COLORREF kDescriptionGrey = RGB(128, 128, 128);

// The user's locale's upper-casing of the whole text, as Qt's field does it
// with the locale's rules.
std::u16string localeUpperCase(std::u16string_view text) {
    if (text.empty()) return {};
    const std::wstring wide = wideFromU16(text);
    constexpr DWORD flags = LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;
    // The first call, with no buffer, asks for the length of the upper-cased text; the second
    // fills a buffer of that length. If the first call fails, the text comes back unchanged.
    const int length = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return std::u16string(text);
    std::wstring upper(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), static_cast<int>(wide.size()), upper.data(), length,
                  nullptr, nullptr, 0);
    return u16FromWide(upper);
}

} // namespace

DriveField::DriveField(ControlHost& window, const card::Control& row)
    : ChildControl(window, row, WC_COMBOBOXW,
                   WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED |
                       CBS_HASSTRINGS) {
    for (const std::u16string& letter : card::driveListItems()) {
        SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideFromU16(letter).c_str()));
    }
    SendMessageW(handle(), CB_SETMINVISIBLE, kVisibleListItems, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(handle(), &info);
    // In a drop-down combo the text lives in this edit window; text() reads it from there, and the
    // subclass watches its typing.
    edit_ = info.hwndItem;
    SetWindowSubclass(edit_, &DriveField::editProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // If the initial text is no item, CB_FINDSTRINGEXACT gives CB_ERR (-1), and selecting -1
    // leaves no item current.
    selectItemQuietly(static_cast<int>(
        SendMessageW(handle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(wideFromU16(card::kInitialDriveText).c_str()))));

    tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window.handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr));
    // Every use of the tooltip checks tooltip_, so the field still works if it could not be
    // created.
    if (tooltip_) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND makes uId the edit's handle, and TTF_SUBCLASS lets the tooltip see the
        // edit's mouse messages. With the callback text, the tooltip asks notify() each time.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window.handle();
        tool.uId = reinterpret_cast<UINT_PTR>(edit_);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    placeAtWindowDpi();
}

DriveField::~DriveField() {
    // The subclasses carry this object's address, so they are removed before it goes.
    RemoveWindowSubclass(edit_, &DriveField::editProcedure, kSubclassId);
    if (subclassedList_) RemoveWindowSubclass(subclassedList_, &DriveField::listProcedure, kSubclassId);
}

// Asked of the combo anew each time; the result is null when the combo reports no list window.
HWND DriveField::listHandle() const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(handle(), &info);
    return info.hwndList;
}

void DriveField::setDriveDescriber(DriveDescriber describer) {
    describer_ = std::move(describer);
    // Refreshed at once so that the next drawing and the next tip use the new describer.
    refreshDescriptions();
}

std::wstring DriveField::text() const {
    // One extra character for GetWindowTextW's terminating null; the string is then cut to the
    // count actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string DriveField::driveText() const { return utf8FromWide(text()); }

std::wstring DriveField::itemText(int item) const {
    const LRESULT length = SendMessageW(handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(item), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(handle(), CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void DriveField::applyDriveRule() {
    const std::wstring current = text();
    const std::wstring ruled = wideFromU16(card::driveRule(u16FromWide(current), localeUpperCase));
    // The text is rewritten only when the rule changes it, so a text already in order keeps its
    // caret and selection.
    if (ruled != current) setTextQuietly(ruled);
    pickItemMatchingText();
}

// Keeps the list's current item on the letter shown, so the arrow keys move on
// from there; a text that is no item leaves the current item as it was.
void DriveField::pickItemMatchingText() {
    const int item = itemShowingText();
    // Selecting rewrites the field's text and selection, so it is done only when the current item
    // would change.
    if (item >= 0 && item != SendMessageW(handle(), CB_GETCURSEL, 0, 0)) selectItemQuietly(item);
}

// The list item whose letter the field shows, case and all, or -1: the list's
// own search ignores case, and "e" names no item.
int DriveField::itemShowingText() const {
    const std::wstring current = text();
    if (current.empty()) return -1;
    const auto item = static_cast<int>(
        SendMessageW(handle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(current.c_str())));
    // CB_FINDSTRINGEXACT ignores case, so the match is checked again character for character.
    return item >= 0 && itemText(item) == current ? item : -1;
}

void DriveField::setTextQuietly(const std::wstring& text) {
    // settingText_ makes command() ignore the CBN_EDITCHANGE this change causes.
    settingText_ = true;
    SetWindowTextW(edit_, text.c_str());
    // Equal start and end put the caret after the last character with nothing selected.
    SendMessageW(edit_, EM_SETSEL, text.size(), text.size());
    settingText_ = false;
}

// Selecting an item puts its text into the field with all of it selected; the
// caret goes behind it, as after typing.
void DriveField::selectItemQuietly(int item) {
    settingText_ = true;
    SendMessageW(handle(), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    const int length = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(length), length);
    settingText_ = false;
}

// A typed character that, added to the text before the selection (the whole
// text when nothing is selected), begins a list item takes that item in, the
// completed rest selected.
bool DriveField::completeTyped(wchar_t typed) {
    const std::wstring current = text();
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
    // With a selection, only the text before it counts. If "D" is followed by a selected
    // completion, typing another character judges "D" plus that character; the selection's end is
    // ignored.
    const std::wstring_view before = selectionStart != selectionEnd
                                         ? std::wstring_view(current).substr(0, std::min<std::size_t>(selectionStart, current.size()))
                                         : std::wstring_view(current);
    const auto item = card::completedDriveItem(u16FromWide(before), static_cast<char16_t>(typed));
    // False lets the edit insert the character as usual (editProcedure then passes it on).
    if (!item) return false;
    const int index = static_cast<int>(*item);
    const bool changed = index != SendMessageW(handle(), CB_GETCURSEL, 0, 0);
    settingText_ = true;
    if (changed) SendMessageW(handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SetWindowTextW(edit_, itemText(index).c_str());
    // The kept text plus the typed character stay unselected and the rest of the item is selected:
    // with before of length 2, the selection runs from 3 to the end (-1).
    SendMessageW(edit_, EM_SETSEL, before.size() + 1, -1);
    settingText_ = false;
    // Only a change of list item is reported; a completion that lands on the current item reports
    // nothing, and the edit's own change notice was silenced above.
    if (changed && onUserChange) onUserChange();
    return true;
}

void DriveField::command(WORD code) {
    switch (code) {
    case CBN_EDITCHANGE:
        if (!settingText_ && onUserChange) onUserChange();
        break;
    case CBN_SELCHANGE: {
        if (settingText_) break;
        // The field's text is the picked item's by the time the handler looks.
        const auto item = static_cast<int>(SendMessageW(handle(), CB_GETCURSEL, 0, 0));
        // The comparison avoids rewriting, and moving the caret, when the edit already shows the
        // item.
        if (item >= 0 && itemText(item) != text()) setTextQuietly(itemText(item));
        if (onUserChange) onUserChange();
        break;
    }
    case CBN_DROPDOWN:
        // Descriptions are fetched again on every opening so the list shows the describer's answer
        // of that moment, and the list's width is measured from those lines.
        refreshDescriptions();
        widenListToDescriptions();
        break;
    case CBN_CLOSEUP:
        hideListTip();
        break;
    default:
        break;
    }
}

HBRUSH DriveField::colour(HWND /*from*/, HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // The background colour matches the brush, so the cells behind the text are silver too.
    SetBkColor(dc, RGB(card::kSilver.red, card::kSilver.green, card::kSilver.blue));
    return window_.silverBrush();
}

void DriveField::layOut(UINT dpi, const WindowFonts& fonts) {
    // The DPI and both fonts are kept for measuring, drawing and widening the list, which run
    // outside layOut.
    dpi_ = dpi;
    bold_ = fonts.largeBold();
    regular_ = fonts.largeRegular();
    const RECT place = scaledPlace(dpi);
    // With an item height of 16 at 144 DPI, each item is 24 pixels and the open list 240.
    const int listHeight = kVisibleListItems * scaled(card::kDriveListItemHeight, dpi);
    // A drop-down combo box's height is that of the field and its open list.
    SetWindowPos(handle(), nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top + listHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(bold_), TRUE);
    // Index 0 sets the list items' height; -1, in fitFieldHeight, sets the selection field's.
    SendMessageW(handle(), CB_SETITEMHEIGHT, 0, scaled(card::kDriveListItemHeight, dpi));
    // Runs after the font is set, since the font changes the closed field's height.
    fitFieldHeight();
}

// The closed field's height follows from its selection field's, which is set
// until the whole field is as high as the table says.
void DriveField::fitFieldHeight() {
    const int wanted = scaled(card::kDriveFieldHeight, dpi_);
    // What CB_GETITEMHEIGHT reports for the selection field is not always what
    // CB_SETITEMHEIGHT takes (Wine adds its padding to one of them), so the
    // height set is the one carried from try to try.
    auto selectionHeight = static_cast<int>(SendMessageW(handle(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    // At most four tries, and it stops as soon as the heights match. Wanting 24 with a field of 22
    // and a selection height of 18, the next try sets 20 and measures again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RECT field{};
        GetWindowRect(handle(), &field);
        const int difference = wanted - (field.bottom - field.top);
        if (difference == 0) return;
        // At least 1, so a large negative difference never sets a zero or negative height.
        selectionHeight = std::max(1, selectionHeight + difference);
        SendMessageW(handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), selectionHeight);
    }
}

void DriveField::measureItem(MEASUREITEMSTRUCT& item) {
    // For the selection field (-1) the combo's own height stands, so fitFieldHeight alone governs
    // it.
    if (item.itemID != static_cast<UINT>(-1)) item.itemHeight = static_cast<UINT>(scaled(card::kDriveListItemHeight, dpi_));
}

// Where the descriptions start: behind the widest letter, the same for every
// item so that they line up.
int DriveField::descriptionLeft(HDC dc) const {
    const SelectedFont font(dc, bold_);
    SIZE letter{};
    // The width of a bold "W" stands for the widest letter; descriptions start that far in, plus
    // the gap.
    GetTextExtentPoint32W(dc, L"W", 1, &letter);
    return letter.cx + scaled(kDescriptionGap, dpi_);
}

void DriveField::drawItem(const DRAWITEMSTRUCT& item) {
    // -1 means no item, as in an empty selection field; nothing is drawn, not even the background.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const HDC dc = item.hDC;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    RECT area = item.rcItem;
    // Unselected items take the silver brush, the same colour the field gets in colour().
    FillRect(dc, &area, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : window_.silverBrush());
    SetBkMode(dc, TRANSPARENT);
    const int margin = scaled(2, dpi_);
    const int left = area.left + descriptionLeft(dc);
    {
        const SelectedFont font(dc, bold_);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::wstring letter = itemText(static_cast<int>(item.itemID));
        RECT letterArea{area.left + margin, area.top, area.right, area.bottom};
        DrawTextW(dc, letter.c_str(), static_cast<int>(letter.size()), &letterArea,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The bound check covers drawing before descriptions_ has first been filled, when it is still
    // empty.
    if (item.itemID < descriptions_.size() && !descriptions_[item.itemID].empty()) {
        const SelectedFont font(dc, regular_);
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : kDescriptionGrey);
        const std::wstring& line = descriptions_[item.itemID];
        RECT lineArea{left + margin, area.top, area.right, area.bottom};
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &lineArea,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &area);
}

void DriveField::refreshDescriptions() {
    // One empty line per item: extra describer lines are dropped, and items without a line stay
    // empty.
    descriptions_.assign(card::driveListItems().size(), std::wstring());
    if (describer_) {
        const std::vector<std::string> lines = describer_();
        for (std::size_t item = 0; item < descriptions_.size() && item < lines.size(); ++item) {
            descriptions_[item] = wideFromUtf8(lines[item]);
        }
    }
    // Erases and redraws an open list so the new lines show at once.
    if (const HWND list = listHandle()) InvalidateRect(list, nullptr, TRUE);
}

// The field is a letter wide; its open list is as wide as the descriptions,
// with room for its scroll bar (it shows fewer items than there are letters).
void DriveField::widenListToDescriptions() {
    RECT field{};
    GetWindowRect(handle(), &field);
    int width = field.right - field.left;
    // SM_CXVSCROLL is given at the system's DPI and rescaled to the window's: 17 at 96 becomes 26
    // for a window at 144 (MulDiv rounds 25.5 up).
    const int scrollBar = MulDiv(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(dpi_), static_cast<int>(systemDpi()));
    {
        const WindowDc dc(handle());
        const int left = scaled(2, dpi_) + descriptionLeft(dc.get());
        const SelectedFont font(dc.get(), regular_);
        for (const std::wstring& line : descriptions_) {
            if (line.empty()) continue;
            SIZE size{};
            GetTextExtentPoint32W(dc.get(), line.c_str(), static_cast<int>(line.size()), &size);
            // The list is never narrower than the field; each description widens it to its left
            // edge plus its text, a gap and the scroll bar.
            width = std::max(width, left + static_cast<int>(size.cx) + scaled(kDescriptionGap, dpi_) + scrollBar + 2);
        }
    }
    SendMessageW(handle(), CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);

    // Each item's line is its tooltip while the list is open: a tip that
    // follows the mouse from item to item, shown at once below the item.
    const HWND list = listHandle();
    // The subclass and tracking tool are set up once per list window. When that window is
    // destroyed, listProcedure clears subclassedList_, so a later list window is set up again.
    if (!tooltip_ || !list || list == subclassedList_) return;
    subclassedList_ = list;
    SetWindowSubclass(list, &DriveField::listProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    TTTOOLINFOW tool = listTool(list);
    // A tracking tool is shown, hidden and placed only by hand through TTM_TRACK* messages;
    // TTF_ABSOLUTE puts it exactly at the given point.
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

TTTOOLINFOW DriveField::listTool(HWND list) const {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_.handle();
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    return tool;
}

void DriveField::trackListItem(HWND list, LPARAM point) {
    const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, point);
    // A non-zero high word means the point lies outside the list's client area; that counts as no
    // item.
    const int item = HIWORD(hit) ? -1 : LOWORD(hit);
    // Moves within one item change nothing; only a new item moves or hides the tip.
    if (item == tippedItem_) return;
    tippedItem_ = item;
    TTTOOLINFOW tool = listTool(list);
    const bool described = item >= 0 && static_cast<std::size_t>(item) < descriptions_.size() &&
                           !descriptions_[static_cast<std::size_t>(item)].empty();
    if (!described) {
        SendMessageW(tooltip_.get(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    RECT row{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
    // Just below the item's row, shifted right by the gap, then turned into screen coordinates for
    // TTM_TRACKPOSITION.
    POINT below{row.left + scaled(kDescriptionGap, dpi_), row.bottom};
    ClientToScreen(list, &below);
    SendMessageW(tooltip_.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(below.x, below.y));
    SendMessageW(tooltip_.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    // The text is a callback, so TTM_UPDATE makes the tip ask notify() again for the new item's
    // line.
    SendMessageW(tooltip_.get(), TTM_UPDATE, 0, 0);
}

void DriveField::hideListTip() {
    if (!tooltip_ || !subclassedList_) return;
    TTTOOLINFOW tool = listTool(subclassedList_);
    SendMessageW(tooltip_.get(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    // Reset so that the next mouse move shows the tip again, even over the item it last showed.
    tippedItem_ = -1;
}

bool DriveField::notify(const NMHDR& header, LRESULT& result) {
    if (!tooltip_ || header.hwndFrom != tooltip_.get() || header.code != TTN_GETDISPINFOW) return false;
    // The notification's header is the first member of NMTTDISPINFOW, and the tooltip reads its
    // answer from lpszText, hence the casts.
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    int item = -1;
    if (reinterpret_cast<HWND>(header.idFrom) == edit_) {
        item = itemShowingText();
        // The item is found first; refreshing does not change the items, only their lines, so the
        // index stays valid.
        refreshDescriptions();
    } else {
        item = tippedItem_;
    }
    // The tooltip copies the text before it asks again.
    tipText_ = item >= 0 && static_cast<std::size_t>(item) < descriptions_.size()
                   ? descriptions_[static_cast<std::size_t>(item)]
                   : std::wstring();
    info.lpszText = tipText_.data();
    result = 0;
    return true;
}

LRESULT CALLBACK DriveField::editProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR self) {
    auto* field = reinterpret_cast<DriveField*>(self);
    // Only printable characters go to completion. Control characters such as Backspace and Enter
    // (below 0x20), DEL (0x7F) and anything typed with Ctrl held reach the edit untouched.
    if (message == WM_CHAR && wParam >= 0x20 && wParam != 0x7F && (GetKeyState(VK_CONTROL) & 0x8000) == 0) {
        bool completed = false;
        // A throw inside completion is shown and counts as not completed, so the edit then inserts
        // the character itself.
        runHandler([&] { completed = field->completeTyped(static_cast<wchar_t>(wParam)); });
        // Returning 0 swallows the character: completion has already put it into the text.
        if (completed) return 0;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT CALLBACK DriveField::listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR self) {
    auto* field = reinterpret_cast<DriveField*>(self);
    if (message == WM_MOUSEMOVE) runHandler([&] { field->trackListItem(list, lParam); });
    // The list closing hides its tip.
    if (message == WM_SHOWWINDOW && !wParam) field->hideListTip();
    // The list window is going: its subclass is removed and the pointer cleared, so the next list
    // window gets its own subclass and tool.
    if (message == WM_NCDESTROY) {
        field->hideListTip();
        RemoveWindowSubclass(list, &DriveField::listProcedure, kSubclassId);
        field->subclassedList_ = nullptr;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

} // namespace cardwin32
