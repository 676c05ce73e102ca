// Device contexts, GDI objects and the drawing calls, turned into DDI calls.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {
namespace {

std::recursive_mutex gdiMutex;
std::unordered_map<void*, std::unique_ptr<GdiObject>>& Objects() {
  static auto* table = new std::unordered_map<void*, std::unique_ptr<GdiObject>>;
  return *table;
}
std::unordered_map<void*, std::shared_ptr<Dc>>& Dcs() {
  static auto* table = new std::unordered_map<void*, std::shared_ptr<Dc>>;
  return *table;
}
std::atomic<uint64_t> brushUniq{1};

PrinterResolver& Resolver() {
  static auto* r = new PrinterResolver;
  return *r;
}

HGDIOBJ Stock(int i);

template <class T>
std::unique_ptr<T> Make(DWORD type) {
  auto o = std::make_unique<T>();
  o->type = type;
  return o;
}

bool IsPrinter(const Dc& dc) { return !dc.memory && dc.device; }

const GDIINFO& Caps(const Dc& dc) { return dc.device ? dc.device->gdiInfo : dc.refGdiInfo; }

RECTL SurfaceRect(const Dc& dc) {
  SURFOBJ* so = dc.Surface();
  if (!so) return RECTL{0, 0, 0, 0};
  return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
}

Region ClipOf(const Dc& dc) {
  Region all = Region::FromRect(SurfaceRect(dc));
  return dc.st.clip ? dc.st.clip->Intersect(all) : all;
}

POINTFIX ToFix(const Matrix& m, double x, double y) {
  double ox, oy;
  m.Apply(x, y, ox, oy);
  return POINTFIX{static_cast<FIX>(std::lround(ox * 16)), static_cast<FIX>(std::lround(oy * 16))};
}

// The device pixels a path can touch: its points rounded as the driver
// rounds them, grown by the stroke's half width.
RECTL PixelBounds(const PathObject& p, double grow) {
  const RECTFX b = p.Bounds();
  auto px = [](FIX v) { return ((v >> 3) + 1) >> 1; };
  const LONG g = static_cast<LONG>(std::ceil(grow));
  return RECTL{px(b.xLeft) - g, px(b.yTop) - g, px(b.xRight) + 1 + g, px(b.yBottom) + 1 + g};
}

MIX MixFor(const Dc& dc, bool usesBackground) {
  const MIX fore = static_cast<MIX>(dc.st.rop2);
  const MIX back = usesBackground && dc.st.bkMode != OPAQUE ? R2_NOP : fore;
  return fore | (back << 8);
}

// Style arrays of the cosmetic pen styles, in style steps.
const std::vector<LONG>& CosmeticStyle(DWORD style) {
  static const std::vector<LONG> none, dash{6, 2}, dot{1, 1}, dashDot{3, 1, 1, 1}, dashDotDot{3, 1, 1, 1, 1, 1};
  switch (style & PS_STYLE_MASK) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return none;
  }
}

// Everything one stroke needs: the line attributes, the pen's brush and the
// transform.
struct StrokeSetup {
  LINEATTRS la{};
  std::vector<FLOAT_LONG> styles;
  BrushObject brush;
  XformObject xform;
  MIX mix = 0;
  double deviceWidth = 1;
};

bool SetupStroke(Dc& dc, StrokeSetup& s) {
  auto* pen = LookupAs<PenObj>(dc.st.pen, OBJ_PEN);
  if (!pen) pen = LookupAs<PenObj>(dc.st.pen, OBJ_EXTPEN);
  if (!pen || (pen->style & PS_STYLE_MASK) == PS_NULL) return false;
  s.xform.m = DeviceMatrix(dc);
  const DWORD style = pen->style & PS_STYLE_MASK;
  if (pen->brush.kind == BrushDesc::Hatch) {
    s.brush.SetDesc(dc.Surface(), &pen->brush, ResolveColor(dc, dc.st.bkColor), &dc.brushCache);
    s.brush.fore = ResolveColor(dc, pen->color);
  } else {
    s.brush.SetSolid(dc.Surface(), ResolveColor(dc, pen->color));
  }
  if (pen->geometric) {
    s.la.fl = LA_GEOMETRIC;
    s.la.elWidth.e = static_cast<FLOATL>(pen->width);
    s.la.iEndCap = pen->endCap;
    s.la.iJoin = pen->join;
    const Matrix& m = s.xform.m;
    s.deviceWidth = pen->width * std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
  } else {
    s.la.fl = 0;
    s.la.elWidth.l = 1;
    s.la.iEndCap = ENDCAP_ROUND;
    s.la.iJoin = JOIN_ROUND;
  }
  s.la.eMiterLimit = dc.st.miterLimit;
  if (style == PS_ALTERNATE) s.la.fl |= LA_ALTERNATE;
  if (style == PS_USERSTYLE) {
    for (DWORD v : pen->userStyle) {
      FLOAT_LONG e{};
      if (pen->geometric) {
        e.e = static_cast<FLOATL>(v);
      } else {
        e.l = static_cast<LONG>(v);
      }
      s.styles.push_back(e);
    }
  } else {
    for (LONG v : CosmeticStyle(style)) {
      FLOAT_LONG e{};
      if (pen->geometric) {
        e.e = static_cast<FLOATL>(v * std::max(pen->width, 1.0));
      } else {
        e.l = v;
      }
      s.styles.push_back(e);
    }
  }
  if (!s.styles.empty()) {
    s.la.fl |= LA_STYLED;
    s.la.cstyle = static_cast<ULONG>(s.styles.size());
    s.la.pstyle = s.styles.data();
  }
  s.mix = MixFor(dc, !s.styles.empty());
  return true;
}

bool SetupFill(Dc& dc, BrushObject& bo, MIX& mix) {
  auto* brush = LookupAs<BrushObj>(dc.st.brush, OBJ_BRUSH);
  if (!brush || brush->desc.kind == BrushDesc::Null) return false;
  if (brush->desc.kind == BrushDesc::Solid) {
    bo.SetSolid(dc.Surface(), ResolveColor(dc, brush->desc.color));
    mix = MixFor(dc, false);
  } else {
    BrushDesc desc = brush->desc;
    bo.SetDesc(dc.Surface(), &brush->desc, ResolveColor(dc, dc.st.bkColor), &dc.brushCache);
    bo.fore = ResolveColor(dc, desc.color);
    mix = MixFor(dc, brush->desc.kind == BrushDesc::Hatch);
  }
  return true;
}

FLONG FillOptions(const Dc& dc) { return dc.st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

// Draws a finished device path with the DC's pen and/or brush.
BOOL DrawPath(Dc& dc, PathObject& path, bool fill, bool stroke) {
  path.Finish();
  SURFOBJ* so = dc.Surface();
  if (!so || path.Empty()) return TRUE;
  StrokeSetup ss;
  const bool doStroke = stroke && SetupStroke(dc, ss);
  BrushObject fillBrush;
  MIX fillMix = 0;
  const bool doFill = fill && SetupFill(dc, fillBrush, fillMix);
  if (!doStroke && !doFill) return TRUE;
  ClipObject clip;
  clip.Set(ClipOf(dc), PixelBounds(path, doStroke && ss.la.fl & LA_GEOMETRIC ? ss.deviceWidth / 2 : 0));
  if (clip.Invisible()) return TRUE;
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  if (doFill && doStroke) {
    return DoStrokeAndFillPath(so, &path, &clip, &ss.xform, &ss.brush, &ss.la, &fillBrush, &org, fillMix,
                               FillOptions(dc));
  }
  if (doFill) return DoFillPath(so, &path, &clip, &fillBrush, &org, fillMix, FillOptions(dc));
  return DoStrokePath(so, &path, &clip, &ss.xform, &ss.brush, &org, &ss.la, ss.mix);
}

// Adds the figure to the DC's open path, or draws it at once.
BOOL Emit(Dc& dc, PathObject&& figure, bool fill, bool stroke) {
  if (dc.inPath) {
    for (auto& f : figure.figures) dc.path.figures.push_back(std::move(f));
    return TRUE;
  }
  return DrawPath(dc, figure, fill, stroke);
}

DcRef Get(HDC hdc) {
  std::shared_ptr<Dc> found;
  {
    std::lock_guard lock(gdiMutex);
    auto it = Dcs().find(hdc);
    if (it != Dcs().end()) found = it->second;
  }
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return DcRef(std::move(found));
}

HDC Register(std::unique_ptr<Dc> dc) {
  std::lock_guard lock(gdiMutex);
  HDC h = reinterpret_cast<HDC>(dc.get());
  Dcs()[h] = std::move(dc);
  return h;
}

void InitState(Dc& dc) {
  dc.st.pen = Stock(BLACK_PEN);
  dc.st.brush = Stock(WHITE_BRUSH);
  dc.st.font = nullptr;
}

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
  const auto& h = bmi->bmiHeader;
  if (h.biBitCount <= 8) {
    const DWORD n = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount) : (1u << h.biBitCount);
    std::vector<ULONG> colors(n);
    for (DWORD i = 0; i < n; ++i) {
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
    if (h.biCompression == BI_BITFIELDS) {
      const auto* masks = reinterpret_cast<const DWORD*>(bmi->bmiColors);
      return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]);
    }
    return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  }
  return EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
}

