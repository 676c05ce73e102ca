// Bitmaps and blits: device-dependent bitmaps and DIB sections, reading and
// writing DIB bits, and the blits (BitBlt, StretchBlt, MaskBlt, StretchDIBits,
// SetDIBitsToDevice) with their colour translation, as DrvBitBlt,
// DrvCopyBits and DrvStretchBlt calls; single pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

namespace {

// A result of 0 marks an unsupported depth, and callers test for it before creating anything. A
// header with biBitCount 0 is turned away by the same test.
ULONG FormatOfBitCount(int bits) {
  switch (bits) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

// The palette of a DIB's pixel values: its colour table for up to 8 bits,
// 5-5-5 or the given masks for 16 bits, blue-green-red bytes for 24 and 32.
HPALETTE DibPalette(const BITMAPINFO* bmi, UINT usage, const Dc* dc) {
  // The caller owns the returned palette. DibSurface deletes it in its destructor, and
  // CreateDIBSection passes it on to NewBitmap.
  const auto& h = bmi->bmiHeader;
  if (h.biBitCount <= 8) {
    // A biClrUsed of 0 means a full table. Larger counts are cut to what the depth can index, so
    // an 8-bit header claiming 300 colours reads 256 entries.
    const DWORD n = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount) : (1u << h.biBitCount);
    std::vector<ULONG> colors(n);
    for (DWORD i = 0; i < n; ++i) {
      // With DIB_PAL_COLORS the table holds 16-bit palette indices instead of RGBQUAD entries, and
      // they only have a meaning through a DC.
      if (usage == DIB_PAL_COLORS && dc) {
        const WORD idx = reinterpret_cast<const WORD*>(bmi->bmiColors)[i];
        colors[i] = ResolveColor(*dc, PALETTEINDEX(idx));
      } else {
        const RGBQUAD& q = bmi->bmiColors[i];
        colors[i] = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
    }
    return EngCreatePalette(PAL_INDEXED, n, colors.data(), 0, 0, 0);
  }
  if (h.biBitCount == 16) {
    // With BI_BITFIELDS the red, green and blue masks stand in that order where the colour table
    // would otherwise begin.
    if (h.biCompression == BI_BITFIELDS) {
      const auto* masks = reinterpret_cast<const DWORD*>(bmi->bmiColors);
      return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]);
    }
    return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  }
  return EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
}

// Repeats the ROP3 byte in both halves of the ROP4, so masked and unmasked pixels get the same
// operation and no mask is needed. SRCCOPY, 0x00CC0020, becomes 0xCCCC.
ROP4 Rop3ToRop4(DWORD rop) {
  const ROP4 r3 = (rop >> 16) & 0xFF;
  return (r3 << 8) | r3;
}

// In a ROP3 truth table the high nibble holds the results for pattern bit 1 and the low nibble
// those for pattern bit 0. If they are equal, the pattern has no effect: PATCOPY (0xF0) uses it,
// SRCCOPY (0xCC) does not.
bool RopUsesPattern(DWORD rop) {
  const ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 4) & 0x0F) != (r & 0x0F);
}

// Prepares the translation from source pixel values to the destination's. It must run after the
// destination DC's colours are set, since a monochrome bitmap takes them at this moment.
void BuildXlate(const Dc& dst, SURFOBJ* src, XlateObject& xlo, const BitmapObj* bm) {
  const Palette* srcPal = SurfacePalette(src);
  Palette mono;
  if (bm && bm->monoDdb) {
    // One-bit device bitmaps take the destination's text and background
    // colours.
    mono.mode = PAL_INDEXED;
    // Pixel value 0 maps to the text colour and 1 to the background colour, so the order of the
    // two entries matters.
    mono.colors = {ResolveColor(dst, dst.st.textColor), ResolveColor(dst, dst.st.bkColor)};
    xlo.Build(&mono, SurfacePalette(dst.Surface()), 2);
    // The mono palette is a local and dies on return, so the translation must not keep a pointer
    // to it.
    xlo.src = nullptr;
    return;
  }
  // Only an indexed source has a table to translate entry by entry. For mask or BGR sources the
  // count is 0.
  xlo.Build(srcPal, SurfacePalette(dst.Surface()), srcPal && srcPal->mode == PAL_INDEXED ? srcPal->colors.size() : 0);
}

}  // namespace

