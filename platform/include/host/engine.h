// The engine's own calls for the parts of the system around it: where print
// jobs go (the spooler plugs in here), how a printer name becomes a driver,
// and printer device contexts made from an explicit driver path.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/winddi.h"
#include "platform/include/wingdi.h"

namespace platform::engine {

// Where the job of a printer device context goes. StartDocW asks startDoc
// for a job id (0 refuses the document); every EngWritePrinter of the
// driver reaches write; EndDoc and AbortDoc end it. Members left empty are
// skipped (startDoc then gives job id 1).
struct PrintSink {
  std::function<DWORD(HANDLE printer, std::u16string_view docName, std::u16string_view output)> startDoc;
  std::function<BOOL(HANDLE printer, const void* data, DWORD size, DWORD* written)> write;
  std::function<void(HANDLE printer, bool aborted)> endDoc;
};
// Installs the sink for every printer handle; an empty sink removes it, and
// EngWritePrinter then fails with ERROR_NOT_SUPPORTED.
void SetPrintSink(PrintSink sink);
// Shorthand: a sink with only the write member.
void SetPrintSink(std::function<BOOL(HANDLE printer, const void* data, DWORD size, DWORD* written)> write);

// How CreateDCW finds a printer's driver: the driver module (path as given to
// the module loader), the configuration module that answers
// DeviceCapabilities, and an open printer handle for the driver's hDriver.
struct PrinterBinding {
  std::u16string driverPath;
  std::u16string configPath;
  HANDLE printer = nullptr;
  std::u16string portName;  // DrvEnablePDEV's pwszLogAddress; the printer name when empty
  std::function<void(HANDLE)> closePrinter;  // run when the DC is deleted
  // The printer's default devmode (dmSize + dmDriverExtra bytes), used when
  // the application gives none; empty for none.
  std::vector<BYTE> defaultDevmode;
};
using PrinterResolver = std::function<std::optional<PrinterBinding>(std::u16string_view printerName)>;
void SetPrinterResolver(PrinterResolver resolver);

// A printer DC on the driver at driverPath for the printer named
// printerName; printer is passed to DrvEnablePDEV as hDriver and to
// EngWritePrinter; portName is the PDEV's logical address (the printer name
// when empty). The caller keeps the printer handle open until DeleteDC.
// NULL with the last error set when the driver cannot be loaded or enabled.
HDC CreatePrinterDC(std::u16string_view driverPath, std::u16string_view printerName, const DEVMODEW* devmode,
                    HANDLE printer, std::u16string_view portName = {});

// For driver tests: gives a CLIPOBJ from EngCreateClip the region made of
// rects (device pixels) as the clip of a drawing within bounds; the
// complexity and rclBounds are set as the engine sets them (DC_TRIVIAL when
// the region covers bounds, DC_RECT for one rectangle, else DC_COMPLEX).
void SetClipRegion(CLIPOBJ* pco, const std::vector<RECTL>& rects, const RECTL& bounds);

// Engine memory blocks not yet freed (EngAllocMem), for leak checks.
size_t OutstandingAllocations();

// A device context from CreateDCW, CreateICW or CreateCompatibleDC.
using UniqueDc = platform::base::UniqueHandle<HDC, DeleteDC>;
// A pen, brush, font, bitmap, region or palette, deleted with DeleteObject.
template <class H>
using UniqueGdiObject = platform::base::UniqueHandle<H, DeleteObject>;

}  // namespace platform::engine
