// The parts of a printer's level-2 information the settings library uses.
#pragma once

#include <optional>
#include <string>

#include "platform/include/winbase.h"

namespace orv::settings {

struct PrinterInfo {
  std::u16string printerName;
  std::u16string serverName;
  std::u16string driverName;
  std::u16string portName;
};
// GetPrinterW (EngGetPrinter in kernel mode) level 2; nullopt when it cannot
// be read.
std::optional<PrinterInfo> QueryPrinterInfo(HANDLE printer);

}  // namespace orv::settings
