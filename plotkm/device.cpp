// Device state, capabilities, surface and the job and page lifecycle.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/include/winspool.h"
#include "plotkm/engine_memory.h"
#include "plotkm/pdev.h"

namespace orv::plotkm {
namespace {

// Turns a devmode and the printer's stored settings into a PDEV, reports page geometry and
// capabilities from it to the engine, and runs the job through its writers. EnablePDEV builds the
// PDEV, CompletePDEV stores the engine handle that EnableSurface needs, and the surface carries
// the PDEV pointer so that later calls find it again. StartDoc creates the stream and the three
// objects that share it, StartPage and SendPage bracket each page on them, and EndDoc closes the
// stream and destroys them. The page count decides when the job header is written.
constexpr size_t kGdiInfoCopy = 264;

// The result is written back, so later readers of dmPrintQuality, such as StartDoc, see the same
// resolution as the page metrics. A symbolic quality such as DMRES_HIGH, which is negative,
// becomes 400.
int32_t ForcedDpi(DEVMODEW& dm) {
  int32_t q = dm.dmPrintQuality;
  if (q != 200 && q != 300 && q != 400 && q != 600) q = 400;
  dm.dmPrintQuality = static_cast<SHORT>(q);
  return q;
}

// A Measure of inches times a whole number, rounded as the settings library
// converts to an integer.
int32_t MeasureTimes(LONG raw, int32_t factor) {
  // The raw value is in thousandths, and the product is taken in 64 bits before rounding. A margin
  // of 197 (0.197 inch) times 2540 gives 500380, plus 500, divided by 1000: 500 hundredths of a
  // millimetre.
  return static_cast<int32_t>((static_cast<int64_t>(raw) * factor + 500) / 1000);
}

// Metrics does not rotate anything. FillGdiInfo and SurfaceSize swap the axes themselves for
// landscape.
struct PageMetrics {
  int32_t dpi;
  int32_t width, length;  // tenths of a millimetre
  int32_t left, right, top, bottom;  // hundredths of a millimetre
  int32_t printableWidth, printableLength;  // hundredths of a millimetre
};

PageMetrics Metrics(PDEV& pdev) {
  PageMetrics m{};
  DEVMODEW& dm = pdev.Dm();
  settings::DMEXTRA& dmx = pdev.Dmx();
  m.dpi = ForcedDpi(dm);
  settings::PaperExtent extent = pdev.model->GetPaperSize(&dm);
  m.width = extent.width;
  m.length = extent.length;
  m.left = MeasureTimes(dmx.dmxLeftMargin, 2540);
  m.right = MeasureTimes(dmx.dmxRightMargin, 2540);
  m.top = MeasureTimes(dmx.dmxTopMargin, 2540);
  m.bottom = MeasureTimes(dmx.dmxBottomMargin, 2540);
  // The factor 10 brings tenths to the hundredths of the margins: a width of 2100 with two margins
  // of 500 leaves 20000.
  m.printableWidth = 10 * m.width - m.left - m.right;
  m.printableLength = 10 * m.length - m.top - m.bottom;
  return m;
}

void SetFont(LOGFONTW& font, int32_t dpi, BYTE pitchAndFamily, const char16_t* face) {
  font = LOGFONTW{};
  // Ten points in pixels, rounded to nearest: at 400 dpi 4036 / 72 gives 56. The minus sign asks
  // for character height rather than cell height.
  font.lfHeight = -(10 * dpi + 36) / 72;
  font.lfWeight = 400;
  font.lfPitchAndFamily = pitchAndFamily;
  // The copy stops one short of the array, and the cleared structure supplies the terminator.
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) font.lfFaceName[i] = face[i];
}

BOOL WriteToPrinter(HANDLE printer, LPVOID buffer, DWORD count, LPDWORD written) {
  return EngWritePrinter(printer, buffer, count, written);
}

}  // namespace

PDEV::PDEV() = default;

PDEV::~PDEV() {
  DestroyJobObjects();
  signature = 0;
}

// The ticket and both writers were built on a reference to the stream, so the stream goes last.
// The pointers are cleared because StartDoc, EndDoc and the destructor can each come here for the
// same PDEV.
void PDEV::DestroyJobObjects() {
  EngDelete(ticket);
  EngDelete(hpgl);
  EngDelete(rtl);
  EngDelete(stream);
  ticket = nullptr;
  hpgl = nullptr;
  rtl = nullptr;
  stream = nullptr;
}

