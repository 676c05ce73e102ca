// Device contexts: the handle tables of DCs and GDI objects, creating,
// resetting and deleting DCs (printer DCs bind a driver through EnableDevice,
// memory DCs draw into a selected bitmap), the device caps, SaveDC/RestoreDC
// and the DC's drawing attributes (mix mode, background, colours, fill and
// stretch modes, text alignment, miter limit, brush origin).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

namespace {

// Keeps device contexts and GDI objects in two process-wide tables keyed by the address of the
// object they hold, and implements the DC calls on top of them. A call turns its HDC into a DcRef
// through Get, which keeps the DC alive and locked until the call returns, then reads or changes
// the DC's state. Printer DCs own a Device made by EnableDevice, while memory DCs own a default
// bitmap and a copy of another DC's caps. The tables are guarded by gdiMutex and each DC by its
// own lock; Get and DeleteDC release gdiMutex before they wait for a DC lock.
HDC Register(std::unique_ptr<Dc> dc) {
  std::lock_guard lock(gdiMutex);
  HDC h = reinterpret_cast<HDC>(dc.get());
  Dcs()[h] = std::move(dc);
  return h;
}

// The remaining attributes keep the defaults of DcState. The stock handles are only borrowed, so
// nothing here has to release them.
void InitState(Dc& dc) {
  dc.st.pen = Stock(BLACK_PEN);
  dc.st.brush = Stock(WHITE_BRUSH);
  dc.st.font = nullptr;
}

}  // namespace

std::recursive_mutex gdiMutex;

// Allocated on first use and never freed, so the table works during static initialisation of other
// files and still exists while static objects are destroyed at exit. Callers hold gdiMutex while
// they use the reference.
std::unordered_map<void*, std::unique_ptr<GdiObject>>& Objects() {
  static auto* table = new std::unordered_map<void*, std::unique_ptr<GdiObject>>;
  return *table;
}

std::unordered_map<void*, std::shared_ptr<Dc>>& Dcs() {
  static auto* table = new std::unordered_map<void*, std::shared_ptr<Dc>>;
  return *table;
}

PrinterResolver& Resolver() {
  static auto* r = new PrinterResolver;
  return *r;
}

bool IsPrinter(const Dc& dc) { return !dc.memory && dc.device; }

// The result refers into the DC or its device, so it must not be kept across a reset, which
// replaces the device.
const GDIINFO& Caps(const Dc& dc) { return dc.device ? dc.device->gdiInfo : dc.refGdiInfo; }

// A DC without a surface gives an empty rectangle, so callers need no null check of their own.
RECTL SurfaceRect(const Dc& dc) {
  SURFOBJ* so = dc.Surface();
  if (!so) return RECTL{0, 0, 0, 0};
  return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
}

// The shared pointer is copied under gdiMutex, but the DC's lock is taken only after that mutex is
// released. Code holding a DC lock takes gdiMutex for object lookups, so waiting for a DC while
// holding gdiMutex could deadlock the two threads.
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

// Order matters: the brush cache is emptied while the device still exists, and the printer handle
// is closed last because the device was enabled with it. A DC whose creation failed has no binding
// yet, so its printer handle stays with the caller.
Dc::~Dc() {
  brushCache.Clear();
  if (device) DisableDevice(device, brushCache);
  if (binding.closePrinter && binding.printer) binding.closePrinter(binding.printer);
}

// A memory DC looks its bitmap handle up afresh on each call, so a bitmap that has left the object
// table gives null rather than a stale surface.
SURFOBJ* Dc::Surface() const {
  if (memory) {
    auto* bm = LookupAs<BitmapObj>(bitmap, OBJ_BITMAP);
    return bm ? LookupSurface(bm->surface) : nullptr;
  }
  return device ? LookupSurface(device->hsurf) : nullptr;
}

// The table keeps ownership. The pointer survives rehashing, since the map stores pointers, but is
// valid only until the object is removed; the mutex is no longer held for it on return.
GdiObject* LookupObject(HGDIOBJ h) {
  std::lock_guard lock(gdiMutex);
  auto it = Objects().find(h);
  return it == Objects().end() ? nullptr : it->second.get();
}

// The address is taken before the move, because it is both the key and the handle returned.
HGDIOBJ AddObject(std::unique_ptr<GdiObject> o) {
  std::lock_guard lock(gdiMutex);
  void* h = o.get();
  Objects()[h] = std::move(o);
  return h;
}

// Unlike Get, this sets no last error and neither locks the DC nor keeps it alive.
Dc* LookupDc(HDC hdc) {
  std::lock_guard lock(gdiMutex);
  auto it = Dcs().find(hdc);
  return it == Dcs().end() ? nullptr : it->second.get();
}

void SetPrinterResolver(PrinterResolver resolver) {
  std::lock_guard lock(gdiMutex);
  Resolver() = std::move(resolver);
}

