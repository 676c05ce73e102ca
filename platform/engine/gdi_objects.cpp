// Pens, brushes, fonts and palettes: the stock objects, creating and
// deleting GDI objects, selecting them into a DC and reading them back,
// and resolving palette-relative colours.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

namespace {

// Source of the desc.uniq numbers, shared by brushes and the brushes inside extended pens. It is
// atomic so that threads creating objects at the same time draw different numbers.
std::atomic<uint64_t> brushUniq{1};

}  // namespace

// The brush owns its pattern surface and the palette copied for it. The surface goes first because
// PatternBrushFrom makes it refer to that palette.
BrushObj::~BrushObj() {
  if (desc.pattern) EngDeleteSurface(desc.pattern);
  if (patternPalette) EngDeletePalette(patternPalette);
}

// A high byte of 1 marks a palette index held in the low word, so 0x01000003 reads entry 3 of the
// DC's palette. An index that cannot be resolved gives black. Any other high byte is simply cut
// off, leaving a plain RGB value.
COLORREF ResolveColor(const Dc& dc, COLORREF c) {
  if ((c >> 24) == 0x01) {
    auto* pal = LookupAs<PaletteObj>(dc.st.palette, OBJ_PAL);
    const WORD i = LOWORD(c);
    if (pal && i < pal->entries.size()) {
      const auto& e = pal->entries[i];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return 0;
  }
  return c & 0xFFFFFF;
}

// The first call builds the whole table under call_once, so threads that arrive meanwhile wait and
// then see the same handles. The builder must not call Stock itself, since re-entering the same
// call_once can deadlock. Indexes outside the table, and slots that are not filled, give null.
HGDIOBJ Stock(int i) {
  static HGDIOBJ objects[DEFAULT_PALETTE + 1] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    auto brush = [](BrushDesc::Kind kind, COLORREF c) {
      auto b = Make<BrushObj>(OBJ_BRUSH);
      b->desc.kind = kind;
      b->desc.color = c;
      b->desc.uniq = brushUniq++;
      // The stock flag makes DeleteObject report success and keep the object, so the handles in
      // the table stay valid.
      b->stock = true;
      return AddObject(std::move(b));
    };
    auto pen = [](DWORD style, COLORREF c) {
      auto p = Make<PenObj>(OBJ_PEN);
      p->style = style;
      p->color = c;
      p->stock = true;
      return AddObject(std::move(p));
    };
    objects[WHITE_BRUSH] = brush(BrushDesc::Solid, RGB(255, 255, 255));
    objects[LTGRAY_BRUSH] = brush(BrushDesc::Solid, RGB(192, 192, 192));
    objects[GRAY_BRUSH] = brush(BrushDesc::Solid, RGB(128, 128, 128));
    objects[DKGRAY_BRUSH] = brush(BrushDesc::Solid, RGB(64, 64, 64));
    objects[BLACK_BRUSH] = brush(BrushDesc::Solid, 0);
    objects[NULL_BRUSH] = brush(BrushDesc::Null, 0);
    objects[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    objects[BLACK_PEN] = pen(PS_SOLID, 0);
    objects[NULL_PEN] = pen(PS_NULL, 0);
    auto font = Make<FontObj>(OBJ_FONT);
    font->stock = true;
    // A negative height asks for a character height of 16, without internal leading; a positive
    // one would mean the cell height.
    font->lf.lfHeight = -16;
    font->lf.lfWeight = FW_NORMAL;
    objects[SYSTEM_FONT] = AddObject(std::move(font));
    auto pal = Make<PaletteObj>(OBJ_PAL);
    pal->stock = true;
    const BYTE basic[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                               {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The three bytes of a row go into red, green and blue in that order, with no entry flags, and
    // the row number becomes the palette index.
    for (const auto& c : basic) pal->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
    objects[DEFAULT_PALETTE] = AddObject(std::move(pal));
  });
  if (i < 0 || i > DEFAULT_PALETTE) return nullptr;
  return objects[i];
}

}  // namespace platform::engine

using namespace platform::engine;

HGDIOBJ WINAPI GetStockObject(int i) { return Stock(i); }

// Puts the handle into the DC slot for its type and returns the one it replaces, so that the
// caller can select it back. Regions return a complexity code instead of a handle. Palettes end in
// the default branch and have to go through SelectPalette.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  return ExportGuard<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    DcRef dc = Get(hdc);
    GdiObject* o = LookupObject(h);
    if (!dc || !o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (o->type) {
      case OBJ_PEN: case OBJ_EXTPEN: old = dc->st.pen; dc->st.pen = h; break;
      case OBJ_BRUSH: old = dc->st.brush; dc->st.brush = h; break;
      // A DC that has had no font selected reports the stock font, so the caller still gets a
      // handle it can restore.
      case OBJ_FONT: old = dc->st.font ? dc->st.font : Stock(SYSTEM_FONT); dc->st.font = h; break;
      case OBJ_REGION: {
        // The DC takes the region's data and does not record the handle, which is why DeleteObject
        // has no region slot to check.
        dc->st.clip = static_cast<RgnObj*>(o)->region;
        return reinterpret_cast<HGDIOBJ>(static_cast<INT_PTR>(dc->st.clip->Empty() ? NULLREGION
                                                              : dc->st.clip->IsRect() ? SIMPLEREGION
                                                                                      : COMPLEXREGION));
      }
      case OBJ_BITMAP: {
        auto* bm = static_cast<BitmapObj*>(o);
        // A bitmap can be selected only into a memory DC, and into one DC at a time. Selecting it
        // again into the DC that already holds it is allowed.
        if (!dc->memory || (bm->selectedInto && bm->selectedInto != dc.get())) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        // The old bitmap is released before the new one is marked. When both are the same bitmap,
        // the opposite order would clear the mark just set, and DeleteObject would no longer see
        // that it is in use.
        if (auto* prev = LookupAs<BitmapObj>(dc->bitmap, OBJ_BITMAP)) prev->selectedInto = nullptr;
        old = dc->bitmap;
        dc->bitmap = reinterpret_cast<HBITMAP>(h);
        bm->selectedInto = dc.get();
        // The clip was chosen for the previous bitmap, so the new one starts without it.
        dc->st.clip.reset();
        break;
      }
      default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    return old;
  });
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  return ExportGuard(0, [&]() -> BOOL {
    // Declared outside the locked block so that the object is destroyed after gdiMutex is
    // released. Its destructor may call back into the engine, as BrushObj's does to delete its
    // surface and palette.
    std::unique_ptr<GdiObject> doomed;
    {
      std::lock_guard lock(gdiMutex);
      auto it = Objects().find(ho);
      if (it == Objects().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      // Deleting a stock object counts as success but does nothing.
      if (it->second->stock) return TRUE;
      // A bitmap records the DC that holds it, so it needs no search through the DCs as the other
      // types do.
      if (it->second->type == OBJ_BITMAP && static_cast<BitmapObj*>(it->second.get())->selectedInto) return FALSE;
      // An object still selected into a DC stays until it is deselected, as
      // on Windows; DCs keep no dangling handle to it.
      for (auto& [h, dc] : Dcs()) {
        if (dc->st.pen == ho || dc->st.brush == ho || dc->st.font == ho || dc->st.palette == ho) return FALSE;
      }
      // Ownership moves out before the erase; otherwise the erase would run the destructor while
      // the lock is held.
      doomed = std::move(it->second);
      Objects().erase(it);
    }
    return TRUE;
  });
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    // DCs are kept in a table of their own, apart from the GDI objects, so the handle is tried
    // there first.
    if (LookupDc(reinterpret_cast<HDC>(h))) return LookupDc(reinterpret_cast<HDC>(h))->memory ? OBJ_MEMDC : OBJ_DC;
    GdiObject* o = LookupObject(h);
    return o ? o->type : 0;
  });
}