PDEV* PdevFromHandle(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (pdev == nullptr || pdev->signature != kPdevSignature) return nullptr;
  return pdev;
}

PDEV* PdevFromSurface(SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  if (PDEV* pdev = PdevFromHandle(pso->dhpdev)) return pdev;
  // EnableSurface passes the PDEV as the surface's own handle, so a surface whose dhpdev does not
  // lead to one can still be resolved.
  return PdevFromHandle(reinterpret_cast<DHPDEV>(pso->dhsurf));
}

void DebugTrace(const char* format, ...) {
#ifndef NDEBUG
  char prefix[] = "ORVKernel: ";
  va_list args;
  va_start(args, format);
  EngDebugPrint(prefix, const_cast<char*>(format), args);
  va_end(args);
#else
  (void)format;
#endif
}

void ReportException(const char* where) { DebugTrace("%s\n", where); }

void FillGdiInfo(PDEV& pdev, GDIINFO& info) {
  PageMetrics m = Metrics(pdev);
  const int32_t dpi = m.dpi;
  const bool landscape = pdev.Dm().dmOrientation == DMORIENT_LANDSCAPE;
  info = GDIINFO{};
  info.ulVersion = 0x400;
  info.ulTechnology = 2;  // DT_RASPRINTER
  info.ulHorzSize = static_cast<ULONG>(m.printableWidth / 100);
  info.ulVertSize = static_cast<ULONG>(m.printableLength / 100);
  // Dividing by 254 first cuts the size to whole tenths of an inch: 20000 gives 78, and at 400 dpi
  // 3120 pixels.
  info.ulHorzRes = static_cast<ULONG>((m.printableWidth / 254) * dpi / 10);
  info.ulVertRes = static_cast<ULONG>((m.printableLength / 254) * dpi / 10);
  info.cBitsPixel = 8;
  info.cPlanes = 3;
  info.ulNumColors = 256;
  info.flRaster = 0;
  info.ulLogPixelsX = info.ulLogPixelsY = static_cast<ULONG>(dpi);
  info.flTextCaps = 0x19F7;
  info.ulDACRed = info.ulDACGreen = info.ulDACBlue = 8;
  info.ulAspectX = info.ulAspectY = static_cast<ULONG>(dpi);
  // The diagonal of a square pixel, with 1.414 for the root of two: 565 at 400 dpi.
  info.ulAspectXY = static_cast<ULONG>(dpi * 1414 / 1000);
  info.xStyleStep = info.yStyleStep = 1;
  // Scales with the resolution, so that styled lines keep about the same dash length on paper: 16
  // at 400 dpi, 24 at 600.
  info.denStyleStep = dpi / 25;
  const int32_t offsetX = MeasureTimes(pdev.Dmx().dmxLeftMargin, dpi);
  const int32_t offsetY = MeasureTimes(pdev.Dmx().dmxTopMargin, dpi);
  info.ptlPhysOffset = landscape ? POINTL{offsetY, offsetX} : POINTL{offsetX, offsetY};
  // The full sheet, margins included, from tenths of a millimetre: 2100 at 400 dpi gives 3307
  // pixels.
  const LONG physX = dpi * m.width / 254;
  const LONG physY = dpi * m.length / 254;
  info.szlPhysSize = landscape ? SIZEL{physY, physX} : SIZEL{physX, physY};
  info.ulNumPalReg = 0;
  COLORINFO& c = info.ciDevice;
  c.Red = {6380, 3350, 0};
  c.Green = {2345, 6075, 0};
  c.Blue = {1410, 932, 0};
  c.Cyan = {2000, 2450, 0};
  c.Magenta = {5210, 2100, 0};
  c.Yellow = {4750, 5100, 0};
  c.AlignmentWhite = {3127, 3290, 0};
  c.RedGamma = c.GreenGamma = c.BlueGamma = 12500;
  c.MagentaInCyanDye = 585;
  c.YellowInCyanDye = 120;
  c.CyanInMagentaDye = 0;
  c.YellowInMagentaDye = 0;
  c.CyanInYellowDye = 0;
  c.MagentaInYellowDye = 10000;
  info.ulDevicePelsDPI = 0;
  info.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  info.ulHTPatternSize = HT_PATSIZE_8x8_M;
  info.ulHTOutputFormat = HT_FORMAT_24BPP;
  info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  // Only these four are still unrotated here. The offset and the physical size were chosen by
  // orientation above and must not be swapped again.
  if (landscape) {
    std::swap(info.ulHorzSize, info.ulVertSize);
    std::swap(info.ulHorzRes, info.ulVertRes);
  }
}

