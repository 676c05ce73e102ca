// What the spooler's own sources share: the monitor cache and the ports it
// holds open, and the built-in local port monitor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/include/host/spooler.h"

namespace platform::spooler::internal {

// A monitor loaded with InitializePrintMonitor (or built in). Loaded
// monitors stay until CloseMonitors, so pointers to them stay valid.
struct LoadedMonitor {
  std::u16string name;
  HMODULE module = nullptr;  // nullptr for the built-in ones
  MONITOR table{};
};

// Loads the monitor (registry key kMonitorsKey\name) on first use. nullptr
// with the error in *error.
const LoadedMonitor* GetMonitor(std::u16string_view name, DWORD* error);
// The port monitor that lists the port; nullptr when none does.
const LoadedMonitor* MonitorOfPort(std::u16string_view portName);

// A port as the spooler holds it open: through the driver's language monitor
// (OpenPortEx with the port monitor's table) or straight on the port monitor.
struct PortRef {
  HANDLE handle = nullptr;
  const MONITOR* table = nullptr;  // the one to send the job through
  bool languageMonitor = false;
};
// Opened once per port and kept open (one language-monitor handle serves
// both printer-data reads and jobs, as the monitor allows one per port).
// languageMonitor may be empty. nullopt with the error in *error.
std::optional<PortRef> OpenPrinterPort(std::u16string_view printerName, std::u16string_view portName,
                                       std::u16string_view languageMonitor, DWORD* error);
// Closes the spooler's open handles of a port (before it is deleted).
void ClosePortsNamed(std::u16string_view port);
// The language monitor named by the printer's driver; empty for none.
std::u16string LanguageMonitorOf(std::u16string_view printerName, std::u16string* portName = nullptr);

// The built-in local port monitor's table ("FILE:": the job goes to the
// DOC_INFO_1 output file).
const MONITOR& LocalPortTable();

// Registers SPOOLSS.DLL's functions with the module loader (once).
void RegisterRouter();

// The error a failed open or write of a port's output or a spool file
// reports: what is not one of the file system's errors is a write fault.
inline DWORD WriteErrorFromErrno(int error) {
  return base::ErrorFromErrno(error, ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT);
}

}  // namespace platform::spooler::internal
