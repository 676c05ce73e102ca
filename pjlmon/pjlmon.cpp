// PJLMON.DLL exports: InitializePrintMonitor, InitializeMonitorEx and
// DllMain. The one monitor object is a static, constructed when the module
// is loaded; DllMain's process attach then initialises it.
//
// Every function of the table runs inside a catch-all frame: an exception
// makes it return FALSE, and the last error the work set is kept.
#include <exception>

#include "pjlmon/pjl_monitor.h"
#include "platform/include/libloaderapi.h"

namespace {

orv::pjlmon::PjlMonitor monitor;

template <class Work>
BOOL Guarded(Work&& work) {
  BOOL result = FALSE;
  DWORD error = ERROR_SUCCESS;
  try {
    result = work();
    error = GetLastError();
  } catch (...) {
    result = FALSE;
    error = GetLastError();
  }
  SetLastError(error);
  return result;
}

BOOL WINAPI OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, LPMONITOR portMonitor) {
  return Guarded([&] { return monitor.OpenPortEx(portName, printerName, handle, portMonitor); });
}

BOOL WINAPI StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  return Guarded([&] { return monitor.StartDocPort(handle, printerName, jobId, level, docInfo); });
}

BOOL WINAPI WritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  return Guarded([&] { return monitor.WritePort(handle, buffer, size, written); });
}

BOOL WINAPI ReadPort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read) {
  return Guarded([&] { return monitor.ReadPort(handle, buffer, size, read); });
}

BOOL WINAPI EndDocPort(HANDLE handle) {
  return Guarded([&] { return monitor.EndDocPort(handle); });
}

BOOL WINAPI ClosePort(HANDLE handle) {
  return Guarded([&] { return monitor.ClosePort(handle); });
}

BOOL WINAPI GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                   DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned) {
  return Guarded([&] {
    return monitor.GetPrinterDataFromPort(handle, controlId, valueName, inBuffer, inSize, outBuffer,
                                          outSize, returned);
  });
}

MONITOREX monitorTable = {
    MONITOREX_SIZE_32BIT,
    {
        nullptr,  // EnumPorts
        nullptr,  // OpenPort
        OpenPortEx,
        StartDocPort,
        WritePort,
        ReadPort,
        EndDocPort,
        ClosePort,
        nullptr,  // AddPort
        nullptr,  // AddPortEx
        nullptr,  // ConfigurePort
        nullptr,  // DeletePort
        GetPrinterDataFromPort,
        nullptr,  // SetPortTimeOuts
    },
};

}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  try {
    if (reason == DLL_PROCESS_ATTACH) monitor.Initialize(instance);
    if (reason == DLL_PROCESS_DETACH) monitor.Terminate();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

ORV_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot) {
  try {
    // Loaded without the module loader (a plain dlopen), DllMain has not run.
    if (!monitor.Initialized()) monitor.Initialize(nullptr);
    if (!monitor.InitializeMonitor(registryRoot)) return nullptr;
    return &monitorTable;
  } catch (...) {
    return nullptr;
  }
}

// The extended start-up of a later spooler is not offered: the spooler then
// uses InitializePrintMonitor.
ORV_EXPORT BOOL WINAPI InitializeMonitorEx(LPWSTR /*registryRoot*/, LPMONITOR /*monitor*/) {
  return FALSE;
}
