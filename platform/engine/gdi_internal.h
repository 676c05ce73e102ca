// GDI objects and device contexts behind the handles of wingdi.h, and what
// the gdi_*.cpp files that implement the GDI calls share.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/engine/engine_internal.h"
#include "platform/include/wingdi.h"

namespace platform::engine {

struct GdiObject {
  DWORD type = 0;
  bool stock = false;
  virtual ~GdiObject() = default;
};

struct PenObj : GdiObject {
  DWORD style = PS_SOLID;  // PS_* style bits
  double width = 0;        // logical units; 0/1 cosmetic
  COLORREF color = 0;
  bool geometric = false;
  ULONG endCap = ENDCAP_ROUND;
  ULONG join = JOIN_ROUND;
  std::vector<DWORD> userStyle;
  BrushDesc brush;  // the pen's brush: solid in color, or a hatch (ExtCreatePen)
};

struct BrushObj : GdiObject {
  BrushDesc desc;
  HPALETTE patternPalette = nullptr;  // owned; the colours of the pattern
  ~BrushObj() override;
};

struct FontObj : GdiObject {
  LOGFONTW lf{};
};

struct RgnObj : GdiObject {
  Region region;
};

struct BitmapObj : GdiObject {
  HSURF surface = nullptr;
  HPALETTE palette = nullptr;  // owned; the colours of indexed bitmaps
  bool monoDdb = false;        // a device-dependent one-bit bitmap: 0 = text colour, 1 = background
  bool dibSection = false;
  struct Dc* selectedInto = nullptr;
  ~BitmapObj() override;
};

struct PaletteObj : GdiObject {
  std::vector<PALETTEENTRY> entries;
};

GdiObject* LookupObject(HGDIOBJ h);
template <class T>
T* LookupAs(HGDIOBJ h, DWORD type) {
  GdiObject* o = LookupObject(h);
  return o && o->type == type ? static_cast<T*>(o) : nullptr;
}
HGDIOBJ AddObject(std::unique_ptr<GdiObject> o);

struct DcState {
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
  HPALETTE palette = nullptr;
  COLORREF bkColor = RGB(255, 255, 255), textColor = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  int graphicsMode = GM_COMPATIBLE, mapMode = MM_TEXT;
  POINT winOrg{0, 0}, vpOrg{0, 0};
  SIZE winExt{1, 1}, vpExt{1, 1};
  Matrix world;
  std::optional<Region> clip;  // device pixels; none = the whole surface
  POINT brushOrg{0, 0};
  UINT textAlign = TA_TOP | TA_LEFT;
  FLOAT miterLimit = 10;
  int arcDirection = AD_COUNTERCLOCKWISE;
  double curX = 0, curY = 0;  // logical
};

struct Dc {
  // Calls on one DC are serialised, as the engine promises its drivers;
  // recursive because calls are built from other calls.
  std::recursive_mutex lock;
  bool memory = false;
  bool infoOnly = false;
  std::unique_ptr<Device> device;  // printer DCs
  GDIINFO refGdiInfo{};            // memory DCs: the caps of the DC they were made from
  HBITMAP bitmap = nullptr;        // memory DCs: the selected bitmap
  HBITMAP defaultBitmap = nullptr;
  DcState st;
  std::vector<DcState> saved;
  bool inPath = false, pathReady = false;
  PathObject path;  // device 28.4
  bool docStarted = false, pageStarted = false;
  DWORD jobId = 0;
  std::u16string docName;
  BrushCache brushCache;
  std::u16string printerName;
  std::vector<BYTE> devmode;
  PrinterBinding binding;
  // What ClipOf gave last, and for which clip and surface: drawing calls
  // reuse it while neither changes.
  struct ClipCache {
    bool valid = false;
    std::optional<Region> clip;
    RECTL surface{};
    Region visible;
  };
  mutable ClipCache clipCache;
  // The clip object of DrawPath, kept so that its sets keep their storage.
  ClipObject drawClip;
  bool drawClipInUse = false;
  ~Dc();
  SURFOBJ* Surface() const;
};

// The DC without taking its lock (for reading it inside another call).
Dc* LookupDc(HDC hdc);

// A DC held for one call: keeps it alive and locked.
class DcRef {
 public:
  DcRef() = default;
  explicit DcRef(std::shared_ptr<Dc> d) : dc(std::move(d)) {
    if (dc) guard = std::unique_lock<std::recursive_mutex>(dc->lock);
  }
  Dc* operator->() const { return dc.get(); }
  Dc& operator*() const { return *dc; }
  explicit operator bool() const { return dc != nullptr; }
  Dc* get() const { return dc.get(); }

