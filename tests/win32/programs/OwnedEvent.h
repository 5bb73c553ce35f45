#pragma once
// A named Win32 event owned for its lifetime: the stand-in card and the test
// that drives it meet through a pair of them.

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace cardtest {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle) ::CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Creates the event (manual reset, not set), or opens it when it exists.
inline OwnedHandle namedEvent(const std::wstring& name) {
    return OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

} // namespace cardtest
