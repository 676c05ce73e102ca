// GDI objects and device contexts behind the handles of gdi.h.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
