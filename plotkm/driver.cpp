// PLOTKM's exports and its DDI function table. Every entry point forwards to
// the driver object inside the export guard.
#include "platform/include/host/export_guard.h"
#include "platform/include/winbase.h"
#include "platform/include/winddi.h"
#include "plotkm/pdev.h"

using orv::plotkm::Driver;
using orv::plotkm::ReportException;

namespace {

// Gives the graphics engine its way into the printer driver in two steps. DrvEnableDriver is
// called first and hands over the kFunctions table; after that the engine calls through the
// table's pointers. A call packs its arguments into a lambda, Guard or GuardVoid runs it on this
// one shared object, and the engine gets either the driver's result or the failure value named at
// the call site. What belongs to one device or job is found through the DHPDEV or SURFOBJ
// argument.
Driver driver;

// An exception is reported as "In Call to Drv..." and turned into the
// function's failure value. The last error is the engine's, set by the work
// itself: the guard sets none (and so names every field of its policy, so
// that nothing but the engine is called).
platform::base::ExportPolicy Policy(const char* where) {
  return {.error = platform::base::kKeepLastError,
          .report = ReportException,
          .where = where,
          .setLastError = EngSetLastError};
}

// R is deduced from failure and is also the return type, so call sites write BOOL{FALSE}, ULONG{0}
// or HSURF{}: a bare nullptr would make R std::nullptr_t and a bare 0 would make it int.
template <typename F, typename R>
R Guard(const char* where, R failure, F call) {
  return ExportGuard(failure, call, Policy(where));
}

template <typename F>
void GuardVoid(const char* where, F call) {
  ExportGuardVoid(call, Policy(where));
}

// A null handle tells the engine that no device was made, so an exception ends like a refusal by
// the driver.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver) {
  return Guard("In Call to DrvEnablePDEV", DHPDEV{}, [&] {
    return driver.EnablePDEV(pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi, hdev,
                             pwszDeviceName, hDriver);
  });
}
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  GuardVoid("In Call to DrvCompletePDEV", [&] { driver.CompletePDEV(dhpdev, hdev); });
}
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  return Guard("In Call to DrvResetPDEV", BOOL{FALSE}, [&] { return driver.ResetPDEV(dhpdevOld, dhpdevNew); });
}
void DrvDisablePDEV(DHPDEV dhpdev) {
  GuardVoid("In Call to DrvDisablePDEV", [&] { driver.DisablePDEV(dhpdev); });
}
HSURF DrvEnableSurface(DHPDEV dhpdev) {
  return Guard("In Call to DrvEnableSurface", HSURF{}, [&] { return driver.EnableSurface(dhpdev); });
}
void DrvDisableSurface(DHPDEV dhpdev) {
  GuardVoid("In Call to DrvDisableSurface", [&] { driver.DisableSurface(dhpdev); });
}
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  // To the engine FALSE from a path call means that it should draw the path itself, so an
  // exception gives the same answer as a path the driver declines.
  return Guard("In Call to DrvStrokePath", BOOL{FALSE},
               [&] { return driver.StrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix); });
}
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  // The driver can also answer DDI_ERROR, which has all bits set; it passes through BOOL as -1 and
  // stays distinct from FALSE, the request that the engine do the work.
  return Guard("In Call to DrvFillPath", BOOL{FALSE},
               [&] { return driver.FillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions); });
}
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  return Guard("In Call to DrvStrokeAndFillPath", BOOL{FALSE}, [&] {
    return driver.StrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                    flOptions);
  });
}
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  return Guard("In Call to DrvPaint", BOOL{FALSE}, [&] { return driver.Paint(pso, pco, pbo, pptlBrushOrg, mix); });
}
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  return Guard("In Call to DrvBitBlt", BOOL{FALSE}, [&] {
    return driver.BitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  });
}
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  return Guard("In Call to DrvCopyBits", BOOL{FALSE},
               [&] { return driver.CopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc); });
}
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  return Guard("In Call to DrvStretchBlt", BOOL{FALSE}, [&] {
    return driver.StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                             iMode);
  });
}
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) {
  // The failure value is a usable mode, not zero: FO_PATHOBJ asks for glyphs as outlines, and
  // kFunctions has no DrvTextOut entry.
  return Guard("In Call to DrvGetGlyphMode", ULONG{FO_PATHOBJ}, [&] { return driver.GetGlyphMode(dhpdev, pfo); });
}
// The engine calls this back while another drawing call is still running, when that call asks for
// its brush. The inner guard stops an exception here, so it does not unwind through the engine's
// own frames.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  return Guard("In Call to DrvRealizeBrush", BOOL{FALSE},
               [&] { return driver.RealizeBrush(pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch); });
}
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  return Guard("In Call to DrvEscape", ULONG{0}, [&] { return driver.Escape(pso, iEsc, cjIn, pvIn, cjOut, pvOut); });
}
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  return Guard("In Call to DrvStartDoc", BOOL{FALSE}, [&] { return driver.StartDoc(pso, pwszDocName, dwJobId); });
}
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  return Guard("In Call to DrvEndDoc", BOOL{FALSE}, [&] { return driver.EndDoc(pso, fl); });
}
BOOL DrvStartPage(SURFOBJ* pso) {
  return Guard("In Call to DrvStartPage", BOOL{FALSE}, [&] { return driver.StartPage(pso); });
}
BOOL DrvSendPage(SURFOBJ* pso) {
  return Guard("In Call to DrvSendPage", BOOL{FALSE}, [&] { return driver.SendPage(pso); });
}

// Through void (*)(), the function type every function pointer converts to
// without a cast-function-type warning.
template <typename F>
PFN Fn(F f) {
  // The casts erase the signature, so the compiler can't compare a function with the type the
  // engine calls it by; parameters and return type have to follow winddi.h exactly.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

// The engine finds an entry by its index, not its position, and keeps using this array through a
// pointer, so it needs static storage.
const DRVFN kFunctions[] = {
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&DrvStrokeAndFillPath)},
    {INDEX_DrvPaint, Fn(&DrvPaint)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvGetGlyphMode, Fn(&DrvGetGlyphMode)},
    {INDEX_DrvRealizeBrush, Fn(&DrvRealizeBrush)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
    {INDEX_DrvStartDoc, Fn(&DrvStartDoc)},
    {INDEX_DrvEndDoc, Fn(&DrvEndDoc)},
    {INDEX_DrvStartPage, Fn(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn(&DrvSendPage)},
};
// Adding or dropping an entry stops the build here; the test that lists the twenty indexes in
// order has to change with it.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 20);

}  // namespace

ORV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  return Guard("In Call to DrvEnableDriver", BOOL{FALSE}, [&] {
    // An engine version of 0x10000, for example, is below 0x20000 and is refused; a newer engine
    // passes and is still told the NT4 level.
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4) {
      EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
      return FALSE;
    }
    // The whole record must fit: 12 bytes on the 32-bit platform, 16 here.
    if (cj < 12 || cj < sizeof(DRVENABLEDATA) || pded == nullptr) {
      EngSetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = sizeof kFunctions / sizeof kFunctions[0];
    // The DDI field points to non-const entries, hence the cast; the table itself is const and
    // must not be written through it.
    pded->pdrvfn = const_cast<DRVFN*>(kFunctions);
    return TRUE;
  });
}

// Nothing to release: DrvEnableDriver allocates nothing, and the table and the driver object are
// static.
ORV_EXPORT void DrvDisableDriver() {}