// A surface over a DIB's bits (not copied), with its palette. Owns both.
struct DibSurface {
  HSURF hsurf = nullptr;
  SURFOBJ* so = nullptr;
  HPALETTE palette = nullptr;
  LONG height = 0;
  bool bottomUp = true;
  DibSurface(const BITMAPINFO* bmi, const void* bits, UINT usage, const Dc* dc, LONG rows = 0) {
    const auto& h = bmi->bmiHeader;
    const ULONG format = FormatOfBitCount(h.biBitCount);
    if (!format || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || !bits ||
        (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
      return;
    bottomUp = h.biHeight > 0;
    height = rows ? rows : (bottomUp ? h.biHeight : -h.biHeight);
    palette = DibPalette(bmi, usage, dc);
    HBITMAP hbm = EngCreateBitmap(SIZEL{h.biWidth, height}, 0, format, bottomUp ? 0 : BMF_TOPDOWN,
                                  const_cast<void*>(bits));
    hsurf = reinterpret_cast<HSURF>(hbm);
    so = hsurf ? EngLockSurface(hsurf) : nullptr;
    if (so) AsSurface(so)->palette = palette;
  }
  ~DibSurface() {
    if (hsurf) EngDeleteSurface(hsurf);
    if (palette) EngDeletePalette(palette);
  }
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;
};

ROP4 Rop3ToRop4(DWORD rop) {
  const ROP4 r3 = (rop >> 16) & 0xFF;
  return (r3 << 8) | r3;
}
bool RopUsesSource(DWORD rop) {
  const ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 2) & 0x33) != (r & 0x33);
}
bool RopUsesPattern(DWORD rop) {
  const ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 4) & 0x0F) != (r & 0x0F);
}

// The device rectangle of a logical rectangle; mirrored when the mapping
// flips it (right < left keeps the mirror for stretches).
RECTL DeviceRect(const Dc& dc, int x, int y, int w, int h) {
  const Matrix m = DeviceMatrix(dc);
  double x0, y0, x1, y1;
  m.Apply(x, y, x0, y0);
  m.Apply(static_cast<double>(x) + w, static_cast<double>(y) + h, x1, y1);
  return RECTL{static_cast<LONG>(std::lround(x0)), static_cast<LONG>(std::lround(y0)),
               static_cast<LONG>(std::lround(x1)), static_cast<LONG>(std::lround(y1))};
}

RECTL Norm(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// A blit from a source surface onto the DC, scaled when the sizes differ.
// Unscaled copies go to DrvBitBlt (or DrvCopyBits for a plain source copy
// of a DIB), scaled source copies to DrvStretchBlt; a scaled blit with
// another raster operation is first stretched into a bitmap of the source's
// format, which then goes to DrvBitBlt with the operation.
BOOL Blit(Dc& dc, RECTL dest, SURFOBJ* src, XlateObject* xlo, RECTL srcRect, DWORD rop, bool preferCopyBits) {
  SURFOBJ* so = dc.Surface();
  if (!so) return FALSE;
  const RECTL nd = Norm(dest);
  ClipObject clip;
  clip.Set(ClipOf(dc), nd);
  if (clip.Invisible()) return TRUE;
  BrushObject brush;
  MIX unusedMix = 0;
  BRUSHOBJ* pbo = nullptr;
  if (RopUsesPattern(rop) && SetupFill(dc, brush, unusedMix)) pbo = &brush;
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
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
  if (rop == SRCCOPY) return DoStretchBlt(so, src, nullptr, &clip, xlo, &dest, &srcRect, nullptr, dc.st.stretchMode);
  BitmapHolder tmp(SIZEL{nd.right - nd.left, nd.bottom - nd.top}, src->iBitmapFormat, AsSurface(src)->palette);
  if (!tmp.so) return FALSE;
  RECTL tmpDest{dest.left - nd.left, dest.top - nd.top, dest.right - nd.left, dest.bottom - nd.top};
  XlateObject identity;
  identity.flXlate = XO_TRIVIAL;
  if (!EngStretchBlt(tmp.so, src, nullptr, nullptr, &identity, nullptr, nullptr, &tmpDest, &srcRect, nullptr,
                     dc.st.stretchMode))
    return FALSE;
  RECTL t = nd;
  POINTL s{0, 0};
  return DoBitBlt(so, tmp.so, nullptr, &clip, xlo, &t, &s, nullptr, pbo, &org, rop4);
}

void BuildXlate(const Dc& dst, SURFOBJ* src, XlateObject& xlo, const BitmapObj* bm) {
  const Palette* srcPal = SurfacePalette(src);
  Palette mono;
  if (bm && bm->monoDdb) {
    // One-bit device bitmaps take the destination's text and background
    // colours.
    mono.mode = PAL_INDEXED;
    mono.colors = {ResolveColor(dst, dst.st.textColor), ResolveColor(dst, dst.st.bkColor)};
    xlo.Build(&mono, SurfacePalette(dst.Surface()), 2);
    xlo.src = nullptr;
    return;
  }
  xlo.Build(srcPal, SurfacePalette(dst.Surface()), srcPal && srcPal->mode == PAL_INDEXED ? srcPal->colors.size() : 0);
}

}  // namespace

BrushObj::~BrushObj() {
  if (desc.pattern) EngDeleteSurface(desc.pattern);
  if (patternPalette) EngDeletePalette(patternPalette);
}

BitmapObj::~BitmapObj() {
  if (surface) EngDeleteSurface(surface);
  if (palette) EngDeletePalette(palette);
}

Dc::~Dc() {
  brushCache.Clear();
  if (device) DisableDevice(device, brushCache);
  if (binding.closePrinter && binding.printer) binding.closePrinter(binding.printer);
}

SURFOBJ* Dc::Surface() const {
  if (memory) {
    auto* bm = LookupAs<BitmapObj>(bitmap, OBJ_BITMAP);
    return bm ? LookupSurface(bm->surface) : nullptr;
  }
  return device ? LookupSurface(device->hsurf) : nullptr;
}

GdiObject* LookupObject(HGDIOBJ h) {
  std::lock_guard lock(gdiMutex);
  auto it = Objects().find(h);
  return it == Objects().end() ? nullptr : it->second.get();
}

HGDIOBJ AddObject(std::unique_ptr<GdiObject> o) {
  std::lock_guard lock(gdiMutex);
  void* h = o.get();
  Objects()[h] = std::move(o);
  return h;
}

Dc* LookupDc(HDC hdc) {
  std::lock_guard lock(gdiMutex);
  auto it = Dcs().find(hdc);
  return it == Dcs().end() ? nullptr : it->second.get();
}

Matrix DeviceMatrix(const Dc& dc) {
  const DcState& s = dc.st;
  const GDIINFO& caps = Caps(dc);
  const double dpiX = caps.ulLogPixelsX ? caps.ulLogPixelsX : 96, dpiY = caps.ulLogPixelsY ? caps.ulLogPixelsY : 96;
  double sx = 1, sy = 1;
  switch (s.mapMode) {
    case MM_LOMETRIC: sx = dpiX / 254; sy = -dpiY / 254; break;
    case MM_HIMETRIC: sx = dpiX / 2540; sy = -dpiY / 2540; break;
    case MM_LOENGLISH: sx = dpiX / 100; sy = -dpiY / 100; break;
    case MM_HIENGLISH: sx = dpiX / 1000; sy = -dpiY / 1000; break;
    case MM_TWIPS: sx = dpiX / 1440; sy = -dpiY / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      sx = s.winExt.cx ? double(s.vpExt.cx) / s.winExt.cx : 1;
      sy = s.winExt.cy ? double(s.vpExt.cy) / s.winExt.cy : 1;
      if (s.mapMode == MM_ISOTROPIC) {
        const double k = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(k, sx);
        sy = std::copysign(k, sy);
      }
      break;
    default: break;
  }
  Matrix page;
  page.m11 = sx;
  page.m22 = sy;
  page.dx = s.vpOrg.x - s.winOrg.x * sx;
  page.dy = s.vpOrg.y - s.winOrg.y * sy;
  return s.world.Then(page);
}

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

