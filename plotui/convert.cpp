// DrvConvertDevMode: devmodes between the sizes of the spooler versions, and
// the driver's default devmode.
#include <algorithm>
#include <cstring>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"
#include "plotui/printer_interface.h"
#include "settings/devmode.h"

namespace orv::plotui {

namespace {

// The version-3.51 devmode: the public part of 188 bytes, no private part.
constexpr WORD kSize351 = 188;
// dmSize and dmDriverExtra end here; a devmode that does not reach this far
// has no header to convert.
constexpr WORD kHeaderEnd = offsetof(DEVMODEW, dmFields);

using platform::base::Fail;

WORD SpecVersionOfSize(WORD size, WORD own) {
  switch (size) {
    case 188:
      return DM_SPECVERSION_320;
    case 212:
      return DM_SPECVERSION_400;
    case 220:
      return DM_SPECVERSION_401;
    default:
      return own;
  }
}

// Copies `in` into `out` keeping out's dmSize, dmDriverExtra and
// dmDriverVersion: the public part up to the smaller dmSize, then the private
// part up to the smaller dmDriverExtra. Neither devmode is touched past its
// own dmSize + dmDriverExtra.
bool CopyConverted(const DEVMODEW* in, DEVMODEW* out) {
  if (!in || !out) return false;
  const WORD inSize = in->dmSize, inExtra = in->dmDriverExtra;
  const WORD outSize = out->dmSize, outExtra = out->dmDriverExtra, outDriver = out->dmDriverVersion;
  if (inSize < kHeaderEnd || outSize < kHeaderEnd) return false;
  const WORD version = SpecVersionOfSize(outSize, out->dmSpecVersion);
  auto* dst = reinterpret_cast<BYTE*>(out);
  const auto* src = reinterpret_cast<const BYTE*>(in);
  std::memmove(dst, src, std::min(inSize, outSize));
  std::memmove(dst + outSize, src + inSize, std::min(inExtra, outExtra));
  out->dmSize = outSize;
  out->dmDriverExtra = outExtra;
  out->dmDriverVersion = outDriver;
  out->dmSpecVersion = version;
  return true;
}

BOOL ConvertDevmode(LPWSTR printerName, const DEVMODEW* in, DEVMODEW* out, DWORD* needed, DWORD mode) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  switch (mode) {
    case CDM_CONVERT: {
      if (!out || out->dmSize < kHeaderEnd) return Fail(ERROR_INVALID_PARAMETER);
      const DWORD total = DWORD{out->dmSize} + out->dmDriverExtra;
      if (*needed < total || !CopyConverted(in, out)) return Fail(ERROR_INVALID_PARAMETER);
      *needed = total;
      return TRUE;
    }
    case CDM_CONVERT351: {
      if (!out || *needed < kSize351) {
        *needed = kSize351;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      // Checked before out is written, so a refused request changes nothing.
      if (!in || in->dmSize < kHeaderEnd) return Fail(ERROR_INVALID_PARAMETER);
      out->dmSpecVersion = DM_SPECVERSION_320;
      out->dmSize = kSize351;
      out->dmDriverVersion = 0;
      out->dmDriverExtra = 0;
      if (!CopyConverted(in, out)) return Fail(ERROR_INVALID_PARAMETER);
      *needed = kSize351;
      return TRUE;
    }
    case CDM_DRIVER_DEFAULT: {
      if (!out || *needed < settings::kDevmodeSize) {
        *needed = settings::kDevmodeSize;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      // A printer that cannot be opened gives the driver's defaults.
      HANDLE opened = nullptr;
      if (printerName && !OpenPrinterW(printerName, &opened, nullptr)) opened = nullptr;
      const platform::spooler::UniquePrinter printer(opened);
      settings::DevmodeWrapper devmode;
      devmode.LoadPrinterDevmode(printer.get(), printerName);
      if (printer) devmode.ReadAccounting(printer.get());
      std::memcpy(out, devmode.Devmode(), settings::kDevmodeSize);
      *needed = settings::kDevmodeSize;
      return TRUE;
    }
    default:
      if (*needed < settings::kDevmodeSize) *needed = settings::kDevmodeSize;
      return Fail(ERROR_NOT_SUPPORTED);
  }
}

}  // namespace

}  // namespace orv::plotui

ORV_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, DEVMODEW* pdmIn, DEVMODEW* pdmOut, DWORD* pcbNeeded,
                                         DWORD fMode) {
  return ExportGuard(BOOL{FALSE},
                     [&] { return orv::plotui::ConvertDevmode(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode); });
}
