/*
 * Shows Windows' explorer-style save or open dialog, set up from the row's filters. `show` fills
 * the path buffer with the last confirmed name and passes `this` through `lCustData`. The hook
 * keeps that pointer in its own window's user data at WM_INITDIALOG; at CDN_INITDONE it records
 * the dialog in `open_` and centres it, and at each CDN_SELCHANGE it reads the full path and
 * passes it to `onSelectionChange`. `open_` is cleared once the call returns.
 */
#include "core/window/win32/ImageFileDialog.h"

#include "core/window/win32/Application.h"
#include "core/window/win32/WideText.h"

#include <commdlg.h>

#include <vector>

namespace cardwin32 {
namespace {

constexpr wchar_t kDefaultExtension[] = L"Kelpt";
// The longest path Windows' own dialogs hand back.
constexpr std::size_t kPathCapacity = 32768;

// Centres on the work area of the nearest monitor: a work area 1920 wide and a window 800 wide
// give a left edge of (1920 - 800) / 2 = 560.
void centreOnScreen(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

// "Images|*.k|All|*.*" becomes "Images\0*.k\0All\0*.*\0\0"; with a trailing bar the bar already
// supplies the first closing NUL, so only one more is added.
std::wstring dialogFilters(const std::wstring& barSeparated) {
    if (barSeparated.empty()) return {};
    std::wstring filters;
    for (const wchar_t character : barSeparated) filters.push_back(character == L'|' ? L'\0' : character);
    if (filters.back() != L'\0') filters.push_back(L'\0');
    filters.push_back(L'\0');
    return filters;
}

ImageFileDialog::ImageFileDialog(const card::Control& row, Kind kind)
    : filters_(dialogFilters(wideFromUtf8(row.text))), kind_(kind) {}

std::optional<std::wstring> ImageFileDialog::show(HWND owner, const std::wstring& lastConfirmed) {
    // The buffer starts all NULs, so copying at most size - 1 characters always leaves the last
    // NUL as a terminator.
    std::vector<wchar_t> path(kPathCapacity, L'\0');
    lastConfirmed.copy(path.data(), std::min(lastConfirmed.size(), path.size() - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters_.empty() ? nullptr : filters_.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrDefExt = kDefaultExtension;
    dialog.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (kind_ == Kind::Open) dialog.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    dialog.lpfnHook = &ImageFileDialog::hook;
    dialog.lCustData = reinterpret_cast<LPARAM>(this);

    const BOOL confirmed = kind_ == Kind::Save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    // Cleared whether the user confirmed or cancelled, since the dialog has closed either way.
    open_ = nullptr;
    if (!confirmed) return std::nullopt;
    return std::wstring(path.data());
}

void ImageFileDialog::selectionChanged(HWND dialog) {
    // The first call only asks for the length and the second fills the buffer; the resize cuts at
    // the first NUL, so no terminator stays in the path.
    const auto length = static_cast<int>(SendMessageW(dialog, CDM_GETFILEPATH, 0, 0));
    if (length <= 0) return;
    std::wstring path(static_cast<std::size_t>(length), L'\0');
    SendMessageW(dialog, CDM_GETFILEPATH, static_cast<WPARAM>(length), reinterpret_cast<LPARAM>(path.data()));
    path.resize(wcsnlen(path.c_str(), path.size()));
    if (onSelectionChange) onSelectionChange(path);
}

// The hook's own window is an empty child of the dialog; the dialog is its
// parent.
UINT_PTR CALLBACK ImageFileDialog::hook(HWND hookWindow, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto& dialog = *reinterpret_cast<const OPENFILENAMEW*>(lParam);
        SetWindowLongPtrW(hookWindow, GWLP_USERDATA, dialog.lCustData);
        return TRUE;
    }
    auto* self = reinterpret_cast<ImageFileDialog*>(GetWindowLongPtrW(hookWindow, GWLP_USERDATA));
    if (!self || message != WM_NOTIFY) return 0;
    const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
    const HWND dialog = GetParent(hookWindow);
    // As in the main window's procedure, runHandler keeps a handler's exception from passing
    // through the dialog's Win32 code.
    runHandler([&] {
        switch (header.code) {
        case CDN_INITDONE:
            self->open_ = dialog;
            centreOnScreen(dialog);
            break;
        case CDN_SELCHANGE:
            self->selectionChanged(dialog);
            break;
        default:
            break;
        }
    });
    return 0;
}

} // namespace cardwin32