 private:
  std::shared_ptr<Dc> dc;
  std::unique_lock<std::recursive_mutex> guard;
};
// The world-to-device transform of the DC.
Matrix DeviceMatrix(const Dc& dc);
COLORREF ResolveColor(const Dc& dc, COLORREF c);

// What the gdi_*.cpp files share. The GDI calls are split by the kind of
// object they act on; these are the pieces more than one kind needs.

// Device contexts and the handle tables (gdi_dc.cpp). The tables are read
// and changed under gdiMutex.
extern std::recursive_mutex gdiMutex;
std::unordered_map<void*, std::unique_ptr<GdiObject>>& Objects();
std::unordered_map<void*, std::shared_ptr<Dc>>& Dcs();
PrinterResolver& Resolver();
// The DC held for the call; ERROR_INVALID_HANDLE when there is none.
DcRef Get(HDC hdc);
bool IsPrinter(const Dc& dc);
// The device caps: the driver's, or those a memory DC was made from.
const GDIINFO& Caps(const Dc& dc);
// The whole of the DC's surface, in device pixels.
RECTL SurfaceRect(const Dc& dc);
// A Set...OrgEx call: one origin of the DC's state set, the old one given
// in *old when asked.
BOOL SetStatePoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old);

// Objects (gdi_objects.cpp).
template <class T>
std::unique_ptr<T> Make(DWORD type) {
  auto o = std::make_unique<T>();
  o->type = type;
  return o;
}
HGDIOBJ Stock(int i);

// Mapping (gdi_mapping.cpp).
// A logical point through the matrix, in device 28.4 fixed point.
POINTFIX ToFix(const Matrix& m, double x, double y);
// The device rectangle of a logical rectangle; mirrored when the mapping
// flips it (right < left keeps the mirror for stretches).
RECTL DeviceRect(const Dc& dc, int x, int y, int w, int h);
Matrix FromXform(const XFORM& x);

// Clipping (gdi_clip.cpp): the DC's clip region within its surface.
const Region& ClipOf(const Dc& dc);

// Drawing paths (gdi_paths.cpp).
// The DC's brush as a DDI brush and its mix; false for a null brush.
bool SetupFill(Dc& dc, BrushObject& bo, MIX& mix);
// Draws a finished device path with the DC's pen and/or brush.
BOOL DrawPath(Dc& dc, PathObject& path, bool fill, bool stroke);
// Adds the figure to the DC's open path, or draws it at once.
BOOL Emit(Dc& dc, PathObject&& figure, bool fill, bool stroke);

// Lines (gdi_lines.cpp): a device figure of logical points from the DC's
// transform, as lines or Béziers, closed or open.
PathObject OpenFigure(const Dc& dc, const POINT* apt, size_t n, bool bezier, bool close);
// The figures of PolyPolyline and PolyPolygon, one per count of points;
// nullopt when a figure has fewer than two.
template <class Count>
std::optional<PathObject> OpenFigures(const Dc& dc, const POINT* apt, const Count* counts, size_t n, bool close) {
  PathObject all;
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    if (counts[i] < 2) return std::nullopt;
    PathObject f = OpenFigure(dc, apt + at, counts[i], false, close);
    for (auto& fig : f.figures) all.figures.push_back(std::move(fig));
    at += counts[i];
  }
  return all;
}

// Bitmaps and blits (gdi_bitmaps.cpp).
// A surface over a DIB's bits (not copied), with its palette. Owns both.
struct DibSurface {
  HSURF hsurf = nullptr;
  SURFOBJ* so = nullptr;
  HPALETTE palette = nullptr;
  LONG height = 0;
  bool bottomUp = true;
  DibSurface(const BITMAPINFO* bmi, const void* bits, UINT usage, const Dc* dc, LONG rows = 0);
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;
};
bool RopUsesSource(DWORD rop);
RECTL Norm(const RECTL& r);
// A blit from a source surface onto the DC, scaled when the sizes differ.
// Unscaled copies go to DrvBitBlt (or DrvCopyBits for a plain source copy
// of a DIB), scaled source copies to DrvStretchBlt; a scaled blit with
// another raster operation is first stretched into a bitmap of the source's
// format, which then goes to DrvBitBlt with the operation.
BOOL Blit(Dc& dc, RECTL dest, SURFOBJ* src, XlateObject* xlo, RECTL srcRect, DWORD rop, bool preferCopyBits);

// Text (text.cpp).
BOOL DrawText(Dc& dc, double x, double y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
              const INT* dx);
BOOL TextExtent(Dc& dc, const WCHAR* text, int count, SIZE* size);
BOOL TextMetrics(Dc& dc, TEXTMETRICW* tm);
void ReleaseFonts();

// Drivers (driver.cpp).
std::unique_ptr<Device> EnableDevice(std::u16string_view driverPath, std::u16string_view printerName,
                                     std::u16string_view logAddress, std::vector<BYTE>& devmode, HANDLE printer);
void DisableDevice(std::unique_ptr<Device>& device, BrushCache& cache);

DWORD SinkStartDoc(HANDLE printer, std::u16string_view docName, std::u16string_view output);
void SinkEndDoc(HANDLE printer, bool aborted);

}  // namespace platform::engine