// Presents a caller's DIB memory as a lockable surface for as long as this object lives. Any
// failure leaves so null, and callers must test it before use. A nonzero rows replaces the
// header's height when the buffer holds just a band of the image.
DibSurface::DibSurface(const BITMAPINFO* bmi, const void* bits, UINT usage, const Dc* dc, LONG rows) {
  const auto& h = bmi->bmiHeader;
  const ULONG format = FormatOfBitCount(h.biBitCount);
  // INT32_MIN is rejected because its negation below would overflow. Compressed formats are
  // refused since the bits are read as plain rows.
  if (!format || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || !bits ||
      (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
    return;
  bottomUp = h.biHeight > 0;
  height = rows ? rows : (bottomUp ? h.biHeight : -h.biHeight);
  palette = DibPalette(bmi, usage, dc);
  // The surface lies directly over the caller's bits. GetDIBits depends on this to have its output
  // land in the caller's buffer, hence the const_cast.
  HBITMAP hbm = EngCreateBitmap(SIZEL{h.biWidth, height}, 0, format, bottomUp ? 0 : BMF_TOPDOWN,
                                const_cast<void*>(bits));
  hsurf = reinterpret_cast<HSURF>(hbm);
  so = hsurf ? EngLockSurface(hsurf) : nullptr;
  // The palette is attached to the surface so that SurfacePalette can find it when a translation
  // is built.
  if (so) AsSurface(so)->palette = palette;
}

// The surface goes first because it still points at the palette. Each handle is tested, as
// construction may have stopped between the two.
DibSurface::~DibSurface() {
  if (hsurf) EngDeleteSurface(hsurf);
  if (palette) EngDeletePalette(palette);
}

// Compares the truth-table results for source bit 1, shifted down by two, with those for source
// bit 0. SRCCOPY (0xCC) gives 0x33 against 0 and needs a source; PATCOPY (0xF0) gives 0x30 twice
// and does not.
bool RopUsesSource(DWORD rop) {
  const ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 2) & 0x33) != (r & 0x33);
}