namespace {

HGDIOBJ Stock(int i) {
  static HGDIOBJ objects[DEFAULT_PALETTE + 1] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    auto brush = [](BrushDesc::Kind kind, COLORREF c) {
      auto b = Make<BrushObj>(OBJ_BRUSH);
      b->desc.kind = kind;
      b->desc.color = c;
      b->desc.uniq = brushUniq++;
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
    font->lf.lfHeight = -16;
    font->lf.lfWeight = FW_NORMAL;
    objects[SYSTEM_FONT] = AddObject(std::move(font));
    auto pal = Make<PaletteObj>(OBJ_PAL);
    pal->stock = true;
    const BYTE basic[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                               {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (const auto& c : basic) pal->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
    objects[DEFAULT_PALETTE] = AddObject(std::move(pal));
  });
  if (i < 0 || i > DEFAULT_PALETTE) return nullptr;
  return objects[i];
}

}  // namespace

void SetPrinterResolver(PrinterResolver resolver) {
  std::lock_guard lock(gdiMutex);
  Resolver() = std::move(resolver);
}

HDC CreatePrinterDC(std::u16string_view driverPath, std::u16string_view printerName, const DEVMODEW* devmode,
                    HANDLE printer, std::u16string_view portName) {
  auto dc = std::make_unique<Dc>();
  dc->printerName = std::u16string(printerName);
  if (devmode) {
    if (devmode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const size_t size = static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
    dc->devmode.assign(reinterpret_cast<const BYTE*>(devmode), reinterpret_cast<const BYTE*>(devmode) + size);
    if (dc->devmode.size() < sizeof(DEVMODEW)) dc->devmode.resize(sizeof(DEVMODEW), 0);
  }
  SetLastError(ERROR_SUCCESS);
  dc->device = EnableDevice(driverPath, printerName, portName, dc->devmode, printer);
  if (!dc->device) return nullptr;
  InitState(*dc);
  return Register(std::move(dc));
}

}  // namespace platform::engine

using namespace platform::engine;

// ---- Device contexts ---------------------------------------------------------

HDC WINAPI CreateDCW(LPCWSTR, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW* pdm) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    if (!pwszDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    PrinterResolver resolver;
    {
      std::lock_guard lock(gdiMutex);
      resolver = Resolver();
    }
    std::optional<PrinterBinding> binding;
    if (resolver) binding = resolver(platform::base::View(pwszDevice));
    if (!binding) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
    const DEVMODEW* devmode = pdm;
    if (!devmode && binding->defaultDevmode.size() >= sizeof(DEVMODEW)) {
      const auto* d = reinterpret_cast<const DEVMODEW*>(binding->defaultDevmode.data());
      if (static_cast<size_t>(d->dmSize) + d->dmDriverExtra <= binding->defaultDevmode.size()) devmode = d;
    }
    HDC hdc = CreatePrinterDC(binding->driverPath, platform::base::View(pwszDevice), devmode, binding->printer,
                              binding->portName);
    if (!hdc) {
      if (binding->closePrinter && binding->printer) binding->closePrinter(binding->printer);
      return nullptr;
    }
    LookupDc(hdc)->binding = std::move(*binding);
    return hdc;
  });
}

HDC WINAPI CreateICW(LPCWSTR d, LPCWSTR dev, LPCWSTR port, const DEVMODEW* pdm) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    HDC h = CreateDCW(d, dev, port, pdm);
    if (Dc* dc = LookupDc(h)) dc->infoOnly = true;
    return h;
  });
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    auto dc = std::make_unique<Dc>();
    dc->memory = true;
    const Dc* ref = hdc ? LookupDc(hdc) : nullptr;
    if (hdc && !ref) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (ref) {
      dc->refGdiInfo = Caps(*ref);
    } else {
      dc->refGdiInfo.ulTechnology = DT_RASDISPLAY;
      dc->refGdiInfo.ulLogPixelsX = dc->refGdiInfo.ulLogPixelsY = 96;
    }
    dc->defaultBitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    dc->bitmap = dc->defaultBitmap;
    if (auto* bm = LookupAs<BitmapObj>(dc->bitmap, OBJ_BITMAP)) bm->selectedInto = dc.get();
    InitState(*dc);
    return Register(std::move(dc));
  });
}

BOOL WINAPI DeleteDC(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    std::shared_ptr<Dc> dc;
    {
      std::lock_guard lock(gdiMutex);
      auto it = Dcs().find(hdc);
      if (it == Dcs().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      dc = std::move(it->second);
      Dcs().erase(it);
    }
    // Calls in flight on other threads finish first.
    std::unique_lock<std::recursive_mutex> guard(dc->lock);
    if (dc->docStarted) {
      if (auto f = reinterpret_cast<PFN_DrvEndDoc>(dc->device->Get(INDEX_DrvEndDoc))) f(dc->Surface(), ED_ABORTDOC);
      SinkEndDoc(dc->device->printer, true);
    }
    if (dc->memory) {
      if (auto* bm = LookupAs<BitmapObj>(dc->bitmap, OBJ_BITMAP)) bm->selectedInto = nullptr;
      if (dc->defaultBitmap) DeleteObject(dc->defaultBitmap);
    }
    guard.unlock();
    return TRUE;
  });
}

// A new PDEV for the new devmode; DrvResetPDEV hands the old one's state on
// before the old surface and PDEV go. A document in progress continues on
// the new PDEV with DrvStartDoc. Not allowed while a page is open.
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    DcRef dc = Get(hdc);
    if (!dc) return nullptr;
    if (!IsPrinter(*dc) || dc->pageStarted) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::vector<BYTE> devmode = dc->devmode;
    if (lpdm) {
      const size_t size = static_cast<size_t>(lpdm->dmSize) + lpdm->dmDriverExtra;
      devmode.assign(reinterpret_cast<const BYTE*>(lpdm), reinterpret_cast<const BYTE*>(lpdm) + size);
      if (devmode.size() < sizeof(DEVMODEW)) devmode.resize(sizeof(DEVMODEW), 0);
    }
    Device* old = dc->device.get();
    auto module = old->driver;
    auto enablePdev = reinterpret_cast<PFN_DrvEnablePDEV>(module->Get(INDEX_DrvEnablePDEV));
    auto fresh = std::make_unique<Device>();
    fresh->driver = module;
    fresh->printer = old->printer;
    fresh->deviceName = old->deviceName;
    fresh->logAddress = old->logAddress;
    std::u16string logAddress = fresh->logAddress, deviceName = fresh->deviceName;
    HSURF patterns[HS_DIAGCROSS + 1] = {};
    fresh->dhpdev = enablePdev(reinterpret_cast<DEVMODEW*>(devmode.data()), logAddress.data(), HS_DIAGCROSS + 1,
                               patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(&fresh->gdiInfo), sizeof(DEVINFO),
                               &fresh->devInfo, ToHdev(fresh.get()), deviceName.data(), fresh->printer);
    if (!fresh->dhpdev) return nullptr;
    if (auto f = reinterpret_cast<PFN_DrvCompletePDEV>(module->Get(INDEX_DrvCompletePDEV)))
      f(fresh->dhpdev, ToHdev(fresh.get()));
    if (auto f = reinterpret_cast<PFN_DrvResetPDEV>(module->Get(INDEX_DrvResetPDEV))) f(old->dhpdev, fresh->dhpdev);
    DisableDevice(dc->device, dc->brushCache);
    auto enableSurface = reinterpret_cast<PFN_DrvEnableSurface>(module->Get(INDEX_DrvEnableSurface));
    fresh->hsurf = enableSurface ? enableSurface(fresh->dhpdev) : nullptr;
    if (Surface* s = LookupSurface(fresh->hsurf); s && !s->device) EngAssociateSurface(fresh->hsurf, ToHdev(fresh.get()), 0);
    dc->device = std::move(fresh);
    dc->devmode = std::move(devmode);
    if (!dc->device->hsurf) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (dc->docStarted) {
      if (auto f = reinterpret_cast<PFN_DrvStartDoc>(dc->device->Get(INDEX_DrvStartDoc)))
        f(dc->Surface(), dc->docName.data(), dc->jobId);
    }
    return hdc;
  });
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return 0;
    const GDIINFO& g = Caps(*dc);
    SURFOBJ* so = dc->Surface();
    const bool mem = dc->memory;
    switch (index) {
      case DRIVERVERSION: return static_cast<int>(g.ulVersion);
      case TECHNOLOGY: return static_cast<int>(mem ? DT_RASDISPLAY : g.ulTechnology);
      case HORZSIZE: return static_cast<int>(g.ulHorzSize);
      case VERTSIZE: return static_cast<int>(g.ulVertSize);
      case HORZRES: return mem && so ? so->sizlBitmap.cx : static_cast<int>(g.ulHorzRes);
      case VERTRES: return mem && so ? so->sizlBitmap.cy : static_cast<int>(g.ulVertRes);
      case BITSPIXEL: return mem && so ? BitsPerPixel(so->iBitmapFormat) : static_cast<int>(g.cBitsPixel);
      case PLANES: return mem ? 1 : static_cast<int>(g.cPlanes);
      case NUMBRUSHES: case NUMPENS: return -1;
      case NUMFONTS: return 0;
      case NUMCOLORS: return g.ulNumColors ? static_cast<int>(g.ulNumColors) : -1;
      case CURVECAPS: return CC_CIRCLES | CC_PIE | CC_CHORD | CC_ELLIPSES | CC_WIDE | CC_STYLED | CC_WIDESTYLED |
                             CC_INTERIORS | CC_ROUNDRECT;
      case LINECAPS: return LC_POLYLINE | LC_WIDE | LC_STYLED | LC_INTERIORS | 0x4E;
      case POLYGONALCAPS: return 0xFF;
      case TEXTCAPS: return static_cast<int>(g.flTextCaps);
      case CLIPCAPS: return CP_RECTANGLE;
      case RASTERCAPS:
        // Everything the engine can break down for the driver is offered.
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT | RC_STRETCHDIB |
               (g.flRaster & RC_BANDING);
      case ASPECTX: return static_cast<int>(g.ulAspectX);
      case ASPECTY: return static_cast<int>(g.ulAspectY);
      case ASPECTXY: return static_cast<int>(g.ulAspectXY);
      case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
      case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
      case SIZEPALETTE: return static_cast<int>(g.ulNumPalReg);
      case COLORRES: return 24;
      case PHYSICALWIDTH: return mem ? 0 : g.szlPhysSize.cx;
      case PHYSICALHEIGHT: return mem ? 0 : g.szlPhysSize.cy;
      case PHYSICALOFFSETX: return mem ? 0 : g.ptlPhysOffset.x;
      case PHYSICALOFFSETY: return mem ? 0 : g.ptlPhysOffset.y;
      default: return 0;
    }
  });
}

