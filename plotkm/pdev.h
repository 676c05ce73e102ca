// The device state of one printer device context, and the driver object
// whose methods implement the DDI functions.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/include/winddi.h"
#include "plotkm/hpgl_writer.h"
#include "plotkm/job_stream.h"
#include "plotkm/pjl_ticket.h"
#include "plotkm/rtl_writer.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::plotkm {

// The bytes "Dorv" in memory.
constexpr uint32_t kPdevSignature = 0x76726F44;

class PDEV {
 public:
  PDEV();
  virtual ~PDEV();
  PDEV(const PDEV&) = delete;
  PDEV& operator=(const PDEV&) = delete;

  Devmode& Dm() { return *reinterpret_cast<DEVMODEW*>(devmode); }
  settings::DMEXTRA& Dmx() { return *settings::Extra(&Dm()); }
  // Destroys the four job objects; the stream writes out what it holds.
  void DestroyJobObjects();
  bool HasJob() const { return jobActive != 0 && stream != nullptr && hpgl != nullptr && rtl != nullptr; }
  bool InPage() const { return HasJob() && pageOpen != 0; }

  uint32_t signature = kPdevSignature;
  HDEV hdev = nullptr;
  HSURF hsurf = nullptr;
  HPALETTE palette = nullptr;
  BOOL pageOpen = 0;
  uint32_t pageCount = 0;
  HANDLE hPrinter = nullptr;
  alignas(4) BYTE devmode[settings::kDevmodeSize] = {};
  BOOL jobActive = 0;
  JobStream* stream = nullptr;
  PjlTicket* ticket = nullptr;
  HpglWriter* hpgl = nullptr;
  RtlWriter* rtl = nullptr;
  GDIINFO gdiInfo = {};
  DEVINFO devInfo = {};
  std::unique_ptr<settings::ModelInfo> model;
  int32_t RasterTransparencyRop = 0;
  int32_t modelType = 0;
};

// The PDEV behind a device handle or a surface; nullptr unless it carries
// the signature.
PDEV* PdevFromHandle(DHPDEV dhpdev);
PDEV* PdevFromSurface(SURFOBJ* pso);

// Diagnostic trace: "ORVKernel: " and the message to EngDebugPrint; silent
// in release builds.
void DebugTrace(const char* format, ...);
// Where the entry-point guard reports an exception ("In Call to DrvStartDoc").
void ReportException(const char* where);

// The driver object: no state; one method per DDI function.
class Driver {
 public:
  // Parts of the device context.
  DHPDEV EnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                    ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                    HANDLE hDriver);
  void CompletePDEV(DHPDEV dhpdev, HDEV hdev);
  void DisablePDEV(DHPDEV dhpdev);
  BOOL ResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
  HSURF EnableSurface(DHPDEV dhpdev);
  void DisableSurface(DHPDEV dhpdev);
  ULONG GetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);

  // The job.
  BOOL StartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
  BOOL EndDoc(SURFOBJ* pso, FLONG fl);
  BOOL StartPage(SURFOBJ* pso);
  BOOL SendPage(SURFOBJ* pso);

  // Vectors, brushes and fills.
  BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                  LINEATTRS* plineattrs, MIX mix);
  BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                FLONG flOptions);
  BOOL StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                         LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                         FLONG flOptions);
  BOOL Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
  BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                    ULONG iHatch);
  BOOL BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
              POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);

  // Raster.
  BOOL CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
  BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                  COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                  ULONG iMode);

  // The CAD pass-through escape.
  ULONG Escape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

 private:
  DHPDEV FinishEnablePDEV(PDEV& pdev, settings::DevmodeWrapper& wrapper, DEVMODEW* pdm, LPWSTR pwszLogAddress,
                          ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                          DEVINFO* pdi, LPWSTR pwszDeviceName, HANDLE hDriver);
  BOOL BitBltWithSource(PDEV& pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
};

// Device capabilities of a devmode (dpi forced to 200/300/400/600) and the
// device surface size, in the engine's terms.
void FillGdiInfo(PDEV& pdev, GDIINFO& info);
void FillDevInfo(PDEV& pdev, DEVINFO& info);
SIZEL SurfaceSize(PDEV& pdev);

// Shared by the drawing parts.
RopCode MixToRopCode(MIX mix);
int32_t FixToPixel(FIX v);

}  // namespace orv::plotkm