// Orders the edges, so (10,0)-(0,5) becomes (0,0)-(10,5). The direction of a mirrored rectangle is
// lost, which is why Blit keeps the unordered one for stretching.
RECTL Norm(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// Common path for the blits here except MaskBlt. Without a source it fills, with equal extents it
// copies, with SRCCOPY it stretches directly, and any other scaled ROP goes through a temporary
// bitmap. Both rectangles are in device units, and xlo must translate from src to this DC's
// surface.
BOOL Blit(Dc& dc, RECTL dest, SURFOBJ* src, XlateObject* xlo, RECTL srcRect, DWORD rop, bool preferCopyBits) {
  SURFOBJ* so = dc.Surface();
  if (!so) return FALSE;
  const RECTL nd = Norm(dest);
  ClipObject clip;
  clip.Set(ClipOf(dc), nd);
  // A blit that is clipped away entirely counts as success.
  if (clip.Invisible()) return TRUE;
  BrushObject brush;
  MIX unusedMix = 0;
  BRUSHOBJ* pbo = nullptr;
  // The brush is realised only for ROPs that read the pattern. If SetupFill fails, pbo stays null.
  if (RopUsesPattern(rop) && SetupFill(dc, brush, unusedMix)) pbo = &brush;
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
  // The extents are compared with their signs. A destination running from 30 to 10 has width -20,
  // so against a source width of 20 it counts as scaled and takes a stretch path, where it can be
  // mirrored.
  const bool scaled = dw != sw || dh != sh;
  const ROP4 rop4 = Rop3ToRop4(rop);
  if (!src) {
    RECTL t = nd;
    return DoBitBlt(so, nullptr, nullptr, &clip, nullptr, &t, nullptr, nullptr, pbo, &org, rop4);
  }
  if (!scaled) {
    RECTL t = nd;
    POINTL s{srcRect.left, srcRect.top};
    if (rop == SRCCOPY && preferCopyBits) return DoCopyBits(so, src, &clip, xlo, &t, &s);
    return DoBitBlt(so, src, nullptr, &clip, xlo, &t, &s, nullptr, pbo, &org, rop4);
  }
  // Gets the unordered dest, not nd, so that reversed edges still mean mirroring.
  if (rop == SRCCOPY) return DoStretchBlt(so, src, nullptr, &clip, xlo, &dest, &srcRect, nullptr, dc.st.stretchMode);
  // The stretch call takes no ROP, so the source is first scaled into a bitmap of the
  // destination's size. That bitmap keeps the source's format and palette, so xlo stays valid for
  // the final blit.
  BitmapHolder tmp(SIZEL{nd.right - nd.left, nd.bottom - nd.top}, src->iBitmapFormat, AsSurface(src)->palette);
  if (!tmp.so) return FALSE;
  // Moves dest to the temporary's origin without ordering it. A dest of (30,10)-(10,20) has nd at
  // (10,10) and becomes (20,0)-(0,10), so the mirroring happens in this step.
  RECTL tmpDest{dest.left - nd.left, dest.top - nd.top, dest.right - nd.left, dest.bottom - nd.top};
  XlateObject identity;
  // Pixel values pass through unchanged here. Colours are translated once, by the DoBitBlt that
  // follows.
  identity.flXlate = XO_TRIVIAL;
  if (!EngStretchBlt(tmp.so, src, nullptr, nullptr, &identity, nullptr, nullptr, &tmpDest, &srcRect, nullptr,
                     dc.st.stretchMode))
    return FALSE;
  RECTL t = nd;
  POINTL s{0, 0};
  return DoBitBlt(so, tmp.so, nullptr, &clip, xlo, &t, &s, nullptr, pbo, &org, rop4);
}

// The bitmap owns both handles, and the surface refers to the palette, so it is deleted first.
BitmapObj::~BitmapObj() {
  if (surface) EngDeleteSurface(surface);
  if (palette) EngDeletePalette(palette);
}

}  // namespace platform::engine

using namespace platform::engine;