int WINAPI SaveDC(HDC hdc) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
  });
}

BOOL WINAPI RestoreDC(HDC hdc, int n) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    const int count = static_cast<int>(dc->saved.size());
    const int target = n < 0 ? count + n + 1 : n;
    if (target < 1 || target > count) return FALSE;
    dc->st = dc->saved[target - 1];
    dc->saved.resize(target - 1);
    return TRUE;
  });
}

// ---- Documents -----------------------------------------------------------------

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!IsPrinter(*dc) || dc->docStarted || dc->infoOnly) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    dc->docName = lpdi && lpdi->lpszDocName ? std::u16string(platform::base::View(lpdi->lpszDocName)) : u"";
    const std::u16string output = lpdi && lpdi->lpszOutput ? std::u16string(platform::base::View(lpdi->lpszOutput)) : u"";
    const DWORD job = SinkStartDoc(dc->device->printer, dc->docName, output);
    if (!job) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    dc->jobId = job;
    if (auto f = reinterpret_cast<PFN_DrvStartDoc>(dc->device->Get(INDEX_DrvStartDoc))) {
      if (!f(dc->Surface(), dc->docName.data(), job)) {
        SinkEndDoc(dc->device->printer, true);
        return SP_ERROR;
      }
    }
    dc->docStarted = true;
    return static_cast<int>(job);
  });
}

int WINAPI StartDocA(HDC hdc, const DOCINFOA* lpdi) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    std::u16string name, output;
    DOCINFOW w{sizeof(DOCINFOW), nullptr, nullptr, nullptr, 0};
    if (lpdi) {
      if (lpdi->lpszDocName) {
        name = platform::base::FromAnsi(lpdi->lpszDocName);
        w.lpszDocName = name.c_str();
      }
      if (lpdi->lpszOutput) {
        output = platform::base::FromAnsi(lpdi->lpszOutput);
        w.lpszOutput = output.c_str();
      }
      w.fwType = lpdi->fwType;
    }
    return StartDocW(hdc, lpdi ? &w : nullptr);
  });
}

int WINAPI StartPage(HDC hdc) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->docStarted) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    if (auto f = reinterpret_cast<PFN_DrvStartPage>(dc->device->Get(INDEX_DrvStartPage)))
      if (!f(dc->Surface())) return SP_ERROR;
    dc->pageStarted = true;
    return 1;
  });
}

int WINAPI EndPage(HDC hdc) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->docStarted || !dc->pageStarted) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    dc->pageStarted = false;
    if (auto f = reinterpret_cast<PFN_DrvSendPage>(dc->device->Get(INDEX_DrvSendPage)))
      if (!f(dc->Surface())) return SP_ERROR;
    return 1;
  });
}

static int FinishDoc(HDC hdc, bool abort) {
  DcRef dc = Get(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->docStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // An open page is sent first, so that nothing drawn is lost.
  if (!abort && dc->pageStarted) EndPage(hdc);
  dc->pageStarted = false;
  dc->docStarted = false;
  BOOL ok = TRUE;
  if (auto f = reinterpret_cast<PFN_DrvEndDoc>(dc->device->Get(INDEX_DrvEndDoc)))
    ok = f(dc->Surface(), abort ? ED_ABORTDOC : 0);
  SinkEndDoc(dc->device->printer, abort);
  return ok ? 1 : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) { return FinishDoc(hdc, false); }
int WINAPI AbortDoc(HDC hdc) { return FinishDoc(hdc, true); }

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  return ExportGuard(-1, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return -1;
    if (!IsPrinter(*dc)) return 0;
    if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    auto f = reinterpret_cast<PFN_DrvEscape>(dc->device->Get(INDEX_DrvEscape));
    if (!f) return 0;
    return static_cast<int>(f(dc->Surface(), static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                              const_cast<char*>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
  });
}

int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  return ExportGuard(-1, [&]() -> int {
    return ExtEscape(hdc, iEscape, cjIn, pvIn, 0, static_cast<LPSTR>(pvOut));
  });
}

// The configuration module of the printer answers; it is found with the
// printer resolver.
typedef DWORD (*PFN_DrvDeviceCapabilities)(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                           DEVMODEW* pDevMode);

int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode) {
  return ExportGuard(-1, [&]() -> int {
    if (!pDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    PrinterResolver resolver;
    {
      std::lock_guard lock(gdiMutex);
      resolver = Resolver();
    }
    std::optional<PrinterBinding> binding;
    if (resolver) binding = resolver(platform::base::View(pDevice));
    if (!binding || binding->configPath.empty()) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return -1;
    }
    int result = -1;
    ModuleRef lib = OpenModule(binding->configPath);
    if (lib) {
      if (auto f = reinterpret_cast<PFN_DrvDeviceCapabilities>(ModuleSymbol(lib, "DrvDeviceCapabilities"))) {
        std::u16string name(platform::base::View(pDevice));
        std::vector<BYTE> dm;
        if (pDevMode) {
          const BYTE* p = reinterpret_cast<const BYTE*>(pDevMode);
          dm.assign(p, p + pDevMode->dmSize + pDevMode->dmDriverExtra);
        }
        result = static_cast<int>(f(binding->printer, name.data(), fwCapability, pOutput,
                                    dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data())));
      } else {
        SetLastError(ERROR_PROC_NOT_FOUND);
      }
      CloseModule(lib);
    }
    if (binding->closePrinter && binding->printer) binding->closePrinter(binding->printer);
    return result;
  });
}

int WINAPI DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                               const DEVMODEW* pDevMode) {
  return ExportGuard(-1, [&]() -> int {
    if (!pDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    const std::u16string device = platform::base::FromAnsi(pDevice);
    const std::u16string port = pPort ? platform::base::FromAnsi(pPort) : u"";
    LPCWSTR portW = pPort ? port.c_str() : nullptr;
    // Capabilities answered as arrays of fixed-size names come back in the
    // ANSI code page; everything else is passed through as it is.
    static constexpr struct {
      WORD capability;
      int chars;
    } kNames[] = {{12, 24}, {14, 64}, {16, 64}, {25, 32}, {29, 64}, {34, 64}};
    int chars = 0;
    for (const auto& n : kNames)
      if (n.capability == fwCapability) chars = n.chars;
    if (!chars || !pOutput)
      return DeviceCapabilitiesW(device.c_str(), portW, fwCapability, reinterpret_cast<LPWSTR>(pOutput), pDevMode);
    const int count = DeviceCapabilitiesW(device.c_str(), portW, fwCapability, nullptr, pDevMode);
    if (count <= 0) return count;
    std::vector<WCHAR> wide(static_cast<size_t>(count) * chars + 1, 0);
    const int got = DeviceCapabilitiesW(device.c_str(), portW, fwCapability, wide.data(), pDevMode);
    for (int i = 0; i < got && i < count; ++i) {
      const std::string ansi = platform::base::ToAnsi(platform::base::FieldView(&wide[size_t(i) * chars], chars));
      char* field = pOutput + static_cast<size_t>(i) * chars;
      std::memset(field, 0, chars);
      std::memcpy(field, ansi.data(), std::min<size_t>(ansi.size(), chars - 1));
    }
    return got;
  });
}

// ---- Objects -------------------------------------------------------------------

HGDIOBJ WINAPI GetStockObject(int i) { return Stock(i); }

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
      case OBJ_FONT: old = dc->st.font ? dc->st.font : Stock(SYSTEM_FONT); dc->st.font = h; break;
      case OBJ_REGION: {
        dc->st.clip = static_cast<RgnObj*>(o)->region;
        return reinterpret_cast<HGDIOBJ>(static_cast<INT_PTR>(dc->st.clip->Empty() ? NULLREGION
                                                              : dc->st.clip->IsRect() ? SIMPLEREGION
                                                                                      : COMPLEXREGION));
      }
      case OBJ_BITMAP: {
        auto* bm = static_cast<BitmapObj*>(o);
        if (!dc->memory || (bm->selectedInto && bm->selectedInto != dc.get())) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        if (auto* prev = LookupAs<BitmapObj>(dc->bitmap, OBJ_BITMAP)) prev->selectedInto = nullptr;
        old = dc->bitmap;
        dc->bitmap = reinterpret_cast<HBITMAP>(h);
        bm->selectedInto = dc.get();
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
    std::unique_ptr<GdiObject> doomed;
    {
      std::lock_guard lock(gdiMutex);
      auto it = Objects().find(ho);
      if (it == Objects().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      if (it->second->stock) return TRUE;
      if (it->second->type == OBJ_BITMAP && static_cast<BitmapObj*>(it->second.get())->selectedInto) return FALSE;
      // An object still selected into a DC stays until it is deselected, as
      // on Windows; DCs keep no dangling handle to it.
      for (auto& [h, dc] : Dcs()) {
        if (dc->st.pen == ho || dc->st.brush == ho || dc->st.font == ho || dc->st.palette == ho) return FALSE;
      }
      doomed = std::move(it->second);
      Objects().erase(it);
    }
    return TRUE;
  });
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    if (LookupDc(reinterpret_cast<HDC>(h))) return LookupDc(reinterpret_cast<HDC>(h))->memory ? OBJ_MEMDC : OBJ_DC;
    GdiObject* o = LookupObject(h);
    return o ? o->type : 0;
  });
}

