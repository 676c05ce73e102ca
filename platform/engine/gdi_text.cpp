// Text: the TextOut and ExtTextOut calls, extents and metrics, in their
// UTF-16 and Windows-1252 forms; glyph rendering is text.cpp's.
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

using namespace platform::engine;

// Checks the arguments of the text calls and passes them to the shared drawing and measuring
// functions. Text output converges on ExtTextOutW: the TextOut forms add empty options, no
// rectangle and no spacing, and ExtTextOutA converts its bytes to UTF-16 first. Extents and
// metrics go straight from the DC to their helpers.
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    if (c < 0 || (!lpString && c)) return FALSE;
    return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
  });
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || (!lpString && c)) return FALSE;
    return DrawText(*dc, x, y, options, lprect, lpString, c, lpDx);
  });
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    // A negative count must be stopped before the cast to UINT, which would make it a huge length.
    // A null string is accepted when the count is 0.
    if (c < 0 || (!lpString && c)) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
  });
}

// Windows-1252 has one character per byte, so lpDx keeps its meaning.
BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                        const INT* lpDx) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!lpString && c) return FALSE;
    const std::u16string text = platform::base::FromAnsi(std::string_view(lpString ? lpString : "", c));
    // The bytes have become characters, so they must not be read as glyph indices. The spacing
    // array has one entry per input byte and is dropped if the converted length differs.
    return ExtTextOutW(hdc, x, y, options & ~static_cast<UINT>(ETO_GLYPH_INDEX), lprect, text.c_str(),
                       static_cast<UINT>(text.size()), text.size() == c ? lpDx : nullptr);
  });
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !psizl || c < 0 || (!lpString && c)) return FALSE;
    return TextExtent(*dc, lpString, c, psizl);
  });
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lptm) return FALSE;
    return TextMetrics(*dc, lptm);
  });
}
