#pragma once
// The names a screen reader says for a window's controls whose own text does
// not say what they are (the table's screen-reader names), given through
// Windows' accessibility annotations (IAccPropServices, PROPID_ACC_NAME on
// each control's client object). The drive field's label lies after the field
// in the z-order, so the rule by which Windows finds a field's label (the
// static text just before it) would not find it: the field is named from its
// label's text here instead.
//
// Made on the window's thread once every control exists; the annotations are
// taken back when this goes. Where the system offers no annotations (COM not
// to be had, or a system without them), the controls keep the names Windows
// gives them by itself and nothing else changes.

#include "core/window/WindowTable.h"

#include <windows.h>

#include <oleacc.h>

#include <vector>

namespace cardwin32 {

class ScreenReaderNames {
public:
    // Names the controls of `window` (found among its descendants by their
    // table IDs).
    ScreenReaderNames(HWND window, const card::WindowTable& table);
    ~ScreenReaderNames();
    ScreenReaderNames(const ScreenReaderNames&) = delete;
    ScreenReaderNames& operator=(const ScreenReaderNames&) = delete;

private:
    bool comStarted_ = false;
    IAccPropServices* services_ = nullptr; // owned: released when this goes
    std::vector<HWND> named_;
};

} // namespace cardwin32