int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  return ExportGuard(0, [&]() -> int {
    GdiObject* o = LookupObject(h);
    if (!o) return 0;
    if (o->type == OBJ_BITMAP) {
      auto* bm = static_cast<BitmapObj*>(o);
      Surface* s = LookupSurface(bm->surface);
      if (!s) return 0;
      if (!pv) return sizeof(BITMAP);
      if (c < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP b{};
      b.bmWidth = s->sizlBitmap.cx;
      b.bmHeight = s->sizlBitmap.cy;
      b.bmWidthBytes = s->lDelta < 0 ? -s->lDelta : s->lDelta;
      b.bmPlanes = 1;
      b.bmBitsPixel = static_cast<WORD>(BitsPerPixel(s->iBitmapFormat));
      b.bmBits = bm->dibSection ? s->pvBits : nullptr;
      std::memcpy(pv, &b, sizeof b);
      return sizeof(BITMAP);
    }
    if (o->type == OBJ_FONT) {
      if (!pv) return sizeof(LOGFONTW);
      const int n = std::min<int>(c, sizeof(LOGFONTW));
      std::memcpy(pv, &static_cast<FontObj*>(o)->lf, n);
      return n;
    }
    if (o->type == OBJ_BRUSH) {
      if (!pv) return sizeof(LOGBRUSH);
      if (c < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      auto* b = static_cast<BrushObj*>(o);
      LOGBRUSH lb{};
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
    if ((iStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PenObj>(OBJ_PEN);
    p->style = static_cast<DWORD>(iStyle) & PS_STYLE_MASK;
    p->color = color;
    // Pens wider than one unit are geometric, with round ends and joins.
    if (cWidth > 1) {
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
    if (!plbrush || ((iPenStyle & PS_STYLE_MASK) == PS_USERSTYLE && (!pstyle || !cStyle || cStyle > 16)) ||
        ((iPenStyle & PS_TYPE_MASK) == PS_COSMETIC && cWidth != 1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PenObj>(OBJ_EXTPEN);
    p->style = iPenStyle & PS_STYLE_MASK;
    p->color = plbrush->lbStyle == BS_NULL ? 0 : plbrush->lbColor;
    if (plbrush->lbStyle == BS_NULL) p->style = PS_NULL;
    p->geometric = (iPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    p->width = cWidth;
    switch (iPenStyle & PS_ENDCAP_MASK) {
      case PS_ENDCAP_SQUARE: p->endCap = ENDCAP_SQUARE; break;
      case PS_ENDCAP_FLAT: p->endCap = ENDCAP_BUTT; break;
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
    p->brush.color = p->color;
    p->brush.uniq = brushUniq++;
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
    b->desc.color = color;
    b->desc.uniq = brushUniq++;
    return reinterpret_cast<HBRUSH>(AddObject(std::move(b)));
  });
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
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
    copyPal = EngCreatePalette(pal->mode, static_cast<ULONG>(pal->colors.size()),
                               const_cast<ULONG*>(pal->colors.data()), pal->red, pal->green, pal->blue);
  }
  b->patternPalette = copyPal;
  HBITMAP hbm = EngCreateBitmap(src->sizlBitmap, 0, src->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!hbm) return nullptr;
  b->desc.pattern = reinterpret_cast<HSURF>(hbm);
  SURFOBJ* dst = EngLockSurface(b->desc.pattern);
  AsSurface(dst)->palette = copyPal;
  for (LONG y = 0; y < src->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < src->sizlBitmap.cx; ++x) WritePixel(dst, x, y, ReadPixel(src, x, y));
  return reinterpret_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    auto* bm = LookupAs<BitmapObj>(hbm, OBJ_BITMAP);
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
    if (h.biBitCount <= 8) colors = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
    if (h.biCompression == BI_BITFIELDS) colors = 3;
    const size_t entrySize = iUsage == DIB_PAL_COLORS ? sizeof(WORD) : sizeof(RGBQUAD);
    const BYTE* bits = static_cast<const BYTE*>(lpPackedDIB) + h.biSize + colors * entrySize;
    DibSurface dib(bmi, bits, iUsage, nullptr);
    if (!dib.so) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return PatternBrushFrom(dib.so, SurfacePalette(dib.so));
  });
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
      case BS_SOLID: return CreateSolidBrush(lb->lbColor);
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
    std::memcpy(&lf, lplf, offsetof(LOGFONTA, lfFaceName));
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

// ---- Attributes ----------------------------------------------------------------

#define ORV_SETTER(Name, field, Type, valid)   \
  Type WINAPI Name(HDC hdc, Type value) {      \
    DcRef dc = Get(hdc);                         \
    if (!dc || !(valid)) return 0;             \
    Type old = static_cast<Type>(dc->st.field); \
    dc->st.field = value;                      \
    return old;                                \
  }
ORV_SETTER(SetROP2, rop2, int, value >= R2_BLACK && value <= R2_WHITE)
ORV_SETTER(SetBkMode, bkMode, int, value == TRANSPARENT || value == OPAQUE)
ORV_SETTER(SetPolyFillMode, fillMode, int, value == ALTERNATE || value == WINDING)
ORV_SETTER(SetStretchBltMode, stretchMode, int, value >= BLACKONWHITE && value <= HALFTONE)
ORV_SETTER(SetTextAlign, textAlign, UINT, true)
#undef ORV_SETTER

int WINAPI GetROP2(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.rop2 : 0; }
int WINAPI GetBkMode(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.bkMode : 0; }
int WINAPI GetPolyFillMode(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.fillMode : 0; }
int WINAPI GetStretchBltMode(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.stretchMode : 0; }

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    DcRef dc = Get(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.bkColor;
    dc->st.bkColor = color;
    return old;
  });
}
COLORREF WINAPI GetBkColor(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.bkColor : CLR_INVALID; }
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    DcRef dc = Get(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.textColor;
    dc->st.textColor = color;
    return old;
  });
}
COLORREF WINAPI GetTextColor(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.textColor : CLR_INVALID; }

BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, PFLOAT old) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || limit < 1) return FALSE;
    if (old) *old = dc->st.miterLimit;
    dc->st.miterLimit = limit;
    return TRUE;
  });
}

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->st.brushOrg;
    dc->st.brushOrg = POINT{x, y};
    return TRUE;
  });
}

// ---- Coordinates -----------------------------------------------------------------

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || (iMode != GM_COMPATIBLE && iMode != GM_ADVANCED)) return 0;
    const int old = dc->st.graphicsMode;
    if (iMode == GM_COMPATIBLE) dc->st.world = Matrix{};
    dc->st.graphicsMode = iMode;
    return old;
  });
}

int WINAPI SetMapMode(HDC hdc, int iMode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || iMode < MM_TEXT || iMode > MM_ANISOTROPIC) return 0;
    const int old = dc->st.mapMode;
    dc->st.mapMode = iMode;
    return old;
  });
}
int WINAPI GetMapMode(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.mapMode : 0; }

BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->st.winOrg;
    dc->st.winOrg = POINT{x, y};
    return TRUE;
  });
}
BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->st.vpOrg;
    dc->st.vpOrg = POINT{x, y};
    return TRUE;
  });
}
BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !x || !y) return FALSE;
    if (lpsz) *lpsz = dc->st.winExt;
    if (dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC) dc->st.winExt = SIZE{x, y};
    return TRUE;
  });
}
BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !x || !y) return FALSE;
    if (lpsz) *lpsz = dc->st.vpExt;
    if (dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC) dc->st.vpExt = SIZE{x, y};
    return TRUE;
  });
}