void FillDevInfo(PDEV& pdev, DEVINFO& info) {
  const int32_t dpi = ForcedDpi(pdev.Dm());
  info = DEVINFO{};
  info.flGraphicsCaps = GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_HALFTONE |
                        GCAPS_OPAQUERECT;
  SetFont(info.lfDefaultFont, dpi, 0x31, u"Courier");
  SetFont(info.lfAnsiVarFont, dpi, 0x22, u"Helvetica");
  SetFont(info.lfAnsiFixFont, dpi, 0x31, u"Courier");
  info.cFonts = 0;
  info.iDitherFormat = BMF_24BPP;
  info.cxDither = info.cyDither = 8;
  // The PDEV owns the palette and the engine gets only the handle, so filling the structure again
  // must release the earlier one.
  if (pdev.palette != nullptr) EngDeletePalette(pdev.palette);
  pdev.palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  info.hpalDefault = pdev.palette;
}

SIZEL SurfaceSize(PDEV& pdev) {
  PageMetrics m = Metrics(pdev);
  // The scale is a percentage applied to the resolution: 400 dpi at 50 percent gives 200, and a
  // printable width of 20000 then becomes 1574 pixels. The 64-bit type keeps the products below
  // from overflowing on long sheets.
  const int64_t r = int64_t{m.dpi} * pdev.Dm().dmScale / 100;
  SIZEL size{static_cast<LONG>(m.printableWidth * r / 2540), static_cast<LONG>(m.printableLength * r / 2540)};
  if (pdev.Dm().dmOrientation == DMORIENT_LANDSCAPE) std::swap(size.cx, size.cy);
  return size;
}

DHPDEV Driver::EnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                          ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                          HANDLE hDriver) {
  settings::DevmodeWrapper wrapper;
  if (pwszLogAddress == nullptr || hdev == nullptr || pwszDeviceName == nullptr || hDriver == nullptr || cPat == 0 ||
      cjCaps == 0 || cjDevInfo == 0)
    return nullptr;
  PDEV* pdev = EngNew<PDEV>();
  if (pdev == nullptr) return nullptr;
  // FinishEnablePDEV deletes the PDEV itself when it returns null, so only an exception leaves it
  // to be deleted here.
  try {
    return FinishEnablePDEV(*pdev, wrapper, pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo,
                            pdi, pwszDeviceName, hDriver);
  } catch (...) {
    EngDelete(pdev);  // nothing half-made outlives the call
    throw;
  }
}

