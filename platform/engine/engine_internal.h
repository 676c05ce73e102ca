// The engine objects behind the driver-visible DDI heads, and the routines
// the GDI side and the Eng* services share. Not for drivers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/winddi.h"
#include "platform/engine/region.h"

namespace platform::engine {

// ---- Palettes and colour ---------------------------------------------------

struct Palette {
  ULONG mode = PAL_RGB;
  std::vector<ULONG> colors;  // PAL_INDEXED: 0x00BBGGRR entries
  FLONG red = 0, green = 0, blue = 0;
};
Palette* LookupPalette(HPALETTE hpal);
// A palette that lives as long as the process: PAL_RGB and PAL_BGR.
HPALETTE StockPalette(ULONG mode);

COLORREF PaletteToColor(const Palette* pal, ULONG value);
ULONG ColorToPalette(const Palette* pal, COLORREF color);

// ---- Surfaces --------------------------------------------------------------

struct Device;

struct Surface : SURFOBJ {
  std::vector<BYTE> storage;
  FLONG hooks = 0;
  Device* device = nullptr;
  HPALETTE palette = nullptr;  // colours of the bits; NULL: the device's or RGB
};
Surface* LookupSurface(HSURF hsurf);
inline Surface* AsSurface(SURFOBJ* pso) { return static_cast<Surface*>(pso); }
int BitsPerPixel(ULONG format);
LONG NaturalStride(ULONG format, LONG width);
// Raw pixel values of a bitmap surface (no colour translation).
ULONG ReadPixel(const SURFOBJ* pso, LONG x, LONG y);
void WritePixel(SURFOBJ* pso, LONG x, LONG y, ULONG value);
// The palette of a surface's pixel values.
const Palette* SurfacePalette(const SURFOBJ* pso);
// RAII owner of an engine bitmap.
struct BitmapHolder {
  HSURF hsurf = nullptr;
  SURFOBJ* so = nullptr;
  BitmapHolder() = default;
  BitmapHolder(SIZEL size, ULONG format, HPALETTE palette);
  ~BitmapHolder();
  BitmapHolder(const BitmapHolder&) = delete;
  BitmapHolder& operator=(const BitmapHolder&) = delete;
};

// ---- Colour translation ----------------------------------------------------

struct XlateObject : XLATEOBJ {
  std::vector<ULONG> table;
  const Palette* src = nullptr;
  const Palette* dst = nullptr;
  XlateObject() : XLATEOBJ{} {}
  // Source values of palette src to destination values of palette dst; an
  // indexed source of n entries becomes a table.
  void Build(const Palette* source, const Palette* dest, size_t entries);
  ULONG Translate(ULONG value) const;
};

// ---- Paths -----------------------------------------------------------------

struct PathObject : PATHOBJ {
  struct Run {
    bool bezier;
    uint32_t count;  // points after the previous run's last point
  };
  struct Figure {
    std::vector<POINTFIX> pts;  // the start point, then every run's points
    std::vector<Run> runs;
    bool closed = false;
  };
  std::vector<Figure> figures;

  PathObject() : PATHOBJ{} {}
  void MoveTo(POINTFIX p);
  void LineTo(const POINTFIX* p, size_t n);
  void BezierTo(const POINTFIX* p, size_t n);  // n a multiple of 3
  void Append(const POINTFIX* p, size_t n, bool bezier);  // LineTo's and BezierTo's points
  void CloseFigure();
  void Finish();  // updates fl and cCurves
  bool HasBeziers() const { return (fl & PO_BEZIERS) != 0; }
  bool Empty() const;
  RECTFX Bounds() const;
  // The same path with every Bézier replaced by line segments.
  PathObject Flattened() const;
  void Offset(FIX dx, FIX dy);