// With a null buffer the call returns the size needed. Bitmaps and brushes need room for the full
// structure and otherwise give 0, while fonts are cut to the buffer. Types without a branch here
// also give 0.
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  return ExportGuard(0, [&]() -> int {
    GdiObject* o = LookupObject(h);
    if (!o) return 0;
    if (o->type == OBJ_BITMAP) {
      auto* bm = static_cast<BitmapObj*>(o);
      Surface* s = LookupSurface(bm->surface);
      // A bitmap whose surface cannot be found fails even when only the size is asked for.
      if (!s) return 0;
      if (!pv) return sizeof(BITMAP);
      if (c < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP b{};
      b.bmWidth = s->sizlBitmap.cx;
      b.bmHeight = s->sizlBitmap.cy;
      // lDelta is negative for a surface stored bottom-up, but the BITMAP structure reports a
      // positive row length.
      b.bmWidthBytes = s->lDelta < 0 ? -s->lDelta : s->lDelta;
      b.bmPlanes = 1;
      b.bmBitsPixel = static_cast<WORD>(BitsPerPixel(s->iBitmapFormat));
      // Only DIB sections expose their memory; for other bitmaps the pointer stays null.
      b.bmBits = bm->dibSection ? s->pvBits : nullptr;
      std::memcpy(pv, &b, sizeof b);
      return sizeof(BITMAP);
    }
    if (o->type == OBJ_FONT) {
      if (!pv) return sizeof(LOGFONTW);
      // A short buffer gets the leading part of the structure: with c = 20, the first 20 bytes are
      // copied and 20 is returned.
      const int n = std::min<int>(c, sizeof(LOGFONTW));
      std::memcpy(pv, &static_cast<FontObj*>(o)->lf, n);
      return n;
    }
    if (o->type == OBJ_BRUSH) {
      if (!pv) return sizeof(LOGBRUSH);
      if (c < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      auto* b = static_cast<BrushObj*>(o);
      LOGBRUSH lb{};
      // Bitmap and DIB patterns are both stored as copies of kind Pattern, so they can no longer
      // be told apart and both report BS_DIBPATTERN.
      lb.lbStyle = b->desc.kind == BrushDesc::Solid ? BS_SOLID
                   : b->desc.kind == BrushDesc::Hatch ? BS_HATCHED
                   : b->desc.kind == BrushDesc::Null ? BS_NULL
                                                     : BS_DIBPATTERN;
      lb.lbColor = b->desc.color;
      lb.lbHatch = static_cast<ULONG_PTR>(b->desc.hatch);
      std::memcpy(pv, &lb, sizeof lb);
      return sizeof(LOGBRUSH);
    }
    return 0;
  });
}

// Font and palette fall back to the stock objects when nothing has been selected, in line with
// what SelectObject and SelectPalette return. An extended pen is asked for as OBJ_PEN, because
// both kinds share one slot.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  return ExportGuard<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    DcRef dc = Get(hdc);
    if (!dc) return nullptr;
    switch (type) {
      case OBJ_PEN: return dc->st.pen;
      case OBJ_BRUSH: return dc->st.brush;
      case OBJ_FONT: return dc->st.font ? dc->st.font : Stock(SYSTEM_FONT);
      case OBJ_PAL: return dc->st.palette ? dc->st.palette : Stock(DEFAULT_PALETTE);
      case OBJ_BITMAP: return dc->bitmap;
      default: return nullptr;
    }
  });
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  return ExportGuard<HPEN>(nullptr, [&]() -> HPEN {
    // The styles above PS_INSIDEFRAME, user-defined and alternate, can only be made through
    // ExtCreatePen.
    if ((iStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PenObj>(OBJ_PEN);
    p->style = static_cast<DWORD>(iStyle) & PS_STYLE_MASK;
    p->color = color;
    // Pens wider than one unit are geometric, with round ends and joins.
    if (cWidth > 1) {
      // Widths of 1, 0 or less skip this block and keep the attributes of a newly made pen.
      p->geometric = true;
      p->width = cWidth;
      p->endCap = ENDCAP_ROUND;
      p->join = JOIN_ROUND;
    }
    return reinterpret_cast<HPEN>(AddObject(std::move(p)));
  });
}

HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle, const DWORD* pstyle) {
  return ExportGuard<HPEN>(nullptr, [&]() -> HPEN {
    // A user style needs an array of 1 to 16 entries, and a cosmetic pen must have a width of
    // exactly 1. Checking here makes the later copy from pstyle valid.
    if (!plbrush || ((iPenStyle & PS_STYLE_MASK) == PS_USERSTYLE && (!pstyle || !cStyle || cStyle > 16)) ||
        ((iPenStyle & PS_TYPE_MASK) == PS_COSMETIC && cWidth != 1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PenObj>(OBJ_EXTPEN);
    p->style = iPenStyle & PS_STYLE_MASK;
    p->color = plbrush->lbStyle == BS_NULL ? 0 : plbrush->lbColor;
    // A null brush turns the whole pen into PS_NULL, which SetupStroke refuses, so it draws
    // nothing. Because the style is replaced, a user style array is not copied either.
    if (plbrush->lbStyle == BS_NULL) p->style = PS_NULL;
    p->geometric = (iPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    p->width = cWidth;
    switch (iPenStyle & PS_ENDCAP_MASK) {
      case PS_ENDCAP_SQUARE: p->endCap = ENDCAP_SQUARE; break;
      case PS_ENDCAP_FLAT: p->endCap = ENDCAP_BUTT; break;
      // The round cap has the value zero, so a pen style that names no cap arrives here. The joins
      // below work the same way.
      default: p->endCap = ENDCAP_ROUND; break;
    }
    switch (iPenStyle & PS_JOIN_MASK) {
      case PS_JOIN_BEVEL: p->join = JOIN_BEVEL; break;
      case PS_JOIN_MITER: p->join = JOIN_MITER; break;
      default: p->join = JOIN_ROUND; break;
    }
    if (p->style == PS_USERSTYLE) p->userStyle.assign(pstyle, pstyle + cStyle);
    // Geometric pens may draw with a hatch; other brush styles draw in the
    // brush's colour.
    p->brush.kind = BrushDesc::Solid;
    // The brush starts as solid and is changed to a hatch only when the test below passes, so
    // every extended pen has a usable brush.
    p->brush.color = p->color;
    p->brush.uniq = brushUniq++;
    // lbHatch is unsigned, so one upper bound is enough. An unknown hatch leaves the pen solid
    // instead of failing, unlike CreateHatchBrush.
    if (p->geometric && plbrush->lbStyle == BS_HATCHED && plbrush->lbHatch <= HS_DIAGCROSS) {
      p->brush.kind = BrushDesc::Hatch;
      p->brush.hatch = static_cast<int>(plbrush->lbHatch);
    }
    return reinterpret_cast<HPEN>(AddObject(std::move(p)));
  });
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    auto b = Make<BrushObj>(OBJ_BRUSH);
    b->desc.kind = BrushDesc::Solid;
    // The colour is stored unresolved. A palette index is looked up in the DC's palette when
    // SetupFill runs, so the same brush can draw differently in different DCs.
    b->desc.color = color;
    b->desc.uniq = brushUniq++;
    return reinterpret_cast<HBRUSH>(AddObject(std::move(b)));
  });
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    // The hatch styles are consecutive values, so a range test covers them.
    if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto b = Make<BrushObj>(OBJ_BRUSH);
    b->desc.kind = BrushDesc::Hatch;
    b->desc.color = color;
    b->desc.hatch = iHatch;
    b->desc.uniq = brushUniq++;
    return reinterpret_cast<HBRUSH>(AddObject(std::move(b)));
  });
}