DHPDEV Driver::FinishEnablePDEV(PDEV& pdevRef, settings::DevmodeWrapper& wrapper, DEVMODEW* pdm,
                                LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                                ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, LPWSTR pwszDeviceName,
                                HANDLE hDriver) {
  PDEV* pdev = &pdevRef;
  pdev->model = settings::ModelInfo::ForPrinter(hDriver);
  pdev->hPrinter = hDriver;
  // Both reads of the printer data below belong to this context: the
  // second takes the first's answer to the refresh request, so the printer
  // is asked for its configuration once.
  settings::DevmodeWrapper::RefreshAnswer refresh;
  wrapper.ShareRefreshAnswer(&refresh);
  if (!pdev->model || !wrapper.InitForPrinter(hDriver, pwszLogAddress, pwszDeviceName, nullptr)) {
    wrapper.ShareRefreshAnswer(nullptr);  // the answer ends with this call
    EngDelete(pdev);
    return nullptr;
  }
  pdev->modelType = pdev->model->ModelType();
  // The caller's devmode: its public part is read only as far as it reaches.
  const bool qualityReadable = pdm != nullptr && pdm->dmSize >= offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT);
  // The correction goes into the caller's own devmode, before the merge below reads it. Both
  // fields are known to lie within dmSize at this point.
  if (qualityReadable && !pdev->model->IsResolutionSupported(pdm->dmPrintQuality)) {
    pdm->dmPrintQuality = static_cast<SHORT>(pdev->model->DefaultResolution());
    pdm->dmYResolution = pdm->dmPrintQuality;
  }
  // Only a devmode whose private part has exactly this driver's size is merged. With any other,
  // the settings read for the printer stand.
  if (pdm != nullptr && pdm->dmDriverExtra == settings::kExtraSize) {
    wrapper.Merge(pdm);
    // Rolls, media, firmware, finisher, units, bidirectional settings and
    // the accounting switch always come from the printer data.
    settings::DevmodeWrapper device;
    device.ShareRefreshAnswer(&refresh);
    device.ReadPrinterData(hDriver);
    // This must follow the merge, or the caller's devmode would override what the printer data
    // says about the device.
    wrapper.CopyDeviceFields(device.Devmode());
  }
  std::memcpy(pdev->devmode, wrapper.Devmode(), settings::kDevmodeSize);
  // The wrapper belongs to EnablePDEV and outlives the local answer, so it must not keep the
  // pointer.
  wrapper.ShareRefreshAnswer(nullptr);

  // A reference into the PDEV's copy of the devmode, so the value returned for types 1 to 4
  // replaces the type there. Other values stay as they are.
  LONG& finisher = pdev->Dmx().dmxFinisherType[0];
  if (finisher >= 1 && finisher <= 3) finisher = pdev->model->AddBuiltInFolder(finisher);
  else if (finisher == 4) finisher = pdev->model->AddReportedFinisher(hDriver);

  pdev->pageCount = 0;
  FillGdiInfo(*pdev, pdev->gdiInfo);
  // The copy is cut to the caller's buffer and to 264 bytes, whichever is smaller, while the PDEV
  // keeps the full structure.
  if (pdevcaps != nullptr) std::memcpy(pdevcaps, &pdev->gdiInfo, std::min<size_t>(cjCaps, kGdiInfoCopy));
  FillDevInfo(*pdev, pdev->devInfo);
  if (pdi != nullptr) std::memcpy(pdi, &pdev->devInfo, std::min<size_t>(cjDevInfo, sizeof(DEVINFO)));
  if (phsurfPatterns != nullptr) {
    // The driver supplies no hatch surfaces of its own; RealizeBrush takes hatches by their index.
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  }
  DebugTrace("DrvEnablePDEV: model type %d, %d dpi\n", pdev->modelType, pdev->Dm().dmPrintQuality);
  return reinterpret_cast<DHPDEV>(pdev);
}

void Driver::CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  if (PDEV* pdev = PdevFromHandle(dhpdev)) pdev->hdev = hdev;
}

void Driver::DisablePDEV(DHPDEV dhpdev) {
  PDEV* pdev = PdevFromHandle(dhpdev);
  if (pdev == nullptr) return;
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  pdev->palette = nullptr;
  pdev->model.reset();
  EngDelete(pdev);
}

BOOL Driver::ResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEV* oldPdev = PdevFromHandle(dhpdevOld);
  PDEV* newPdev = PdevFromHandle(dhpdevNew);
  // An unknown handle on either side is not reported as a failure; nothing is changed.
  if (oldPdev == nullptr || newPdev == nullptr) return TRUE;
  WCHAR* to = newPdev->Dmx().dmxDocName;
  const WCHAR* from = oldPdev->Dmx().dmxDocName;
  int i = 0;
  // At most 63 characters are copied, which leaves index 63 for the terminator.
  for (; i < 63 && from[i] != 0; ++i) to[i] = from[i];
  to[i] = 0;
  if (oldPdev->jobActive) {
    oldPdev->jobActive = 0;
    oldPdev->DestroyJobObjects();
  }
  // StartPage writes the job header only at a count of 0, so a PDEV that takes over after page 3
  // does not write it again.
  newPdev->pageCount = oldPdev->pageCount;
  newPdev->jobActive = 0;
  return TRUE;
}

HSURF Driver::EnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = PdevFromHandle(dhpdev);
  if (pdev == nullptr) return nullptr;
  SIZEL size = SurfaceSize(*pdev);
  HSURF hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (hsurf == nullptr) return nullptr;
  // No text hook: the driver registers no DrvTextOut, and the engine's own
  // text routine draws glyph outlines through DrvFillPath.
  const FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_COPYBITS;
  if (!EngAssociateSurface(hsurf, pdev->hdev, hooks)) {
    // A surface that could not be tied to the device is of no use to the engine, and hsurf has not
    // been set yet, so it is deleted here.
    EngDeleteSurface(hsurf);
    return nullptr;
  }
  pdev->hsurf = hsurf;
  return hsurf;
}

void Driver::DisableSurface(DHPDEV dhpdev) {
  PDEV* pdev = PdevFromHandle(dhpdev);
  if (pdev == nullptr || pdev->hsurf == nullptr) return;
  EngDeleteSurface(pdev->hsurf);
  // Cleared so that a second call does not delete the same surface again.
  pdev->hsurf = nullptr;
}