  // PATHOBJ_bEnum state.
  size_t enumFigure = 0, enumRun = 0, enumPoint = 0;
  // PATHOBJ_bEnumClipLines state.
  struct ClipLine {
    POINTFIX a, b;
    size_t first, count;  // its runs in clipRuns
  };
  std::vector<ClipLine> clipLines;
  std::vector<RUN> clipRuns;
  size_t clipLine = 0, clipRun = 0;
};
inline PathObject* AsPath(PATHOBJ* ppo) { return static_cast<PathObject*>(ppo); }

// Pixels inside a path under a fill rule: a pixel belongs to the fill when
// its centre is inside (the top-left rule of the engine's rasterizer).
Region RasterizePath(const PathObject& path, bool winding);
// Appends the runs of the line a-b inside region as PATHOBJ_bEnumClipLines
// gives them: the steps k along the major axis whose pixel (major A + 16k,
// minor by the slope, rounded) lies in the region; touching runs are one.
void AppendClipRuns(const Region& region, POINTFIX a, POINTFIX b, std::vector<RUN>& runs);
// The outline of a stroke of the given width (device pixels) as polygons to
// fill with the winding rule.
PathObject WidenPath(const PathObject& path, double width, ULONG endCap, ULONG join);

// ---- Clipping ----------------------------------------------------------------

struct ClipObject : CLIPOBJ {
  Region region;  // what may be drawn within the bounds (DC_RECT and DC_COMPLEX)
  Region full;    // the whole clip region, for enumerations with bAll
  std::vector<RECTL> enumRects;
  size_t enumPos = 0;
  ClipObject() : CLIPOBJ{} {}
  // Clip to the region for drawing within bounds. Sets the complexity:
  // DC_TRIVIAL when the region covers bounds, DC_RECT when what is left is
  // one rectangle, DC_COMPLEX otherwise.
  void Set(const Region& clip, const RECTL& bounds);
  void SetRect(const RECTL& r);
  // Exactly the region: DC_RECT for one rectangle, DC_COMPLEX otherwise
  // (for calls that have no bounds of their own, such as DrvPaint).
  void SetExact(const Region& r);
  void SetTrivial(const RECTL& bounds);
  // Nothing of the drawing would be visible.
  bool Invisible() const { return iDComplexity != DC_TRIVIAL && region.Empty(); }
};
inline ClipObject* AsClip(CLIPOBJ* pco) { return static_cast<ClipObject*>(pco); }
// The pixels a CLIPOBJ lets through, within bounds (for DC_TRIVIAL: bounds).
Region ClipRegionOf(CLIPOBJ* pco, const RECTL& bounds);

// ---- Transforms ------------------------------------------------------------

struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = x * m11 + y * m21 + dx;
    oy = x * m12 + y * m22 + dy;
  }
  Matrix Then(const Matrix& b) const;  // this, then b
  std::optional<Matrix> Inverse() const;
  bool AxisAligned() const { return m12 == 0 && m21 == 0; }
};

struct XformObject : XFORMOBJ {
  Matrix m;
  XformObject() : XFORMOBJ{} {}
  ULONG Kind() const;
};

// ---- Brushes ---------------------------------------------------------------

// What a GDI brush describes, independent of any device.
struct BrushDesc {
  enum Kind { Solid, Hatch, Pattern, Null } kind = Solid;
  COLORREF color = 0;
  int hatch = 0;
  HSURF pattern = nullptr;  // engine bitmap of a pattern brush (owned by the GDI brush)
  uint64_t uniq = 0;
};

// Realized brushes of one device context: key = brush, foreground, background.
struct BrushCache {
  struct Entry {
    PVOID realization;
  };
  std::map<std::tuple<uint64_t, COLORREF, COLORREF>, Entry> entries;
  ~BrushCache();
  void Clear();
};