// Takes ownership of palette in every case: it is deleted if the surface can't be created, and
// otherwise belongs to the new BitmapObj. A null palette is allowed.
static HBITMAP NewBitmap(SIZEL size, ULONG format, HPALETTE palette, bool topDown, void* bits, bool mono,
                         bool dib) {
  HBITMAP hbm = EngCreateBitmap(size, 0, format, topDown ? BMF_TOPDOWN : 0, bits);
  if (!hbm) {
    if (palette) EngDeletePalette(palette);
    return nullptr;
  }
  auto o = Make<BitmapObj>(OBJ_BITMAP);
  o->surface = reinterpret_cast<HSURF>(hbm);
  o->palette = palette;
  o->monoDdb = mono;
  o->dibSection = dib;
  AsSurface(LookupSurface(o->surface))->palette = palette;
  return reinterpret_cast<HBITMAP>(AddObject(std::move(o)));
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  return ExportGuard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    // Planes and bits are folded into one packed depth, so 1 plane of 24 bits and 3 planes of 8
    // bits both ask for 24 bits per pixel.
    const int bits = static_cast<int>(nPlanes * nBitCount);
    const ULONG format = FormatOfBitCount(bits);
    if (!format || nWidth <= 0 || nHeight <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Depths of 4, 8 and 16 bits keep a null palette, as a device bitmap's pixel values carry no
    // colour table of their own.
    HPALETTE pal = nullptr;
    if (format == BMF_1BPP) {
      ULONG bw[2] = {0, 0xFFFFFF};
      pal = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
    } else if (format == BMF_24BPP || format == BMF_32BPP) {
      pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    }
    // Rows are stored top-down, so lDelta is positive and the copy below can walk both buffers
    // forwards. One-bit bitmaps are marked mono, which makes BuildXlate use the DC's colours.
    HBITMAP h = NewBitmap(SIZEL{nWidth, nHeight}, format, pal, true, nullptr, format == BMF_1BPP, false);
    if (h && lpBits) {
      // Device bitmap rows are word aligned.
      SURFOBJ* so = LookupSurface(LookupAs<BitmapObj>(h, OBJ_BITMAP)->surface);
      // Rounds the row up to whole 16-bit words: 3 pixels at 24 bits are 72 bits, (72 + 15) / 16 =
      // 5 words, or 10 bytes.
      const LONG srcStride = ((nWidth * bits + 15) / 16) * 2;
      // The two strides can differ through alignment. Copying the smaller one stays inside both
      // rows.
      const LONG copy = std::min<LONG>(srcStride, so->lDelta);
      for (int y = 0; y < nHeight; ++y)
        std::memcpy(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, static_cast<const BYTE*>(lpBits) + y * srcStride, copy);
    }
    return h;
  });
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  return ExportGuard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    DcRef dc = Get(hdc);
    if (!dc || cx <= 0 || cy <= 0) return nullptr;
    SURFOBJ* so = dc->Surface();
    // A memory DC holding a one-bit bitmap yields another monochrome bitmap, made by CreateBitmap
    // so that it gets the mono flag. The path below never sets that flag.
    if (dc->memory && so && so->iBitmapFormat == BMF_1BPP) return CreateBitmap(cx, cy, 1, 1, nullptr);
    // A printer's surface formats have no palette of their own; the bitmap
    // keeps the colours of the DC's surface.
    const ULONG format = so ? so->iBitmapFormat : BMF_24BPP;
    const Palette* p = so ? SurfacePalette(so) : nullptr;
    HPALETTE pal = nullptr;
    if (p && p->mode == PAL_INDEXED) {
      // The colours go into a new palette because the bitmap deletes its palette when destroyed.
      // Sharing the surface's handle would leave that surface with a deleted one.
      pal = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(p->colors.size()), const_cast<ULONG*>(p->colors.data()), 0,
                             0, 0);
    } else if (p && p->mode == PAL_BITFIELDS) {
      pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, p->red, p->green, p->blue);
    } else if (format == BMF_16BPP) {
      pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
    } else if (format == BMF_24BPP || format == BMF_32BPP) {
      pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    }
    return NewBitmap(SIZEL{cx, cy}, format, pal, true, nullptr, false, false);
  });
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE, DWORD) {
  return ExportGuard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    // Cleared before any check, so the caller sees null on every failure.
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi) return nullptr;
    const auto& h = pbmi->bmiHeader;
    const ULONG format = FormatOfBitCount(h.biBitCount);
    // The height test comes before the negation below, which would overflow for INT32_MIN.
    if (!format || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HBITMAP hbm = NewBitmap(SIZEL{h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight}, format,
                            DibPalette(pbmi, usage, hdc ? LookupDc(hdc) : nullptr), h.biHeight < 0, nullptr, false, true);
    // Hands out pvBits, the start of the buffer, not pvScan0, which for a bottom-up bitmap points
    // at the top row near the buffer's end.
    if (hbm && ppvBits) *ppvBits = LookupSurface(LookupAs<BitmapObj>(hbm, OBJ_BITMAP)->surface)->pvBits;
    return hbm;
  });
}

