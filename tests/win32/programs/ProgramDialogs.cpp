#include "tests/win32/programs/ProgramDialogs.h"

#include "tests/win32/programs/RunningProgram.h"
#include "tests/win32/programs/UserInput.h"
#include "tests/win32/programs/Waiting.h"

#include <dlgs.h>

#include <stdexcept>
#include <vector>

namespace cardtest {
namespace {

constexpr const wchar_t* kDialogClass = L"#32770";

// The file name field: an edit (edt1) in the older dialogs, a combo box with
// an edit inside (cmb13) in the Explorer-style ones.
HWND fileNameField(HWND dialog) {
    if (HWND edit = ::GetDlgItem(dialog, edt1); edit && ::IsWindowVisible(edit)) return edit;
    if (HWND combo = ::GetDlgItem(dialog, cmb13); combo && ::IsWindowVisible(combo)) {
        HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
        if (!edit) {
            // A ComboBoxEx keeps its combo box, and the edit, one level down.
            if (HWND inner = ::FindWindowExW(combo, nullptr, L"ComboBox", nullptr)) {
                edit = ::FindWindowExW(inner, nullptr, L"Edit", nullptr);
            }
        }
        return edit ? edit : combo;
    }
    return nullptr;
}

// The file dialog keeps its controls in a child dialog when a template or a
// hook is given; look in both.
HWND fileNameFieldAnywhere(HWND dialog) {
    if (HWND field = fileNameField(dialog)) return field;
    for (HWND child = ::FindWindowExW(dialog, nullptr, kDialogClass, nullptr); child;
         child = ::FindWindowExW(dialog, child, kDialogClass, nullptr)) {
        if (HWND field = fileNameField(child)) return field;
    }
    return nullptr;
}

HWND firstDialog(DWORD processId, bool fileDialog) {
    for (HWND window : topLevelWindowsOf(processId, kDialogClass)) {
        if ((fileNameFieldAnywhere(window) != nullptr) == fileDialog) return window;
    }
    return nullptr;
}

void waitUntilGone(HWND window, const char* what) {
    if (!waitUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); })) {
        throw std::runtime_error(std::string(what) + " stayed open");
    }
}

void clickButton(HWND dialog, int id) {
    const HWND button = ::GetDlgItem(dialog, id);
    if (!button) throw std::runtime_error("the dialog has no button " + std::to_string(id));
    click(button);
}

} // namespace

void PrintTo(const MessageBoxSeen& seen, std::ostream* out) {
    const auto narrow = [](const std::wstring& text) {
        std::string ascii;
        for (const wchar_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
        return ascii;
    };
    *out << "box \"" << narrow(seen.caption) << "\": \"" << narrow(seen.text) << "\""
         << (seen.ownerless ? " without owner" : " with an owner");
}

HWND waitForMessageBox(DWORD processId) {
    return waitUntil([&] { return firstDialog(processId, false); });
}

MessageBoxSeen readMessageBox(HWND box) {
    MessageBoxSeen seen;
    seen.caption = windowText(box);
    seen.ownerless = ::GetWindow(box, GW_OWNER) == nullptr;
    // The text is the box's one static control that holds text (the other
    // statics hold the icon).
    for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
         child = ::FindWindowExW(box, child, L"Static", nullptr)) {
        if (std::wstring text = windowText(child); !text.empty()) {
            seen.text = text;
            break;
        }
    }
    return seen;
}

void pressOk(HWND box) {
    clickButton(box, IDOK);
    waitUntilGone(box, "the message box");
}

MessageBoxSeen answerMessageBox(DWORD processId) {
    const HWND box = waitForMessageBox(processId);
    if (!box) return {};
    MessageBoxSeen seen = readMessageBox(box);
    pressOk(box);
    return seen;
}

HWND waitForFileDialog(DWORD processId) {
    return waitUntil([&] { return firstDialog(processId, true); });
}

void confirmFileDialog(HWND dialog, const std::wstring& path) {
    const HWND field = fileNameFieldAnywhere(dialog);
    if (!field) throw std::runtime_error("the file dialog has no file name field");
    if (!clickUntil(field, [&] { return focusedControlOf(dialog) == field; })) {
        throw std::runtime_error("the click did not put the focus into the file name field");
    }
    // Everything in the field selected, so that the typed name replaces it.
    pressKey(VK_END);
    pressKey(VK_HOME, true);
    typeText(path);
    if (!waitUntil([&] { return windowText(field) == path; })) {
        throw std::runtime_error("the file name field does not hold the typed name");
    }
    pressKey(VK_RETURN);
    waitUntilGone(dialog, "the file dialog");
}

void cancelFileDialog(HWND dialog) {
    clickButton(dialog, IDCANCEL);
    waitUntilGone(dialog, "the file dialog");
}

bool onlyWindowLeft(DWORD processId, HWND main) {
    const std::vector<HWND> windows = topLevelWindowsOf(processId);
    return windows.size() == 1 && windows.front() == main;
}

bool onlyWindowLeftAfterTheEnd(DWORD processId, HWND main) {
    if (!waitUntil([&] { return onlyWindowLeft(processId, main); })) return false;
    // A bounded watch for what must not come.
    return !waitUntil([&] { return !onlyWindowLeft(processId, main); }, std::chrono::seconds(1));
}

} // namespace cardtest
