// The printer interface entry points that show no property sheet: the print
// queries, the devmode query, the placeholder property calls, the printer
// event and the upgrade.
#include <cstring>
#include <string>

#include "platform/include/fileapi.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"
#include "platform/include/winuser.h"
#include "plotui/printer_interface.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"

namespace orv::plotui {

namespace {

// The system directory as GetSystemDirectoryW gives it into a MAX_PATH
// buffer, then the installer below it.
std::u16string InstallerPath() {
  WCHAR directory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(directory, length) + kInstallerPath;
}

// Registers PLOTUM as the printer's user-mode driver, so the spooler sends
// every job of the printer through it; the printer gets a stored devmode
// if it has none.
void RegisterUserModeDriver(LPWSTR printerName) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE opened = nullptr;
  if (!OpenPrinterW(printerName, &opened, &defaults)) return;
  const platform::spooler::UniquePrinter printer(opened);
  {
    settings::DevmodeWrapper devmode;
    devmode.LoadPrinterDevmode(printer.get(), printerName);
  }
  // REG_SZ with its terminating NUL.
  std::u16string file = kUserModeDriverFile;
  SetPrinterDataW(printer.get(), const_cast<LPWSTR>(settings::kUserModeDriverValue), REG_SZ,
                  reinterpret_cast<LPBYTE>(file.data()), static_cast<DWORD>((file.size() + 1) * sizeof(WCHAR)));
}

LONG DocumentProperties(HWND window, HANDLE printer, DEVMODEW* output, const DEVMODEW* input, DWORD mode) {
  settings::DevmodeWrapper devmode;
  devmode.LoadPrinterDevmode(printer, nullptr);
  if ((mode & DM_IN_BUFFER) && input && devmode.Merge(input) != settings::kMerged) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  devmode.ReadAccounting(printer);
  if (mode == 0) return static_cast<LONG>(settings::kDevmodeSize);
  if (mode & DM_PROMPT)
    MessageBoxW(window, u"Setting public members of DEVMODE", u"DrvDocumentProperties", MB_OK);
  if ((mode & DM_OUT_BUFFER) && output) std::memcpy(output, devmode.Devmode(), settings::kDevmodeSize);
  return IDOK;
}

}  // namespace

}  // namespace orv::plotui

ORV_EXPORT BOOL WINAPI DevQueryPrint(HANDLE, DEVMODEW*, DWORD* pResID) {
  if (pResID) *pResID = 0;
  return TRUE;
}

ORV_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO) { return TRUE; }

// The placeholders answer as if they had worked, also when the message box
// could not be shown.
ORV_EXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND hWnd, LPWSTR, DEVMODEW*, DEVMODEW*) {
  const LONG extraSize = static_cast<LONG>(orv::settings::kExtraSize);
  return ExportGuard(extraSize, [&] {
    MessageBoxW(hWnd, u"Sets private members of DEVMODE -- Needs to be implemented",
                u"DrvAdvancedDocumentProperties", MB_OK | MB_ICONERROR);
    return extraSize;
  }, {.error = platform::base::kKeepLastError});
}

ORV_EXPORT BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE) {
  return ExportGuard(BOOL{TRUE}, [&] {
    MessageBoxW(hWnd, u"Set printer properties", u"PrinterProperties", MB_OK | MB_ICONERROR);
    return TRUE;
  }, {.error = platform::base::kKeepLastError});
}

ORV_EXPORT LONG WINAPI DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR, DEVMODEW* pdmOutput,
                                             DEVMODEW* pdmInput, DWORD fMode) {
  return ExportGuard(LONG{-1}, [&] {
    return orv::plotui::DocumentProperties(hWnd, hPrinter, pdmOutput, pdmInput, fMode);
  });
}

ORV_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD, LPARAM) {
  return ExportGuard(BOOL{FALSE}, [&] {
    if (DriverEvent != PRINTER_EVENT_INITIALIZE) return TRUE;
    if (!pPrinterName || !*pPrinterName) return platform::base::Fail(ERROR_INVALID_PARAMETER);
    orv::plotui::RegisterUserModeDriver(pPrinterName);
    // Whether or not the printer opened; the outcome is not waited for.
    const std::u16string installer = orv::plotui::InstallerPath();
    if (!installer.empty()) orv::plotui::StartProgramHidden(installer);
    return TRUE;
  });
}

ORV_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD, LPBYTE) { return TRUE; }
