#pragma once
// The save dialog of the reader and the open dialog of the writer: Windows' own
// file dialogs (explorer style, with a hook that reports each change of the
// selection), default extension "Kelpt", resizable, the read-only box hidden,
// shown centred on the screen with the name confirmed last filled in. The
// filters come from the dialog's table row ("description|pattern|...").
//
//   cardwin32::ImageFileDialog SaveDialog1{table.control("SaveDialog1"), cardwin32::ImageFileDialog::Kind::Save};
//   SaveDialog1.onSelectionChange = [this](const std::wstring& path) { SaveDialog1SelectionChange(path); };
//   if (const auto path = SaveDialog1.show(frame_.handle(), lastConfirmed)) lastConfirmed = *path;

#include "core/window/WindowTable.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace cardwin32 {

class ImageFileDialog {
public:
    // Save: any name, no question before overwriting. Open: only an existing
    // file in an existing folder.
    enum class Kind { Save, Open };

    ImageFileDialog(const card::Control& row, Kind kind);

    // The full path of the selection, each time it changes in the open dialog.
    std::function<void(const std::wstring&)> onSelectionChange;

    // Shows the dialog modal to `owner`; the confirmed full path, or nothing
    // when the user cancelled.
    std::optional<std::wstring> show(HWND owner, const std::wstring& lastConfirmed);

    // The dialog's window while it is open, else null.
    HWND openDialog() const { return open_; }

private:
    static UINT_PTR CALLBACK hook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void selectionChanged(HWND dialog);

    std::wstring filters_; // pairs separated by NULs, ending in two
    Kind kind_;
    HWND open_ = nullptr;
};

// "description|pattern|..." as the file dialogs take it: each part ended by a
// NUL, and one more NUL at the end; empty when there are no filters.
std::wstring dialogFilters(const std::wstring& barSeparated);

} // namespace cardwin32
