// The drive field through the real combo box of a window: what typing,
// deleting, pasting, the arrow keys and picking from the list leave in it, its
// selected item, and how often the window's handler ran.

#include "reader/win32/TavrinWindow.h"
#include "tests/support/FakeVolume.h"
#include "tests/win32/WindowProbe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace cardwin32test;

class DriveFieldTest : public testing::Test {
protected:
    DriveFieldTest() {
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        pumpMessages(form.handle());
        const auto handler = form.cbDrive.onUserChange;
        form.cbDrive.onUserChange = [this, handler] {
            ++handlerRuns;
            handler();
        };
        SetFocus(edit());
    }

    HWND combo() const { return form.cbDrive.handle(); }
    HWND edit() const { return form.cbDrive.editHandle(); }
    std::wstring text() const { return windowText(edit()); }
    int selectedItem() const { return static_cast<int>(SendMessageW(combo(), CB_GETCURSEL, 0, 0)); }
    void selectAll() { SendMessageW(edit(), EM_SETSEL, 0, -1); }
    void caretToEnd() { SendMessageW(edit(), EM_SETSEL, text().size(), text().size()); }
    void startCounting() { handlerRuns = 0; }

    cardtest::FakeVolumeBackend backend;
    TForm1 form{backend};
    int handlerRuns = 0;
};

constexpr int kItemE = 0;
constexpr int kItemF = 1;
constexpr int kItemK = 6;

TEST_F(DriveFieldTest, StartsWithEOfTheLettersEToZ) {
    EXPECT_EQ(text(), L"E");
    EXPECT_EQ(selectedItem(), kItemE);
    EXPECT_EQ(SendMessageW(combo(), CB_GETCOUNT, 0, 0), 22);
    EXPECT_EQ(form.driveText(), "E");
}

// The keys and pastes that reach the real edit control: what each leaves in
// the field, which item is selected, and how often the handler ran. (The
// rule itself, for every text, is the core's.)
TEST_F(DriveFieldTest, KeysAndPastesReachTheRuleOnceEach) {
    const auto type = [this](wchar_t c) { return [this, c] { typeCharacter(edit(), c); }; };
    const auto press = [this](UINT key) { return [this, key] { pressKey(form.handle(), edit(), key); }; };
    const auto paste = [this](const wchar_t* text) {
        return [this, text] {
            putOnClipboard(form.handle(), text);
            SendMessageW(edit(), WM_PASTE, 0, 0);
            pumpMessages();
        };
    };
    const auto emptied = [this] {
        selectAll();
        pressKey(form.handle(), edit(), VK_BACK);
    };
    const auto showing = [this](const wchar_t* letter) {
        return [this, letter] {
            SendMessageW(combo(), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(letter));
            pumpMessages();
        };
    };
    struct Case {
        const char* name;
        std::function<void()> before; // with the field showing E
        std::function<void()> where;  // the selection or caret
        std::function<void()> input;
        std::wstring text;
        int item; // -1: none
        int handlerRuns;
    };
    const auto all = [this] { selectAll(); };
    const auto end = [this] { caretToEnd(); };
    const auto nothing = [] {};
    const std::vector<Case> cases{
        {"f typed over the selected text picks F", nothing, all, type(L'f'), L"F", kItemF, 1},
        {"the same letter again changes no item", showing(L"F"), all, type(L'F'), L"F", kItemF, 0},
        {"a letter typed second is dropped", nothing, end, type(L'g'), L"E", kItemE, 1},
        {"backspace over the selection empties the field", nothing, all, press(VK_BACK), L"", -1, 1},
        {"a letter outside the list is upper-cased", emptied, end, type(L'c'), L"C", -1, 1},
        {"xyz pasted over the whole text", nothing, all, paste(L"xyz"), L"XZ", -1, 1},
        {"xyz pasted behind E", nothing, end, paste(L"xyz"), L"EYZ", -1, 1},
        {"arrow down moves to the next letter", nothing, end, press(VK_DOWN), L"F", kItemF, 1},
    };
    for (const Case& c : cases) {
        showing(L"E")();
        c.before();
        c.where();
        startCounting();
        c.input();
        EXPECT_EQ(text(), c.text) << c.name;
        if (c.item >= 0) {
            EXPECT_EQ(selectedItem(), c.item) << c.name;
        }
        EXPECT_EQ(handlerRuns, c.handlerRuns) << c.name;
        EXPECT_EQ(form.driveText(), std::string(c.text.begin(), c.text.end())) << c.name;
    }
}