// Takes no ownership of the printer handle: on failure the caller still has to close it, and on
// success the caller puts it into the DC's binding.
HDC CreatePrinterDC(std::u16string_view driverPath, std::u16string_view printerName, const DEVMODEW* devmode,
                    HANDLE printer, std::u16string_view portName) {
  auto dc = std::make_unique<Dc>();
  dc->printerName = std::u16string(printerName);
  if (devmode) {
    // dmSize has to reach past dmFields, which begins at byte 72 of the standard layout, so
    // anything below 76 is refused.
    if (devmode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The driver's private data follows directly after the public part, so both are copied as one
    // block.
    const size_t size = static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
    dc->devmode.assign(reinterpret_cast<const BYTE*>(devmode), reinterpret_cast<const BYTE*>(devmode) + size);
    // A shorter block is padded with zeros at its end, so the buffer can be read as a whole
    // DEVMODEW.
    if (dc->devmode.size() < sizeof(DEVMODEW)) dc->devmode.resize(sizeof(DEVMODEW), 0);
  }
  // Clears what earlier calls left behind, so an error seen after a failure comes from enabling
  // the device.
  SetLastError(ERROR_SUCCESS);
  dc->device = EnableDevice(driverPath, printerName, portName, dc->devmode, printer);
  if (!dc->device) return nullptr;
  InitState(*dc);
  return Register(std::move(dc));
}

// The member pointer picks the origin, so one function serves several calls. The old point is read
// and the new one stored under the same DC lock, and *old stays untouched when the handle is
// invalid.
BOOL SetStatePoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old) {
  DcRef dc = Get(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.*field;
  dc->st.*field = POINT{x, y};
  return TRUE;
}

}  // namespace platform::engine

using namespace platform::engine;

HDC WINAPI CreateDCW(LPCWSTR, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW* pdm) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    if (!pwszDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The resolver is copied under the mutex and called outside it, so a slow resolver does not
    // hold up other threads' handle lookups.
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
    // The default devmode is used only if its buffer really holds the length it declares, because
    // CreatePrinterDC copies that many bytes. With dmSize 220 and dmDriverExtra 100, a buffer of
    // 300 bytes is passed over and the device is enabled with an empty devmode.
    if (!devmode && binding->defaultDevmode.size() >= sizeof(DEVMODEW)) {
      const auto* d = reinterpret_cast<const DEVMODEW*>(binding->defaultDevmode.data());
      if (static_cast<size_t>(d->dmSize) + d->dmDriverExtra <= binding->defaultDevmode.size()) devmode = d;
    }
    HDC hdc = CreatePrinterDC(binding->driverPath, platform::base::View(pwszDevice), devmode, binding->printer,
                              binding->portName);
    if (!hdc) {
      // No DC took over the binding, so its printer handle has to be closed here.
      if (binding->closePrinter && binding->printer) binding->closePrinter(binding->printer);
      return nullptr;
    }
    // From here the DC owns the printer handle and its destructor closes it. Moving the binding is
    // possible because CreatePrinterDC copied the devmode that may point into it.
    LookupDc(hdc)->binding = std::move(*binding);
    return hdc;
  });
}

// A failed creation yields a null handle, for which LookupDc finds nothing, so null is passed on
// as it is.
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
      // The caps are copied, so the memory DC does not depend on the reference DC staying alive.
      dc->refGdiInfo = Caps(*ref);
    } else {
      dc->refGdiInfo.ulTechnology = DT_RASDISPLAY;
      dc->refGdiInfo.ulLogPixelsX = dc->refGdiInfo.ulLogPixelsY = 96;
    }
    // A one by one monochrome bitmap gives the DC a surface before the application selects its
    // own.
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
      // Once the entry is gone, new calls on the handle fail, while calls that already hold a
      // DcRef keep the DC alive through their own reference.
      dc = std::move(it->second);
      Dcs().erase(it);
    }
    // Calls in flight on other threads finish first.
    std::unique_lock<std::recursive_mutex> guard(dc->lock);
    // An open document is aborted, first at the driver while its surface still exists, then at the
    // sink.
    if (dc->docStarted) {
      if (auto f = reinterpret_cast<PFN_DrvEndDoc>(dc->device->Get(INDEX_DrvEndDoc))) f(dc->Surface(), ED_ABORTDOC);
      SinkEndDoc(dc->device->printer, true);
    }
    // The selected bitmap may be the application's or the default one; its back pointer is cleared
    // either way because the DC is going. Only the default bitmap belongs to the DC and is deleted
    // with it.
    if (dc->memory) {
      if (auto* bm = LookupAs<BitmapObj>(dc->bitmap, OBJ_BITMAP)) bm->selectedInto = nullptr;
      if (dc->defaultBitmap) DeleteObject(dc->defaultBitmap);
    }
    // Dropping the last reference destroys the DC together with this mutex, so it must be unlocked
    // first.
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
    // The devmode is edited in a copy, and a null lpdm reuses the current settings. Drawing
    // attributes and saved states are not touched by a reset.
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
    // Up to here only the new device was built, so a refusal leaves the DC on its old PDEV and
    // devmode.
    if (!fresh->dhpdev) return nullptr;
    if (auto f = reinterpret_cast<PFN_DrvCompletePDEV>(module->Get(INDEX_DrvCompletePDEV)))
      f(fresh->dhpdev, ToHdev(fresh.get()));
    if (auto f = reinterpret_cast<PFN_DrvResetPDEV>(module->Get(INDEX_DrvResetPDEV))) f(old->dhpdev, fresh->dhpdev);
    // This ends the old device, so its pointer must not be used below.
    DisableDevice(dc->device, dc->brushCache);
    auto enableSurface = reinterpret_cast<PFN_DrvEnableSurface>(module->Get(INDEX_DrvEnableSurface));
    fresh->hsurf = enableSurface ? enableSurface(fresh->dhpdev) : nullptr;
    // A surface the driver has already associated is left alone.
    if (Surface* s = LookupSurface(fresh->hsurf); s && !s->device) EngAssociateSurface(fresh->hsurf, ToHdev(fresh.get()), 0);
    dc->device = std::move(fresh);
    dc->devmode = std::move(devmode);
    if (!dc->device->hsurf) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // The document name and job id are reused and the sink is not started again, so output stays
    // in the same job.
    if (dc->docStarted) {
      if (auto f = reinterpret_cast<PFN_DrvStartDoc>(dc->device->Get(INDEX_DrvStartDoc)))
        f(dc->Surface(), dc->docName.data(), dc->jobId);
    }
    return hdc;
  });
}