// Rows [start, start + cLines) of the DIB (counted from the bottom for a
// bottom-up DIB) into the bitmap, converted to its colours.
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse) {
  return ExportGuard(0, [&]() -> int {
    auto* bm = LookupAs<BitmapObj>(hbm, OBJ_BITMAP);
    SURFOBJ* dst = bm ? LookupSurface(bm->surface) : nullptr;
    if (!dst || !lpbmi || !lpBits || cLines == 0 || lpbmi->bmiHeader.biHeight == INT32_MIN) return 0;
    const LONG height = lpbmi->bmiHeader.biHeight < 0 ? -lpbmi->bmiHeader.biHeight : lpbmi->bmiHeader.biHeight;
    // Must precede the clamp, whose unsigned subtraction would wrap if start were beyond the
    // height.
    if (start >= static_cast<UINT>(height)) return 0;
    // With a height of 100 and start 90, a request for 20 rows is cut to 10, which is also the
    // count returned.
    cLines = std::min<UINT>(cLines, static_cast<UINT>(height) - start);
    // The surface is only cLines high because lpBits begins at row start and holds no other rows.
    // The copy therefore reads from (0,0).
    DibSurface dib(lpbmi, lpBits, ColorUse, hdc ? LookupDc(hdc) : nullptr, static_cast<LONG>(cLines));
    if (!dib.so) return 0;
    const bool bottomUp = lpbmi->bmiHeader.biHeight > 0;
    // Converts the band to rows from the top. With a height of 100, start 10 and 20 lines, a
    // bottom-up DIB fills rows 70 to 89.
    const LONG top = bottomUp ? height - static_cast<LONG>(start) - static_cast<LONG>(cLines) : static_cast<LONG>(start);
    XlateObject xlo;
    const Palette* sp = SurfacePalette(dib.so);
    xlo.Build(sp, SurfacePalette(dst), sp->mode == PAL_INDEXED ? sp->colors.size() : 0);
    RECTL d{0, top, std::min<LONG>(dst->sizlBitmap.cx, lpbmi->bmiHeader.biWidth), top + static_cast<LONG>(cLines)};
    POINTL s{0, 0};
    ClipObject clip;
    clip.SetTrivial(d);
    return EngCopyBits(dst, dib.so, &clip, &xlo, &d, &s) ? static_cast<int>(cLines) : 0;
  });
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  return ExportGuard(0, [&]() -> int {
    auto* bm = LookupAs<BitmapObj>(hbm, OBJ_BITMAP);
    SURFOBJ* src = bm ? LookupSurface(bm->surface) : nullptr;
    if (!src || !lpbmi) return 0;
    auto& h = lpbmi->bmiHeader;
    // A zero bit count is a query: the header is filled in from the bitmap, no pixels are copied,
    // and lpvBits may be null.
    if (h.biBitCount == 0) {
      h.biWidth = src->sizlBitmap.cx;
      h.biHeight = src->sizlBitmap.cy;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(BitsPerPixel(src->iBitmapFormat));
      h.biCompression = BI_RGB;
      h.biSizeImage = static_cast<DWORD>(NaturalStride(src->iBitmapFormat, h.biWidth) * h.biHeight);
      return 1;
    }
    if (!lpvBits || h.biHeight == INT32_MIN) return 0;
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (start >= static_cast<UINT>(height)) return 0;
    cLines = std::min<UINT>(cLines, static_cast<UINT>(height) - start);
    DibSurface dib(lpbmi, lpvBits, usage, hdc ? LookupDc(hdc) : nullptr, static_cast<LONG>(cLines));
    if (!dib.so) return 0;
    const bool bottomUp = h.biHeight > 0;
    // Same conversion as in SetDIBits, but here it selects the rows to read from the bitmap, while
    // writing starts at the top of the caller's band.
    const LONG top = bottomUp ? height - static_cast<LONG>(start) - static_cast<LONG>(cLines) : static_cast<LONG>(start);
    XlateObject xlo;
    const Palette* sp = SurfacePalette(src);
    xlo.Build(sp, SurfacePalette(dib.so), sp->mode == PAL_INDEXED ? sp->colors.size() : 0);
    RECTL d{0, 0, std::min<LONG>(src->sizlBitmap.cx, h.biWidth), static_cast<LONG>(cLines)};
    POINTL s{0, top};
    return EngCopyBits(dib.so, src, nullptr, &xlo, &d, &s) ? static_cast<int>(cLines) : 0;
  });
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    // Zero extents fail here. Negative ones are let through, and a negative destination extent
    // mirrors the image.
    if (!dc || !lpBits || !lpbmi || !DestWidth || !DestHeight || !SrcWidth || !SrcHeight) return 0;
    DibSurface dib(lpbmi, lpBits, iUsage, dc.get());
    if (!dib.so) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // For a bottom-up DIB the source origin is counted from its bottom row.
    const LONG top = dib.bottomUp ? dib.height - ySrc - SrcHeight : ySrc;
    RECTL src{xSrc, top, xSrc + SrcWidth, top + SrcHeight};
    XlateObject xlo;
    // No BitmapObj is passed, so a one-bit DIB uses its own colour table instead of the DC's text
    // and background colours.
    BuildXlate(*dc, dib.so, xlo, nullptr);
    if (!Blit(*dc, DeviceRect(*dc, xDest, yDest, DestWidth, DestHeight), dib.so, &xlo, src, rop, true)) return 0;
    return SrcHeight < 0 ? -SrcHeight : SrcHeight;
  });
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || !lpvBits || !lpbmi || !cLines) return 0;
    DibSurface dib(lpbmi, lpvBits, ColorUse, dc.get(), static_cast<LONG>(cLines));
    if (!dib.so) return 0;
    const LONG fullHeight = lpbmi->bmiHeader.biHeight < 0 ? -lpbmi->bmiHeader.biHeight : lpbmi->bmiHeader.biHeight;
    // Takes the wanted top row minus the band's top row, because the surface holds only the band.
    // The full height cancels out: with ySrc 55, h 5, StartScan 50 and 10 lines the result is 60 -
    // 55 - 5 = 0, the band's first row.
    const LONG top = dib.bottomUp ? (fullHeight - ySrc - static_cast<LONG>(h)) - (fullHeight - static_cast<LONG>(StartScan) - static_cast<LONG>(cLines))
                                  : ySrc - static_cast<LONG>(StartScan);
    RECTL src{xSrc, top, xSrc + static_cast<LONG>(w), top + static_cast<LONG>(h)};
    XlateObject xlo;
    BuildXlate(*dc, dib.so, xlo, nullptr);
    const RECTL d = DeviceRect(*dc, xDest, yDest, static_cast<int>(w), static_cast<int>(h));
    const RECTL nd = Norm(d);
    // The source extent is set to the destination's device extent, so Blit sees equal sizes and
    // copies pixel for pixel under any mapping mode.
    RECTL srcScaled{src.left, src.top, src.left + (nd.right - nd.left), src.top + (nd.bottom - nd.top)};
    return Blit(*dc, nd, dib.so, &xlo, srcScaled, SRCCOPY, true) ? static_cast<int>(cLines) : 0;
  });
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdcDest);
    if (!dc) return FALSE;
    const RECTL dest = DeviceRect(*dc, xDest, yDest, wDest, hDest);
    // hdcSrc is not looked at when the ROP ignores the source, so it may be null for fills such as
    // PATCOPY.
    if (!RopUsesSource(rop)) return Blit(*dc, Norm(dest), nullptr, nullptr, RECTL{}, rop, false);
    DcRef sdc = Get(hdcSrc);
    if (!sdc || !sdc->memory) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    SURFOBJ* src = sdc->Surface();
    if (!src) return FALSE;
    const RECTL s = Norm(DeviceRect(*sdc, xSrc, ySrc, wSrc, hSrc));
    XlateObject xlo;
    // The bitmap selected in the source DC decides whether monochrome colouring applies.
    BuildXlate(*dc, src, xlo, LookupAs<BitmapObj>(sdc->bitmap, OBJ_BITMAP));
    // dest is passed unordered so that a negative width or height mirrors the image.
    return Blit(*dc, dest, src, &xlo, s, rop, false);
  });
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (!RopUsesSource(rop)) return Blit(*dc, Norm(DeviceRect(*dc, x, y, cx, cy)), nullptr, nullptr, RECTL{}, rop, false);
    // The logical extents are equal, but each DC maps them with its own transform. If the device
    // sizes then differ, the blit scales.
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
  });
}

BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                    HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdcDest);
    if (!dc) return FALSE;
    // The top byte of rop holds the background operation. It is dropped for the plain BitBlt used
    // when there is no mask.
    const DWORD foreRop = rop & 0x00FFFFFF;
    if (!hbmMask) return BitBlt(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, foreRop);
    auto* maskBm = LookupAs<BitmapObj>(hbmMask, OBJ_BITMAP);
    SURFOBJ* mask = maskBm ? LookupSurface(maskBm->surface) : nullptr;
    if (!mask || mask->iBitmapFormat != BMF_1BPP) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    SURFOBJ* so = dc->Surface();
    if (!so) return FALSE;
    // The background ROP goes in the high byte and the foreground ROP in the low one. A rop of
    // 0xAACC0020 gives 0xAACC: copy the source where the mask is 1, keep the destination where it
    // is 0.
    const ROP4 rop4 = (((rop >> 24) & 0xFF) << 8) | ((rop >> 16) & 0xFF);
    SURFOBJ* src = nullptr;
    XlateObject xlo;
    POINTL srcPt{0, 0};
    // RopUsesSource's test applied to both bytes at once. For 0xAACC it compares 0x2233 with
    // 0x2200, so a source is needed even though the background half ignores it.
    if (((rop4 >> 2) & 0x3333) != (rop4 & 0x3333)) {
      DcRef sdc = Get(hdcSrc);
      src = sdc ? sdc->Surface() : nullptr;
      if (!src) return FALSE;
      BuildXlate(*dc, src, xlo, LookupAs<BitmapObj>(sdc->bitmap, OBJ_BITMAP));
      const RECTL s = Norm(DeviceRect(*sdc, xSrc, ySrc, width, height));
      // Only the source's corner is used. The size comes from dest, so MaskBlt does not scale.
      srcPt = POINTL{s.left, s.top};
    }
    RECTL dest = Norm(DeviceRect(*dc, xDest, yDest, width, height));
    ClipObject clip;
    clip.Set(ClipOf(*dc), dest);
    if (clip.Invisible()) return TRUE;
    BrushObject brush;
    MIX unusedMix = 0;
    BRUSHOBJ* pbo = SetupFill(*dc, brush, unusedMix) ? &brush : nullptr;
    POINTL org{dc->st.brushOrg.x, dc->st.brushOrg.y};
    // The mask origin is in the mask bitmap's own pixels and is not mapped through a DC.
    POINTL maskPt{xMask, yMask};
    return DoBitBlt(so, src, mask, &clip, src ? &xlo : nullptr, &dest, &srcPt, &maskPt, pbo, &org, rop4);
  });
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    DcRef dc = Get(hdc);
    if (!dc || !dc->memory) return CLR_INVALID;
    SURFOBJ* so = dc->Surface();
    POINT p{x, y};
    // The bounds test below is in surface pixels, so the logical point has to be converted first.
    LPtoDP(hdc, &p, 1);
    if (!so || p.x < 0 || p.y < 0 || p.x >= so->sizlBitmap.cx || p.y >= so->sizlBitmap.cy) return CLR_INVALID;
    return PaletteToColor(SurfacePalette(so), ReadPixel(so, p.x, p.y));
  });
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    DcRef dc = Get(hdc);
    if (!dc) return CLR_INVALID;
    // Drawn as a PATCOPY fill of one logical unit with a temporary brush, so clipping and the
    // mapping mode apply as for any other blit.
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ old = dc->st.brush;
    dc->st.brush = brush;
    Blit(*dc, Norm(DeviceRect(*dc, x, y, 1, 1)), nullptr, nullptr, RECTL{}, PATCOPY, false);
    // The old brush is put back before the temporary one is deleted, so the DC never holds a
    // deleted handle.
    dc->st.brush = old;
    DeleteObject(brush);
    return ResolveColor(*dc, color);
  });
}