TEST_F(DriveFieldTest, PickingFromTheOpenListLeavesThatLetter) {
    SendMessageW(combo(), CB_SHOWDROPDOWN, TRUE, 0);
    pumpMessages();
    const HWND list = form.cbDrive.listHandle();
    ASSERT_TRUE(IsWindowVisible(list));
    RECT item{};
    SendMessageW(list, LB_GETITEMRECT, kItemK, reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    startCounting();
    SendMessageW(list, WM_MOUSEMOVE, 0, at);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    pumpMessages();
    EXPECT_EQ(text(), L"K");
    EXPECT_EQ(selectedItem(), kItemK);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_FALSE(IsWindowVisible(list));
}

TEST_F(DriveFieldTest, SelectStringPutsTheItemInWithoutTheHandler) {
    startCounting();
    SendMessageW(combo(), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"k"));
    pumpMessages();
    EXPECT_EQ(text(), L"K");
    EXPECT_EQ(selectedItem(), kItemK);
    EXPECT_EQ(handlerRuns, 0) << "a text the program sets runs no handler";
}

TEST_F(DriveFieldTest, OpenListShowsTheDisksInGreyAskedAfreshAndWidensToThem) {
    int asked = 0;
    form.cbDrive.setDriveDescriber([&asked] {
        ++asked;
        return std::vector<std::string>{"", "7.4 GB  CARD " + std::to_string(asked) + "  \\\\.\\PhysicalDrive2"};
    });
    const auto narrow = SendMessageW(combo(), CB_GETDROPPEDWIDTH, 0, 0);
    // The pointer away from where the list opens: an item under it is drawn
    // as the list's hot item, in the highlight's colours, not in grey. A test
    // before may have left it anywhere.
    SetCursorPos(0, 0);
    SendMessageW(combo(), CB_SHOWDROPDOWN, TRUE, 0);
    pumpMessages();
    EXPECT_EQ(form.cbDrive.descriptions().at(kItemF), L"7.4 GB  CARD 2  \\\\.\\PhysicalDrive2")
        << "asked again as the list opened";
    EXPECT_GT(SendMessageW(combo(), CB_GETDROPPEDWIDTH, 0, 0), narrow);

    // The line is drawn in grey behind the letter F, and nowhere in E's row.
    const HWND list = form.cbDrive.listHandle();
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto greyPixels = [list](int item) {
        RECT row{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
        MapWindowPoints(list, HWND_DESKTOP, reinterpret_cast<POINT*>(&row), 2);
        const HDC screen = GetDC(nullptr);
        int grey = 0;
        for (int y = row.top; y < row.bottom; ++y) {
            for (int x = row.left; x < row.right; ++x) grey += GetPixel(screen, x, y) == RGB(128, 128, 128);
        }
        ReleaseDC(nullptr, screen);
        return grey;
    };
    EXPECT_TRUE(screenSettles([&] { return greyPixels(kItemF) > 20; })) << greyPixels(kItemF) << " grey pixels";
    EXPECT_EQ(greyPixels(kItemE), 0);
    SendMessageW(combo(), CB_SHOWDROPDOWN, FALSE, 0);
    pumpMessages();
}

// While the list is open, the item under the mouse tells its disk line as its
// tooltip.
TEST_F(DriveFieldTest, ItemUnderTheMouseShowsItsDiskLineAsTooltip) {
    form.cbDrive.setDriveDescriber([] { return std::vector<std::string>{"", "", "1.9 GB  SPARE"}; });
    SendMessageW(combo(), CB_SHOWDROPDOWN, TRUE, 0);
    pumpMessages();
    const HWND list = form.cbDrive.listHandle();
    RECT item{};
    SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM(item.left + 5, (item.top + item.bottom) / 2);
    POINT screenPoint{item.left + 5, (item.top + item.bottom) / 2};
    ClientToScreen(list, &screenPoint);
    SetCursorPos(screenPoint.x, screenPoint.y);

    std::wstring shown;
    for (int wait = 0; wait < 40 && shown.empty(); ++wait) {
        SendMessageW(list, WM_MOUSEMOVE, 0, at);
        pumpMessages();
        Sleep(50);
        for (HWND tip = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); tip;
             tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(tip, &process);
            // A tooltip's window text is the tip it shows.
            if (process == GetCurrentProcessId() && IsWindowVisible(tip)) shown = windowText(tip);
        }
    }
    SendMessageW(combo(), CB_SHOWDROPDOWN, FALSE, 0);
    pumpMessages();
    EXPECT_EQ(shown, L"1.9 GB  SPARE");
}

} // namespace