// The pattern is copied, so the bitmap or DIB may go away afterwards.
static HBRUSH PatternBrushFrom(SURFOBJ* src, const Palette* pal) {
  auto b = Make<BrushObj>(OBJ_BRUSH);
  b->desc.kind = BrushDesc::Pattern;
  b->desc.uniq = brushUniq++;
  HPALETTE copyPal = nullptr;
  if (pal) {
    // The copy keeps the mode and the colour masks as well as the entries, since the copied pixels
    // are read through it.
    copyPal = EngCreatePalette(pal->mode, static_cast<ULONG>(pal->colors.size()),
                               const_cast<ULONG*>(pal->colors.data()), pal->red, pal->green, pal->blue);
  }
  // Handing the palette to the brush at once means that the early return below frees it through
  // the brush's destructor.
  b->patternPalette = copyPal;
  HBITMAP hbm = EngCreateBitmap(src->sizlBitmap, 0, src->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!hbm) return nullptr;
  b->desc.pattern = reinterpret_cast<HSURF>(hbm);
  SURFOBJ* dst = EngLockSurface(b->desc.pattern);
  // The new surface has to refer to the copied palette, not the source's, which may disappear
  // along with the source.
  AsSurface(dst)->palette = copyPal;
  // Both surfaces have the same format, so pixel values are carried over without colour
  // translation; an index keeps its meaning through the copied palette.
  for (LONG y = 0; y < src->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < src->sizlBitmap.cx; ++x) WritePixel(dst, x, y, ReadPixel(src, x, y));
  return reinterpret_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    auto* bm = LookupAs<BitmapObj>(hbm, OBJ_BITMAP);
    // A bitmap handle without a surface is reported in the same way as a bad handle.
    Surface* s = bm ? LookupSurface(bm->surface) : nullptr;
    if (!s) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return PatternBrushFrom(s, SurfacePalette(s));
  });
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    if (!lpPackedDIB) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const auto* bmi = static_cast<const BITMAPINFO*>(lpPackedDIB);
    const auto& h = bmi->bmiHeader;
    size_t colors = 0;
    // A packed DIB holds header, colour table and pixels back to back, so the table size locates
    // the pixels. A 40-byte header with 4 bits per pixel and biClrUsed 0 has 16 entries: the
    // pixels start at 40 + 16 * 4 = 104, or at 72 with two-byte palette indexes.
    if (h.biBitCount <= 8) colors = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
    // With BI_BITFIELDS, three colour masks follow the header in place of a table.
    if (h.biCompression == BI_BITFIELDS) colors = 3;
    const size_t entrySize = iUsage == DIB_PAL_COLORS ? sizeof(WORD) : sizeof(RGBQUAD);
    const BYTE* bits = static_cast<const BYTE*>(lpPackedDIB) + h.biSize + colors * entrySize;
    // This surface lasts only for the call, which is enough because PatternBrushFrom copies its
    // pixels and palette.
    DibSurface dib(bmi, bits, iUsage, nullptr);
    if (!dib.so) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return PatternBrushFrom(dib.so, SurfacePalette(dib.so));
  });
}