ULONG Driver::GetGlyphMode(DHPDEV, FONTOBJ*) { return FO_PATHOBJ; }

BOOL Driver::StartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pdev == nullptr) return FALSE;
  // A second StartDoc without EndDoc: the first job's objects go (what they
  // buffered is written out) rather than leak.
  pdev->DestroyJobObjects();
  pdev->jobActive = 0;
  pdev->stream = EngNew<JobStream>(pdev->hPrinter, &WriteToPrinter);
  // Each object is made only if the one before it exists, so the single test of rtl below catches
  // a failure at any step.
  if (pdev->stream != nullptr) pdev->ticket = EngNew<PjlTicket>(*pdev->stream, pdev->Dm(), *pdev->model);
  if (pdev->ticket != nullptr) pdev->hpgl = EngNew<HpglWriter>(*pdev->stream, pdev->Dm(), *pdev->model);
  if (pdev->hpgl != nullptr) pdev->rtl = EngNew<RtlWriter>(*pdev->stream, pdev->Dm());
  if (pdev->rtl == nullptr) {
    pdev->DestroyJobObjects();
    return FALSE;
  }
  if (pwszDocName != nullptr) {
    WCHAR* to = pdev->Dmx().dmxDocName;
    int i = 0;
    for (; i < 63 && pwszDocName[i] != 0; ++i) to[i] = pwszDocName[i];
    to[i] = 0;
  }
  settings::PaperExtent extent = pdev->model->GetPaperSize(&pdev->Dm());
  int32_t w = extent.width, l = extent.length;
  if (pdev->Dm().dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, l);
  // Tenths of a millimetre times 4 are HP-GL/2 plotter units of 0.025 mm: 2100 becomes 8400. The
  // sides are swapped first, so the writer gets the page as it is oriented.
  pdev->hpgl->SetPageGeometry(4 * w, 4 * l, pdev->Dm().dmPrintQuality, 100);
  // Set last, when all the objects exist, because EndDoc relies on it.
  pdev->jobActive = 1;
  return TRUE;
}

BOOL Driver::StartPage(SURFOBJ* pso) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pdev == nullptr || !pdev->HasJob()) return FALSE;
  // The headers belong to the first page rather than to StartDoc, so a document without pages
  // writes none from here.
  if (pdev->pageCount == 0) {
    pdev->ticket->WriteJobHeader();
    pdev->hpgl->BeginDocument();
    pdev->rtl->BeginDocument();
  }
  ++pdev->pageCount;
  pdev->pageOpen = 1;
  // All three write to one stream, so the order of these calls is the order in the job: ticket
  // first, then HP-GL/2, then RTL.
  pdev->ticket->WritePageHeader();
  pdev->hpgl->BeginPage();
  pdev->rtl->BeginPage();
  return TRUE;
}

BOOL Driver::SendPage(SURFOBJ* pso) {
  PDEV* pdev = PdevFromSurface(pso);
  // Needs a page opened by StartPage, so a second SendPage for the same page fails without writing
  // another trailer.
  if (pdev == nullptr || !pdev->HasJob() || !pdev->pageOpen) return FALSE;
  pdev->hpgl->EndPage();
  pdev->rtl->EndPage();
  pdev->ticket->WritePageTrailer();
  pdev->pageOpen = 0;
  // The spooler refused part of the job: the page cannot print whole.
  return pdev->stream->Failed() ? FALSE : TRUE;
}

BOOL Driver::EndDoc(SURFOBJ* pso, FLONG) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pdev == nullptr || !pdev->jobActive) return FALSE;
  // Cleared before anything is written, so a repeated EndDoc returns FALSE.
  pdev->jobActive = 0;
  if (pdev->ticket != nullptr) pdev->ticket->WriteJobTrailer();
  if (pdev->hpgl != nullptr) pdev->hpgl->EndDocument();
  if (pdev->rtl != nullptr) pdev->rtl->EndDocument();
  // The last write-out, and whether every one before it reached the spooler.
  const bool complete = pdev->stream == nullptr || pdev->stream->Close();
  // The result of Close has been taken by now, and the stream is gone after this.
  pdev->DestroyJobObjects();
  // Back to 0, so that the next document on this PDEV writes its job header again.
  pdev->pageCount = 0;
  pdev->pageOpen = 0;
  return complete ? TRUE : FALSE;
}

}  // namespace orv::plotkm
