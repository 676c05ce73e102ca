// The property front ends a program calls: DocumentPropertiesW,
// AdvancedDocumentPropertiesW and PrinterPropertiesW. Each loads the
// printer's configuration module and reaches its sheet entries, with the
// common property sheet UI when a sheet is shown.
#include <vector>

#include "platform/include/compstui.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winuser.h"

namespace platform::spooler {
namespace {

struct ConfigModule {
  platform::modules::UniqueModule module;
  PFNPROPSHEETUI entry = nullptr;
  std::u16string printerName;
};

// The printer's configuration module with one of its sheet entries; nullopt
// with the last error when the printer, its driver or the entry is missing.
std::optional<ConfigModule> LoadSheetEntry(HANDLE printer, const char* entryName) {
  auto name = PrinterNameOf(printer);
  if (!name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  registry::Key key;
  std::u16string driverName;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*name)) == ERROR_SUCCESS)
    driverName = registry::ReadString(key.get(), u"Printer Driver").value_or(u"");
  auto driver = FindPrinterDriver(driverName);
  if (!driver || driver->configFile.empty()) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return std::nullopt;
  }
  std::u16string path = files::DriverDirectory() + u"\\" + driver->configFile;
  ConfigModule config;
  config.module = platform::modules::UniqueModule(LoadLibraryW(path.c_str()));
  if (!config.module) return std::nullopt;
  config.entry = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(config.module.get(), entryName));
  if (!config.entry) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return std::nullopt;
  }
  config.printerName = *name;
  return config;
}

LONG DocumentProperties(HWND window, HANDLE printer, DEVMODEW* output, DEVMODEW* input, DWORD mode) {
  auto config = LoadSheetEntry(printer, "DrvDocumentPropertySheets");
  if (!config) return -1;
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = config->printerName.data();
  // The size of the driver's devmode first: the caller's output buffer is
  // taken to hold that much, as the size query told it.
  header.fMode = 0;
  header.pdmOut = nullptr;
  LONG size = config->entry(nullptr, reinterpret_cast<LPARAM>(&header));
  if (size <= 0) return -1;
  if (mode == 0) return size;
  header.pdmIn = (mode & DM_IN_BUFFER) ? input : nullptr;
  header.pdmOut = (mode & DM_OUT_BUFFER) ? output : nullptr;
  header.cbOut = header.pdmOut ? static_cast<DWORD>(size) : 0;
  header.fMode = mode;
  if (!(mode & DM_IN_PROMPT)) {
    LONG result = config->entry(nullptr, reinterpret_cast<LPARAM>(&header));
    return result < 0 ? -1 : IDOK;
  }
  DWORD result = CPSUI_CANCEL;
  if (CommonPropertySheetUIW(window, config->entry, reinterpret_cast<LPARAM>(&header), &result) < 0) return -1;
  return result == CPSUI_OK ? IDOK : IDCANCEL;
}

BOOL PrinterProperties(HWND window, HANDLE printer) {
  auto config = LoadSheetEntry(printer, "DrvDevicePropertySheets");
  if (!config) return FALSE;
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = config->printerName.data();
  DWORD result = CPSUI_CANCEL;
  return CommonPropertySheetUIW(window, config->entry, reinterpret_cast<LPARAM>(&header), &result) >= 0;
}

}  // namespace
}  // namespace platform::spooler

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR, PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                DWORD fMode) {
  return ExportGuard(LONG{-1}, [&] {
    return platform::spooler::DocumentProperties(hWnd, hPrinter, pDevModeOutput, pDevModeInput, fMode);
  });
}

LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput) {
  return ExportGuard(LONG{0}, [&] {
    DWORD mode = DM_IN_PROMPT | DM_OUT_BUFFER | (pDevModeInput ? DM_IN_BUFFER : 0);
    return DocumentPropertiesW(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, mode) == IDOK ? 1L : 0L;
  });
}

BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  return ExportGuard(FALSE, [&] { return platform::spooler::PrinterProperties(hWnd, hPrinter); });
}
