/*
 * Builds the window's three fonts at a DPI, scaling the table's pixel heights. At any DPI other
 * than the layout DPI, it first creates a probe font in the table's face. If the probe turns out
 * to be a bitmap font, the scalable face is used instead.
 */
#include "core/window/win32/WindowFonts.h"

#include "core/window/win32/Dpi.h"
#include "core/window/win32/WideText.h"

namespace cardwin32 {
namespace {

UniqueFont makeFont(const std::wstring& face, int pixels, bool bold) {
    LOGFONTW font{};
    font.lfHeight = -pixels; // the characters' height, without the leading above them
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    // copy writes at most LF_FACESIZE - 1 characters without a terminator; the zero-initialised
    // LOGFONTW supplies it.
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return UniqueFont(CreateFontIndirectW(&font));
}

bool isBitmapFont(HFONT font) {
    const HDC screen = GetDC(nullptr);
    TEXTMETRICW metrics{};
    {
        const SelectedFont selected(screen, font);
        GetTextMetricsW(screen, &metrics);
    }
    ReleaseDC(nullptr, screen);
    // The flag is named the wrong way round: set means outlines.
    return (metrics.tmPitchAndFamily & TMPF_VECTOR) == 0;
}

} // namespace

std::wstring windowFontFace(UINT dpi) {
    const std::wstring tableFace = wideFromUtf8(card::kWindowFontFamily);
    // At the layout DPI the table's face is returned as it is, and no probe font is made.
    if (dpi == kLayoutDpi) return tableFace;
    const UniqueFont probe = makeFont(tableFace, scaled(card::kWindowFontPixels, dpi), false);
    return isBitmapFont(probe.get()) ? std::wstring(kScalableFace) : tableFace;
}

WindowFonts::WindowFonts(UINT dpi)
    : face_(windowFontFace(dpi)),
      window_(makeFont(face_, scaled(card::kWindowFontPixels, dpi), false)),
      largeBold_(makeFont(face_, scaled(card::kLargeBoldFontPixels, dpi), true)),
      largeRegular_(makeFont(face_, scaled(card::kLargeBoldFontPixels, dpi), false)) {}

} // namespace cardwin32