// Forwards to the call that matches the style. What lbHatch means depends on the style: a hatch
// number, a bitmap handle or a pointer to a packed DIB. For the DIB case, the low word of lbColor
// holds the colour usage.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
      case BS_SOLID: return CreateSolidBrush(lb->lbColor);
      // This is the shared stock brush, not a new one, so deleting it later has no effect.
      case BS_NULL: return reinterpret_cast<HBRUSH>(Stock(NULL_BRUSH));
      case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
      case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
      case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), LOWORD(lb->lbColor));
      default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
  });
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  return ExportGuard<HFONT>(nullptr, [&]() -> HFONT {
    if (!lplf) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto f = Make<FontObj>(OBJ_FONT);
    f->lf = *lplf;
    // Forces a terminator, so a caller's unterminated name is cut to LF_FACESIZE - 1 characters.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(AddObject(std::move(f)));
  });
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
  return ExportGuard<HFONT>(nullptr, [&]() -> HFONT {
    if (!lplf) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    LOGFONTW lf{};
    // The ANSI and wide structures have the same layout up to the face name, so one copy covers
    // those fields.
    std::memcpy(&lf, lplf, offsetof(LOGFONTA, lfFaceName));
    // strnlen keeps the read inside the array when the name fills it without a terminator.
    const std::u16string face =
        platform::base::FromAnsi(std::string_view(lplf->lfFaceName, strnlen(lplf->lfFaceName, LF_FACESIZE)));
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
  });
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                         DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  return ExportGuard<HFONT>(nullptr, [&]() -> HFONT {
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    // The flags are reduced to 0 or 1 before narrowing; a plain cast would turn 0x100 into 0.
    lf.lfItalic = static_cast<BYTE>(bItalic != 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    if (pszFaceName) lstrcpynW(lf.lfFaceName, pszFaceName, LF_FACESIZE);
    return CreateFontIndirectW(&lf);
  });
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  return ExportGuard<HPALETTE>(nullptr, [&]() -> HPALETTE {
    // An empty palette is refused, so palettes made here have at least one entry.
    if (!plpal || plpal->palNumEntries == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PaletteObj>(OBJ_PAL);
    // The entries are copied, so the caller may free its structure afterwards.
    p->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    return reinterpret_cast<HPALETTE>(AddObject(std::move(p)));
  });
}

// Palettes have their own call because SelectObject refuses them. The background flag is ignored.
// If none was selected before, the stock palette is returned so that the caller can restore it.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  return ExportGuard<HPALETTE>(nullptr, [&]() -> HPALETTE {
    DcRef dc = Get(hdc);
    if (!dc || !LookupAs<PaletteObj>(hPal, OBJ_PAL)) return nullptr;
    HPALETTE old = dc->st.palette ? dc->st.palette : reinterpret_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
    dc->st.palette = hPal;
    return old;
  });
}