static Matrix FromXform(const XFORM& x) {
  Matrix m;
  m.m11 = x.eM11;
  m.m12 = x.eM12;
  m.m21 = x.eM21;
  m.m22 = x.eM22;
  m.dx = x.eDx;
  m.dy = x.eDy;
  return m;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lpxf || dc->st.graphicsMode != GM_ADVANCED) return FALSE;
    const Matrix m = FromXform(*lpxf);
    if (!m.Inverse()) return FALSE;
    dc->st.world = m;
    return TRUE;
  });
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || dc->st.graphicsMode != GM_ADVANCED) return FALSE;
    if (mode == MWT_IDENTITY) {
      dc->st.world = Matrix{};
      return TRUE;
    }
    if (!lpxf) return FALSE;
    const Matrix m = FromXform(*lpxf);
    dc->st.world = mode == MWT_LEFTMULTIPLY ? m.Then(dc->st.world) : dc->st.world.Then(m);
    return TRUE;
  });
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lpxf) return FALSE;
    const Matrix& m = dc->st.world;
    *lpxf = XFORM{FLOAT(m.m11), FLOAT(m.m12), FLOAT(m.m21), FLOAT(m.m22), FLOAT(m.dx), FLOAT(m.dy)};
    return TRUE;
  });
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || (!lppt && c)) return FALSE;
    const Matrix m = DeviceMatrix(*dc);
    for (int i = 0; i < c; ++i) {
      double x, y;
      m.Apply(lppt[i].x, lppt[i].y, x, y);
      lppt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
    }
    return TRUE;
  });
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || (!lppt && c)) return FALSE;
    auto inv = DeviceMatrix(*dc).Inverse();
    if (!inv) return FALSE;
    for (int i = 0; i < c; ++i) {
      double x, y;
      inv->Apply(lppt[i].x, lppt[i].y, x, y);
      lppt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
    }
    return TRUE;
  });
}

// ---- Lines and shapes --------------------------------------------------------------

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = POINT{LONG(std::lround(dc->st.curX)), LONG(std::lround(dc->st.curY))};
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->inPath) dc->path.MoveTo(ToFix(DeviceMatrix(*dc), x, y));
    return TRUE;
  });
}

static BOOL LinesFromCurrent(Dc& dc, const POINT* apt, size_t n, bool bezier) {
  const Matrix m = DeviceMatrix(dc);
  std::vector<POINTFIX> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = ToFix(m, apt[i].x, apt[i].y);
  dc.st.curX = apt[n - 1].x;
  dc.st.curY = apt[n - 1].y;
  if (dc.inPath) {
    if (dc.path.figures.empty() || dc.path.figures.back().closed) dc.path.MoveTo(ToFix(m, dc.st.curX, dc.st.curY));
    bezier ? dc.path.BezierTo(pts.data(), n) : dc.path.LineTo(pts.data(), n);
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    const Matrix m = DeviceMatrix(*dc);
    const POINTFIX from = ToFix(m, dc->st.curX, dc->st.curY);
    const POINTFIX to = ToFix(m, x, y);
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->inPath) {
      if (dc->path.figures.empty() || dc->path.figures.back().closed) dc->path.MoveTo(from);
      dc->path.LineTo(&to, 1);
      return TRUE;
    }
    PathObject p;
    p.MoveTo(from);
    p.LineTo(&to, 1);
    return DrawPath(*dc, p, false, true);
  });
}

static PathObject OpenFigure(const Dc& dc, const POINT* apt, size_t n, bool bezier, bool close) {
  const Matrix m = DeviceMatrix(dc);
  PathObject p;
  p.MoveTo(ToFix(m, apt[0].x, apt[0].y));
  std::vector<POINTFIX> pts(n - 1);
  for (size_t i = 1; i < n; ++i) pts[i - 1] = ToFix(m, apt[i].x, apt[i].y);
  bezier ? p.BezierTo(pts.data(), pts.size()) : p.LineTo(pts.data(), pts.size());
  if (close) p.CloseFigure();
  return p;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    return Emit(*dc, OpenFigure(*dc, apt, cpt, false, false), false, true);
  });
}

BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 1) return FALSE;
    const double fx = dc->st.curX, fy = dc->st.curY;
    if (LinesFromCurrent(*dc, apt, cpt, false)) return TRUE;
    std::vector<POINT> all{POINT{LONG(fx), LONG(fy)}};
    all.insert(all.end(), apt, apt + cpt);
    return Emit(*dc, OpenFigure(*dc, all.data(), all.size(), false, false), false, true);
  });
}

BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 4 || (cpt - 1) % 3) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return Emit(*dc, OpenFigure(*dc, apt, cpt, true, false), false, true);
  });
}

BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 3 || cpt % 3) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const double fx = dc->st.curX, fy = dc->st.curY;
    if (LinesFromCurrent(*dc, apt, cpt, true)) return TRUE;
    std::vector<POINT> all{POINT{LONG(fx), LONG(fy)}};
    all.insert(all.end(), apt, apt + cpt);
    return Emit(*dc, OpenFigure(*dc, all.data(), all.size(), true, false), false, true);
  });
}

BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || !asz) return FALSE;
    PathObject all;
    size_t at = 0;
    for (DWORD i = 0; i < csz; ++i) {
      if (asz[i] < 2) return FALSE;
      PathObject f = OpenFigure(*dc, apt + at, asz[i], false, false);
      for (auto& fig : f.figures) all.figures.push_back(std::move(fig));
      at += asz[i];
    }
    return Emit(*dc, std::move(all), false, true);
  });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    return Emit(*dc, OpenFigure(*dc, apt, cpt, false, true), true, true);
  });
}

BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || !asz || csz < 1) return FALSE;
    PathObject all;
    size_t at = 0;
    for (int i = 0; i < csz; ++i) {
      if (asz[i] < 2) return FALSE;
      PathObject f = OpenFigure(*dc, apt + at, asz[i], false, true);
      for (auto& fig : f.figures) all.figures.push_back(std::move(fig));
      at += asz[i];
    }
    return Emit(*dc, std::move(all), true, true);
  });
}

// In the compatible graphics mode a rectangle excludes its right and bottom
// edges: the device outline runs through right - 1 and bottom - 1.
static void BoxCorners(const Dc& dc, int left, int top, int right, int bottom, POINTFIX out[4]) {
  const Matrix m = DeviceMatrix(dc);
  if (dc.st.graphicsMode == GM_COMPATIBLE && m.AxisAligned()) {
    double x0, y0, x1, y1;
    m.Apply(left, top, x0, y0);
    m.Apply(right, bottom, x1, y1);
    double l = std::min(x0, x1), r = std::max(x0, x1) - 1, t = std::min(y0, y1), b = std::max(y0, y1) - 1;
    if (r < l) r = l;
    if (b < t) b = t;
    auto fx = [](double v) { return static_cast<FIX>(std::lround(v * 16)); };
    out[0] = POINTFIX{fx(l), fx(t)};
    out[1] = POINTFIX{fx(r), fx(t)};
    out[2] = POINTFIX{fx(r), fx(b)};
    out[3] = POINTFIX{fx(l), fx(b)};
    return;
  }
  out[0] = ToFix(m, left, top);
  out[1] = ToFix(m, right, top);
  out[2] = ToFix(m, right, bottom);
  out[3] = ToFix(m, left, bottom);
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    POINTFIX c[4];
    BoxCorners(*dc, left, top, right, bottom, c);
    PathObject p;
    p.MoveTo(c[0]);
    p.LineTo(c + 1, 3);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

// An ellipse is four Bézier quarters, as the engine builds it.
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    POINTFIX c[4];
    BoxCorners(*dc, left, top, right, bottom, c);
    const double l = c[0].x, t = c[0].y, r = c[2].x, b = c[2].y;
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    constexpr double k = 0.5522847498;
    auto P = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}; };
    PathObject p;
    p.MoveTo(P(r, cy));
    const POINTFIX pts[12] = {P(r, cy + k * ry), P(cx + k * rx, b), P(cx, b),  P(cx - k * rx, b),
                              P(l, cy + k * ry), P(l, cy),          P(l, cy - k * ry), P(cx - k * rx, t),
                              P(cx, t),          P(cx + k * rx, t), P(r, cy - k * ry), P(r, cy)};
    p.BezierTo(pts, 12);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

