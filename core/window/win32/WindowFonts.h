#pragma once
// The two fonts of the window tables at a window's DPI: "MS Sans Serif" 11
// pixels high, regular (the window font), and the same family bold, 16 pixels
// high (large bold); besides them the large font without bold, in which the
// drive field's list describes each letter's disk.
//
// "MS Sans Serif" is a bitmap font on Windows, drawn at a few fixed sizes; at
// 96 DPI those are the sizes the tables ask for. At any other DPI a bitmap font
// would be drawn at the nearest size it has, or enlarged pixel by pixel, so
// there the scalable "Microsoft Sans Serif" (the same design as outlines)
// takes its place whenever "MS Sans Serif" turns out to be a bitmap font.

#include "core/window/WindowTable.h"
#include "core/window/win32/UniqueHandles.h"

#include <windows.h>

#include <string>

namespace cardwin32 {

class WindowFonts {
public:
    explicit WindowFonts(UINT dpi);

    HFONT of(card::ControlFont font) const { return font == card::ControlFont::LargeBold ? largeBold() : window(); }
    HFONT window() const { return window_.get(); }
    HFONT largeBold() const { return largeBold_.get(); }
    HFONT largeRegular() const { return largeRegular_.get(); }
    // The face asked for at this DPI.
    const std::wstring& face() const { return face_; }

private:
    std::wstring face_;
    UniqueFont window_;
    UniqueFont largeBold_;
    UniqueFont largeRegular_;
};

inline constexpr wchar_t kScalableFace[] = L"Microsoft Sans Serif";

// The face for the tables' fonts at `dpi`.
std::wstring windowFontFace(UINT dpi);

} // namespace cardwin32