struct BrushObject : BRUSHOBJ {
  const BrushDesc* desc = nullptr;
  SURFOBJ* target = nullptr;
  COLORREF fore = 0;  // hatch line colour / solid colour
  COLORREF back = 0xFFFFFF;
  BrushCache* cache = nullptr;
  bool realizeTried = false;
  PVOID allocated = nullptr;  // from BRUSHOBJ_pvAllocRbrush during realization
  BrushObject() : BRUSHOBJ{} {}
  ~BrushObject();
  BrushObject(const BrushObject&) = delete;
  BrushObject& operator=(const BrushObject&) = delete;
  // A solid-colour brush for the target (iSolidColor in its palette).
  void SetSolid(SURFOBJ* so, COLORREF color);
  void SetDesc(SURFOBJ* so, const BrushDesc* s, COLORREF background, BrushCache* c);
  // The raw value of the brush at device pixel (x, y), for the software
  // renderer.
  ULONG ValueAt(LONG x, LONG y, const POINTL* origin) const;
};
inline BrushObject* AsBrush(BRUSHOBJ* pbo) { return static_cast<BrushObject*>(pbo); }
// The 8 × 8 one-bit bitmap of a hatch style: 1 bits are the hatch lines.
const BYTE* HatchBits(int style);

// ---- Fonts -----------------------------------------------------------------

struct FontObject;
struct GlyphOutline {
  PathObject path;  // at the origin, in 28.4 device units
  double advanceX = 0, advanceY = 0;  // device pixels
};

// ---- Devices and drivers ---------------------------------------------------

// A loaded module: a Windows path goes through the module loader (resolved
// in the virtual root), a host path (beginning with "/") straight to dlopen.
struct ModuleRef {
  void* so = nullptr;
  HMODULE module = nullptr;
  explicit operator bool() const { return so || module; }
};
ModuleRef OpenModule(std::u16string_view path);
PFN ModuleSymbol(const ModuleRef& m, const char* name);
void CloseModule(ModuleRef& m);

struct DriverModule {
  ModuleRef library;
  std::u16string path;
  std::map<ULONG, PFN> functions;
  ~DriverModule();
  PFN Get(ULONG index) const {
    auto it = functions.find(index);
    return it == functions.end() ? nullptr : it->second;
  }
};
// Loads a driver and runs DrvEnableDriver; shared by every device of it.
std::shared_ptr<DriverModule> LoadDriver(std::u16string_view path);

struct Device {
  std::shared_ptr<DriverModule> driver;
  DHPDEV dhpdev = nullptr;
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  HSURF hsurf = nullptr;
  HANDLE printer = nullptr;
  std::u16string deviceName;
  std::u16string logAddress;
  PFN Get(ULONG index) const { return driver ? driver->Get(index) : nullptr; }
};
inline Device* AsDevice(HDEV hdev) { return reinterpret_cast<Device*>(hdev); }
inline HDEV ToHdev(Device* d) { return reinterpret_cast<HDEV>(d); }
// The driver function behind a hooked call on a device surface, or NULL.
PFN HookedFunction(SURFOBJ* pso, FLONG hook, ULONG index);

// ---- Drawing dispatch (hooks and the fallbacks) ------------------------------

BOOL DoStrokePath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                  LINEATTRS* pla, MIX mix);
BOOL DoFillPath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix,
                FLONG flOptions);
BOOL DoStrokeAndFillPath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                         LINEATTRS* pla, BRUSHOBJ* pboFill, POINTL* org, MIX mixFill, FLONG flOptions);
BOOL DoPaint(SURFOBJ* pso, ClipObject* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix);
BOOL DoBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, ClipObject* pco, XLATEOBJ* pxlo,
              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DoCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, ClipObject* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                POINTL* pptlSrc);
BOOL DoStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, ClipObject* pco, XLATEOBJ* pxlo,
                  RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL DoTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, ClipObject* pco, RECTL* prclExtra, RECTL* prclOpaque,
               BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* org, MIX mix);

// ROP4 of a MIX: each binary raster operation as the pattern ROP3 it
// equals (R2_COPYPEN is PATCOPY 0xF0), background in the high byte.
ROP4 MixToRop4(MIX mix);
// One ternary raster operation on 24-bit values.
ULONG ApplyRop3(ULONG rop3, ULONG p, ULONG s, ULONG d);

// Ties the glyph source (text.cpp) into EngTextOut.
const GlyphOutline* GlyphOf(FONTOBJ* pfo, HGLYPH hg);

}  // namespace platform::engine