// No hardware palette is changed here: the result is just the number of entries in the DC's
// palette. All bits set reports a bad DC.
UINT WINAPI RealizePalette(HDC hdc) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    DcRef dc = Get(hdc);
    if (!dc) return 0xFFFFFFFFu;
    auto* p = LookupAs<PaletteObj>(dc->st.palette, OBJ_PAL);
    return p ? static_cast<UINT>(p->entries.size()) : 0;
  });
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY out) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    auto* p = LookupAs<PaletteObj>(hpal, OBJ_PAL);
    if (!p) return 0;
    // Without a buffer, the call returns the total number of entries and ignores the range.
    if (!out) return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    // The range is cut at the end of the palette: with 16 entries, a start of 14 and a count of 5
    // copies 2. A start past the end copies none.
    for (; n < cEntries && iStart + n < p->entries.size(); ++n) out[n] = p->entries[iStart + n];
    return n;
  });
}

UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* in) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    auto* p = LookupAs<PaletteObj>(hpal, OBJ_PAL);
    // Stock palettes are read-only because every DC that uses the default shares the same object.
    if (!p || !in || p->stock) return 0;
    UINT n = 0;
    for (; n < cEntries && iStart + n < p->entries.size(); ++n) p->entries[iStart + n] = in[n];
    return n;
  });
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    auto* p = LookupAs<PaletteObj>(h, OBJ_PAL);
    if (!p) return CLR_INVALID;
    // The entries are copied into a temporary indexed palette so that ColorToPalette can do the
    // matching. Order is kept, so its index is also valid for the GDI palette.
    Palette pal;
    pal.mode = PAL_INDEXED;
    for (const auto& e : p->entries) pal.colors.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
    return ColorToPalette(&pal, color);
  });
}