// A memory DC mixes two sources: resolution and colour data come from the DC it was made from,
// size and depth from its selected bitmap. With a 100 by 50 bitmap, HORZRES is 100 and VERTRES 50,
// while LOGPIXELSX is still that of the reference DC.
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
      // A count of zero from the driver is reported as -1.
      case NUMCOLORS: return g.ulNumColors ? static_cast<int>(g.ulNumColors) : -1;
      case CURVECAPS: return CC_CIRCLES | CC_PIE | CC_CHORD | CC_ELLIPSES | CC_WIDE | CC_STYLED | CC_WIDESTYLED |
                             CC_INTERIORS | CC_ROUNDRECT;
      case LINECAPS: return LC_POLYLINE | LC_WIDE | LC_STYLED | LC_INTERIORS | 0x4E;
      case POLYGONALCAPS: return 0xFF;
      case TEXTCAPS: return static_cast<int>(g.flTextCaps);
      case CLIPCAPS: return CP_RECTANGLE;
      // Of the driver's own raster flags only RC_BANDING is passed on.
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

// Returns the new level counted from 1, which leaves 0 free for failure. The selected bitmap and
// an open path live outside DcState and are not saved.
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
    // Negative values count back from the newest level. With three saved levels, -1 gives 3 and -3
    // gives 1, while -4 gives 0 and is refused, as is n = 0.
    const int target = n < 0 ? count + n + 1 : n;
    if (target < 1 || target > count) return FALSE;
    // The state is copied before its slot is dropped. Restoring level 2 of 3 takes saved[1] and
    // leaves one level, so levels 2 and 3 are both gone.
    dc->st = dc->saved[target - 1];
    dc->saved.resize(target - 1);
    return TRUE;
  });
}

// The valid argument is an expression over the parameter named value, evaluated inside the
// generated function. A missing DC and a refused value both return 0 and leave the state alone,
// but only the missing DC sets the last error.
#define ORV_SETTER(Name, field, Type, valid)   \
  Type WINAPI Name(HDC hdc, Type value) {      \
    DcRef dc = Get(hdc);                         \
    if (!dc || !(valid)) return 0;             \
    Type old = static_cast<Type>(dc->st.field); \
    dc->st.field = value;                      \
    return old;                                \
  }

// The range checks rely on the constants being consecutive, as R2_BLACK to R2_WHITE are 1 to 16.
// For SetTextAlign a result of 0 is also the valid old value TA_LEFT | TA_TOP.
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

// The DC's background or text colour for a new one; CLR_INVALID for no DC.
static COLORREF SwapColor(HDC hdc, COLORREF DcState::*field, COLORREF color) {
  DcRef dc = Get(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->st.*field, color);
}

// The colour is stored exactly as given, so the value returned is the one set last and not a
// colour matched to the device.
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&] { return SwapColor(hdc, &DcState::bkColor, color); });
}

COLORREF WINAPI GetBkColor(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.bkColor : CLR_INVALID; }

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  return ExportGuard<COLORREF>(CLR_INVALID, [&] { return SwapColor(hdc, &DcState::textColor, color); });
}

COLORREF WINAPI GetTextColor(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.textColor : CLR_INVALID; }

// Limits below 1 are refused, and *old is written only when the new limit is accepted.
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
  return ExportGuard(0, [&] { return SetStatePoint(hdc, &DcState::brushOrg, x, y, lppt); });
}
