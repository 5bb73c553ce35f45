#include "core/window/win32/ScreenReaderNames.h"

#include "core/window/win32/WideText.h"

namespace cardwin32 {
namespace {

// The control of that ID among all of the window's descendants (the bar lies
// inside its panel), or null.
HWND descendantWithId(HWND window, int id) {
    struct Search {
        int id;
        HWND found = nullptr;
    } search{id};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(child) != search.id) return TRUE;
            search.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

ScreenReaderNames::ScreenReaderNames(HWND window, const card::WindowTable& table) {
    // The annotation service is a COM object of the window's own apartment;
    // a thread that already has COM keeps what it has (S_FALSE is balanced
    // as S_OK is; another apartment kind is left alone).
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comStarted_ = SUCCEEDED(started);
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&services_)))) {
        services_ = nullptr;
        return;
    }
    for (const card::ScreenReaderName& named : table.screenReaderNames) {
        const HWND control = descendantWithId(window, table.controlId(named.control));
        if (!control) continue;
        const std::wstring name = wideFromUtf8(table.screenReaderName(named));
        if (SUCCEEDED(services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                PROPID_ACC_NAME, name.c_str())))
            named_.push_back(control);
    }
}

ScreenReaderNames::~ScreenReaderNames() {
    if (services_) {
        MSAAPROPID name = PROPID_ACC_NAME;
        for (const HWND control : named_)
            services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
        services_->Release();
    }
    if (comStarted_) CoUninitialize();
}

} // namespace cardwin32
