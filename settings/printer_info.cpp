/*
 * Reads a printer's level-2 information into strings that own their text, and builds the registry
 * path of a printer's PrinterDriverData key. QueryPrinterInfo asks for the size first and then for
 * the data. AccountingKeyPath works on plain names, so it needs no printer handle, and an empty
 * server name selects the local path.
 */
#include "settings/printer_info.h"

#include <vector>

#include "platform/include/winspool.h"
#include "platform/include/host/base.h"
#include "settings/printer_data.h"
#include "settings/variant.h"

namespace orv::settings {

std::optional<PrinterInfo> QueryPrinterInfo(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterInfo(printer, 2, nullptr, 0, &needed);
  // The sizing call's result is ignored, since with no buffer it has only a size to give. needed
  // starts at 0, so a call that sets nothing ends here too.
  if (needed < sizeof(PRINTER_INFO_2W)) return std::nullopt;
  // PRINTER_INFO_2W holds pointers: keep the buffer aligned for them.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetPrinterInfo(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) return std::nullopt;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  PrinterInfo result;
  // The pointers lead into buffer, which dies on return, so the std::u16string fields keep copies.
  result.printerName = platform::base::View(info->pPrinterName);
  result.serverName = platform::base::View(info->pServerName);
  result.driverName = platform::base::View(info->pDriverName);
  result.portName = platform::base::View(info->pPortName);
  return result;
}

namespace {
// A backslash would split the name into several keys: "\\srv\Plot" becomes ",,srv,Plot".
std::u16string KeyComponent(std::u16string_view name) {
  std::u16string s(name);
  for (char16_t& c : s)
    if (c == u'\\') c = u',';
  return s;
}
}  // namespace

std::u16string AccountingKeyPath(std::u16string_view printerName, std::u16string_view serverName,
                                 std::u16string_view driverName) {
  if (serverName.empty())
    return u"System\\CurrentControlSet\\Control\\Print\\Printers\\" + KeyComponent(printerName) +
           u"\\PrinterDriverData";
  // A server name is written "\\server": its leading backslashes would make
  // empty key names, so the server is one component below "Servers".
  while (!serverName.empty() && serverName.front() == u'\\') serverName.remove_prefix(1);
  return u"System\\CurrentControlSet\\Control\\Print\\Providers\\LanMan Print Services\\Servers\\" +
         KeyComponent(serverName) + u"\\Printers\\" + KeyComponent(driverName) + u"\\PrinterDriverData";
}

}  // namespace orv::settings