// Arcs are Bézier pieces of at most a quarter turn, built in logical space
// and transformed, so that rotated and scaled arcs stay exact.
static void AddArc(const Dc& dc, PathObject& p, double l, double t, double r, double b, double a0, double sweep,
                   bool moveFirst) {
  const Matrix m = DeviceMatrix(dc);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  auto E = [&](double a, double& x, double& y) {
    x = cx + rx * std::cos(a);
    y = cy - ry * std::sin(a);
  };
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double x0, y0;
  E(a0, x0, y0);
  if (moveFirst) {
    p.MoveTo(ToFix(m, x0, y0));
  } else {
    const POINTFIX start = ToFix(m, x0, y0);
    p.LineTo(&start, 1);
  }
  for (int i = 0; i < pieces; ++i) {
    const double s0 = a0 + i * step, s1 = s0 + step;
    double x1, y1;
    E(s1, x1, y1);
    const POINTFIX c[3] = {ToFix(m, x0 - k * rx * std::sin(s0), y0 - k * ry * std::cos(s0)),
                           ToFix(m, x1 + k * rx * std::sin(s1), y1 + k * ry * std::cos(s1)), ToFix(m, x1, y1)};
    p.BezierTo(c, 3);
    x0 = x1;
    y0 = y1;
  }
}

static void ArcAngles(const Dc& dc, int l, int t, int r, int b, int x3, int y3, int x4, int y4, double& a0,
                      double& sweep) {
  const double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
  const double rx = std::max(std::fabs(r - l) / 2.0, 1e-9), ry = std::max(std::fabs(b - t) / 2.0, 1e-9);
  a0 = std::atan2(-(y3 - cy) / ry, (x3 - cx) / rx);
  const double a1 = std::atan2(-(y4 - cy) / ry, (x4 - cx) / rx);
  sweep = a1 - a0;
  if (dc.st.arcDirection == AD_CLOCKWISE) {
    while (sweep >= 0) sweep -= 2 * M_PI;
  } else {
    while (sweep <= 0) sweep += 2 * M_PI;
  }
}

static BOOL ArcShape(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4, int kind) {
  DcRef dc = Get(hdc);
  if (!dc) return FALSE;
  double a0, sweep;
  ArcAngles(*dc, l, t, r, b, x3, y3, x4, y4, a0, sweep);
  PathObject p;
  if (kind == 1) {  // pie: from the centre
    p.MoveTo(ToFix(DeviceMatrix(*dc), (l + r) / 2.0, (t + b) / 2.0));
    AddArc(*dc, p, l, t, r, b, a0, sweep, false);
  } else {
    AddArc(*dc, p, l, t, r, b, a0, sweep, true);
  }
  if (kind != 0) p.CloseFigure();
  return Emit(*dc, std::move(p), kind != 0, true);
}

BOOL WINAPI Arc(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, 0);
  });
}
BOOL WINAPI Pie(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, 1);
  });
}
BOOL WINAPI Chord(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, 2);
  });
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    const double l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom),
                 b = std::max(top, bottom);
    const double w = std::min(std::fabs(double(width)), r - l), h = std::min(std::fabs(double(height)), b - t);
    if (w <= 0 || h <= 0) return Rectangle(hdc, left, top, right, bottom);
    PathObject p;
    // Clockwise on the page from the top edge; the four corners are quarter
    // arcs of the w × h ellipse.
    AddArc(*dc, p, r - w, t, r, t + h, M_PI / 2, -M_PI / 2, true);
    AddArc(*dc, p, r - w, b - h, r, b, 0, -M_PI / 2, false);
    AddArc(*dc, p, l, b - h, l + w, b, -M_PI / 2, -M_PI / 2, false);
    AddArc(*dc, p, l, t, l + w, t + h, M_PI, -M_PI / 2, false);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

int WINAPI SetArcDirection(HDC hdc, int dir) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || (dir != AD_COUNTERCLOCKWISE && dir != AD_CLOCKWISE)) return 0;
    const int old = dc->st.arcDirection;
    dc->st.arcDirection = dir;
    return old;
  });
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lppt) return FALSE;
    *lppt = POINT{LONG(std::lround(dc->st.curX)), LONG(std::lround(dc->st.curY))};
    return TRUE;
  });
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (RopUsesSource(rop)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return Blit(*dc, DeviceRect(*dc, x, y, w, h), nullptr, nullptr, RECTL{}, rop, false);
  });
}

BOOL WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lprc) return FALSE;
    HGDIOBJ old = dc->st.brush;
    if (hbr) dc->st.brush = hbr;
    const BOOL ok = Blit(*dc, Norm(DeviceRect(*dc, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top)),
                         nullptr, nullptr, RECTL{}, PATCOPY, false);
    dc->st.brush = old;
    return ok;
  });
}

// ---- Paths -------------------------------------------------------------------------

BOOL WINAPI BeginPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    dc->path = PathObject();
    dc->inPath = true;
    dc->pathReady = false;
    dc->path.MoveTo(ToFix(DeviceMatrix(*dc), dc->st.curX, dc->st.curY));
    return TRUE;
  });
}

BOOL WINAPI EndPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->inPath) return FALSE;
    dc->inPath = false;
    dc->pathReady = true;
    dc->path.Finish();
    return TRUE;
  });
}

BOOL WINAPI AbortPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    dc->inPath = dc->pathReady = false;
    dc->path = PathObject();
    return TRUE;
  });
}

BOOL WINAPI CloseFigure(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->inPath) return FALSE;
    dc->path.CloseFigure();
    return TRUE;
  });
}

static BOOL UsePath(HDC hdc, bool fill, bool stroke) {
  DcRef dc = Get(hdc);
  if (!dc || !dc->pathReady) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  PathObject p = std::move(dc->path);
  dc->path = PathObject();
  dc->pathReady = false;
  // Filling closes every open figure.
  if (fill)
    for (auto& f : p.figures)
      if (!f.runs.empty()) f.closed = true;
  return DrawPath(*dc, p, fill, stroke);
}

BOOL WINAPI StrokePath(HDC hdc) { return UsePath(hdc, false, true); }
BOOL WINAPI FillPath(HDC hdc) { return UsePath(hdc, true, false); }
BOOL WINAPI StrokeAndFillPath(HDC hdc) { return UsePath(hdc, true, true); }

BOOL WINAPI FlattenPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->pathReady) return FALSE;
    dc->path = dc->path.Flattened();
    return TRUE;
  });
}

static int Complexity(const Region& r) { return r.Empty() ? NULLREGION : r.IsRect() ? SIMPLEREGION : COMPLEXREGION; }

static int CombineClip(Dc& dc, const Region& r, int mode) {
  const Region current = ClipOf(dc);
  switch (mode) {
    case RGN_AND: dc.st.clip = current.Intersect(r); break;
    case RGN_OR: dc.st.clip = Region::Combine(current, r, RegionOp::Or); break;
    case RGN_XOR: dc.st.clip = Region::Combine(current, r, RegionOp::Xor); break;
    case RGN_DIFF: dc.st.clip = Region::Combine(current, r, RegionOp::Diff); break;
    case RGN_COPY: dc.st.clip = r; break;
    default: return ERROR;
  }
  return Complexity(*dc.st.clip);
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->pathReady) return FALSE;
    PathObject p = std::move(dc->path);
    dc->path = PathObject();
    dc->pathReady = false;
    return CombineClip(*dc, RasterizePath(p, dc->st.fillMode == WINDING), mode) != ERROR;
  });
}

// ---- Regions -------------------------------------------------------------------------

static HRGN NewRegion(Region r) {
  auto o = Make<RgnObj>(OBJ_REGION);
  o->region = std::move(r);
  return reinterpret_cast<HRGN>(AddObject(std::move(o)));
}

static RECTL Ordered(int x1, int y1, int x2, int y2) {
  return RECTL{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) { return NewRegion(Region::FromRect(Ordered(x1, y1, x2, y2))); }
HRGN WINAPI CreateRectRgnIndirect(const RECT* r) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    if (!r) return nullptr;
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
  });
}

HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    if (!pptl || cPoint < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    PathObject p;
    p.MoveTo(POINTFIX{pptl[0].x * 16, pptl[0].y * 16});
    std::vector<POINTFIX> pts;
    for (int i = 1; i < cPoint; ++i) pts.push_back(POINTFIX{pptl[i].x * 16, pptl[i].y * 16});
    p.LineTo(pts.data(), pts.size());
    p.CloseFigure();
    p.Finish();
    return NewRegion(RasterizePath(p, iMode == WINDING));
  });
}

HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    if (!lpData || nCount < sizeof(RGNDATAHEADER) || lpData->rdh.iType != RDH_RECTANGLES ||
        lpData->rdh.nCount > (nCount - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::vector<RECTL> rects(lpData->rdh.nCount);
    std::memcpy(rects.data(), lpData->Buffer, rects.size() * sizeof(RECT));
    if (lpx) {
      for (RECTL& r : rects) {
        const Matrix m = FromXform(*lpx);
        double x0, y0, x1, y1;
        m.Apply(r.left, r.top, x0, y0);
        m.Apply(r.right, r.bottom, x1, y1);
        r = Ordered(int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)));
      }
    }
    return NewRegion(Region::FromRects(rects));
  });
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  return ExportGuard(0, [&]() -> int {
    auto* dst = LookupAs<RgnObj>(hrgnDst, OBJ_REGION);
    auto* a = LookupAs<RgnObj>(hrgnSrc1, OBJ_REGION);
    auto* b = LookupAs<RgnObj>(hrgnSrc2, OBJ_REGION);
    if (!dst || !a || (iMode != RGN_COPY && !b)) return ERROR;
    RegionOp op;
    switch (iMode) {
      case RGN_AND: op = RegionOp::And; break;
      case RGN_OR: op = RegionOp::Or; break;
      case RGN_XOR: op = RegionOp::Xor; break;
      case RGN_DIFF: op = RegionOp::Diff; break;
      case RGN_COPY: op = RegionOp::Copy; break;
      default: return ERROR;
    }
    dst->region = Region::Combine(a->region, b ? b->region : Region(), op);
    return Complexity(dst->region);
  });
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  return ExportGuard(0, [&]() -> int {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    r->region.Offset(x, y);
    return Complexity(r->region);
  });
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return FALSE;
    r->region = Region::FromRect(Ordered(left, top, right, bottom));
    return TRUE;
  });
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  return ExportGuard(0, [&]() -> int {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r || !lprc) return ERROR;
    const RECTL b = r->region.Bounds();
    *lprc = RECT{b.left, b.top, b.right, b.bottom};
    return Complexity(r->region);
  });
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    return r && r->region.Contains(x, y);
  });
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* ra = LookupAs<RgnObj>(a, OBJ_REGION);
    auto* rb = LookupAs<RgnObj>(b, OBJ_REGION);
    return ra && rb && ra->region == rb->region;
  });
}

DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return 0;
    const std::vector<RECTL> rects = r->region.Rects(CD_RIGHTDOWN);
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!lpRgnData) return needed;
    if (nCount < needed) return 0;
    lpRgnData->rdh.dwSize = sizeof(RGNDATAHEADER);
    lpRgnData->rdh.iType = RDH_RECTANGLES;
    lpRgnData->rdh.nCount = static_cast<DWORD>(rects.size());
    lpRgnData->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    const RECTL b = r->region.Bounds();
    lpRgnData->rdh.rcBound = RECT{b.left, b.top, b.right, b.bottom};
    std::memcpy(lpRgnData->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return needed;
  });
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    if (!hrgn) {
      if (mode != RGN_COPY) return ERROR;
      dc->st.clip.reset();
      return SIMPLEREGION;
    }
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    return CombineClip(*dc, r->region, mode);
  });
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    return CombineClip(*dc, Region::FromRect(Norm(DeviceRect(*dc, left, top, right - left, bottom - top))), RGN_AND);
  });
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    return CombineClip(*dc, Region::FromRect(Norm(DeviceRect(*dc, left, top, right - left, bottom - top))), RGN_DIFF);
  });
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || !lprect) return ERROR;
    const Region r = ClipOf(*dc);
    const RECTL b = r.Bounds();
    *lprect = RECT{b.left, b.top, b.right, b.bottom};
    return Complexity(r);
  });
}

// ---- Bitmaps -------------------------------------------------------------------------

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
    const int bits = static_cast<int>(nPlanes * nBitCount);
    const ULONG format = FormatOfBitCount(bits);
    if (!format || nWidth <= 0 || nHeight <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HPALETTE pal = nullptr;
    if (format == BMF_1BPP) {
      ULONG bw[2] = {0, 0xFFFFFF};
      pal = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
    } else if (format == BMF_24BPP || format == BMF_32BPP) {
      pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    }
    HBITMAP h = NewBitmap(SIZEL{nWidth, nHeight}, format, pal, true, nullptr, format == BMF_1BPP, false);
    if (h && lpBits) {
      // Device bitmap rows are word aligned.
      SURFOBJ* so = LookupSurface(LookupAs<BitmapObj>(h, OBJ_BITMAP)->surface);
      const LONG srcStride = ((nWidth * bits + 15) / 16) * 2;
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
    if (dc->memory && so && so->iBitmapFormat == BMF_1BPP) return CreateBitmap(cx, cy, 1, 1, nullptr);
    // A printer's surface formats have no palette of their own; the bitmap
    // keeps the colours of the DC's surface.
    const ULONG format = so ? so->iBitmapFormat : BMF_24BPP;
    const Palette* p = so ? SurfacePalette(so) : nullptr;
    HPALETTE pal = nullptr;
    if (p && p->mode == PAL_INDEXED) {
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
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi) return nullptr;
    const auto& h = pbmi->bmiHeader;
    const ULONG format = FormatOfBitCount(h.biBitCount);
    if (!format || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HBITMAP hbm = NewBitmap(SIZEL{h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight}, format,
                            DibPalette(pbmi, usage, hdc ? LookupDc(hdc) : nullptr), h.biHeight < 0, nullptr, false, true);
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
    if (start >= static_cast<UINT>(height)) return 0;
    cLines = std::min<UINT>(cLines, static_cast<UINT>(height) - start);
    DibSurface dib(lpbmi, lpBits, ColorUse, hdc ? LookupDc(hdc) : nullptr, static_cast<LONG>(cLines));
    if (!dib.so) return 0;
    const bool bottomUp = lpbmi->bmiHeader.biHeight > 0;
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
    const LONG top = dib.bottomUp ? (fullHeight - ySrc - static_cast<LONG>(h)) - (fullHeight - static_cast<LONG>(StartScan) - static_cast<LONG>(cLines))
                                  : ySrc - static_cast<LONG>(StartScan);
    RECTL src{xSrc, top, xSrc + static_cast<LONG>(w), top + static_cast<LONG>(h)};
    XlateObject xlo;
    BuildXlate(*dc, dib.so, xlo, nullptr);
    const RECTL d = DeviceRect(*dc, xDest, yDest, static_cast<int>(w), static_cast<int>(h));
    const RECTL nd = Norm(d);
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
    BuildXlate(*dc, src, xlo, LookupAs<BitmapObj>(sdc->bitmap, OBJ_BITMAP));
    return Blit(*dc, dest, src, &xlo, s, rop, false);
  });
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (!RopUsesSource(rop)) return Blit(*dc, Norm(DeviceRect(*dc, x, y, cx, cy)), nullptr, nullptr, RECTL{}, rop, false);
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
  });
}

BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                    HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdcDest);
    if (!dc) return FALSE;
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
    const ROP4 rop4 = (((rop >> 24) & 0xFF) << 8) | ((rop >> 16) & 0xFF);
    SURFOBJ* src = nullptr;
    XlateObject xlo;
    POINTL srcPt{0, 0};
    if (((rop4 >> 2) & 0x3333) != (rop4 & 0x3333)) {
      DcRef sdc = Get(hdcSrc);
      src = sdc ? sdc->Surface() : nullptr;
      if (!src) return FALSE;
      BuildXlate(*dc, src, xlo, LookupAs<BitmapObj>(sdc->bitmap, OBJ_BITMAP));
      const RECTL s = Norm(DeviceRect(*sdc, xSrc, ySrc, width, height));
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
    LPtoDP(hdc, &p, 1);
    if (!so || p.x < 0 || p.y < 0 || p.x >= so->sizlBitmap.cx || p.y >= so->sizlBitmap.cy) return CLR_INVALID;
    return PaletteToColor(SurfacePalette(so), ReadPixel(so, p.x, p.y));
  });
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    DcRef dc = Get(hdc);
    if (!dc) return CLR_INVALID;
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ old = dc->st.brush;
    dc->st.brush = brush;
    Blit(*dc, Norm(DeviceRect(*dc, x, y, 1, 1)), nullptr, nullptr, RECTL{}, PATCOPY, false);
    dc->st.brush = old;
    DeleteObject(brush);
    return ResolveColor(*dc, color);
  });
}

// ---- Palettes --------------------------------------------------------------------------

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  return ExportGuard<HPALETTE>(nullptr, [&]() -> HPALETTE {
    if (!plpal || plpal->palNumEntries == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto p = Make<PaletteObj>(OBJ_PAL);
    p->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    return reinterpret_cast<HPALETTE>(AddObject(std::move(p)));
  });
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  return ExportGuard<HPALETTE>(nullptr, [&]() -> HPALETTE {
    DcRef dc = Get(hdc);
    if (!dc || !LookupAs<PaletteObj>(hPal, OBJ_PAL)) return nullptr;
    HPALETTE old = dc->st.palette ? dc->st.palette : reinterpret_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
    dc->st.palette = hPal;
    return old;
  });
}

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
    if (!out) return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    for (; n < cEntries && iStart + n < p->entries.size(); ++n) out[n] = p->entries[iStart + n];
    return n;
  });
}

UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* in) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    auto* p = LookupAs<PaletteObj>(hpal, OBJ_PAL);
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
    Palette pal;
    pal.mode = PAL_INDEXED;
    for (const auto& e : p->entries) pal.colors.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
    return ColorToPalette(&pal, color);
  });
}

// ---- Text --------------------------------------------------------------------------------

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
