// SOCKMON.DLL's exports: DllMain, InitializePrintMonitor and
// InitializeMonitorEx, and the functions of its MONITOR table. Each runs the
// monitor inside a catch-all frame: an exception becomes the failure value
// and leaves the thread's last error as it was set.
#include <new>

#include "platform/include/libloaderapi.h"
#include "platform/include/winsock.h"
#include "platform/include/winuser.h"
#include "platform/include/host/base.h"
#include "sockmeng/resource.h"
#include "sockmon/port_monitor.h"

namespace {

using orv::sockmon::PortMonitor;

PortMonitor monitor;  // one per process
HMODULE boundResources = nullptr;  // SOCKMENG.DLL when it could be loaded
bool socketsStarted = false;

// English is the only language the monitor's resource module is made for.
constexpr LANGID kResourceLanguage = 1033;

template <class F>
BOOL Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
  }
  return FALSE;
}

BOOL WINAPI SmEnumPorts(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  return Guarded([&] { return monitor.EnumPorts(name, level, ports, size, needed, returned); });
}
BOOL WINAPI SmOpenPort(LPWSTR name, PHANDLE handle) {
  return Guarded([&] { return monitor.OpenPort(name, handle); });
}
BOOL WINAPI SmStartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  return Guarded([&] { return monitor.StartDocPort(port, printerName, jobId, level, docInfo); });
}
BOOL WINAPI SmWritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written) {
  return Guarded([&] { return monitor.WritePort(port, buffer, size, written); });
}
BOOL WINAPI SmReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read) {
  return Guarded([&] { return monitor.ReadPort(port, buffer, size, read); });
}
BOOL WINAPI SmEndDocPort(HANDLE port) {
  return Guarded([&] { return monitor.EndDocPort(port); });
}
BOOL WINAPI SmClosePort(HANDLE port) {
  return Guarded([&] { return monitor.ClosePort(port); });
}
BOOL WINAPI SmAddPort(LPWSTR name, HWND window, LPWSTR monitorName) {
  return Guarded([&] { return monitor.AddPort(name, window, monitorName); });
}
BOOL WINAPI SmConfigurePort(LPWSTR name, HWND window, LPWSTR portName) {
  return Guarded([&] { return monitor.ConfigurePort(name, window, portName); });
}
BOOL WINAPI SmAddPortEx(LPWSTR name, DWORD level, LPBYTE portInfo, LPWSTR monitorName) {
  return Guarded([&] { return monitor.AddPortEx(name, level, portInfo, monitorName); });
}
BOOL WINAPI SmDeletePort(LPWSTR name, HWND window, LPWSTR portName) {
  return Guarded([&] { return monitor.DeletePort(name, window, portName); });
}
BOOL WINAPI SmGetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                                     LPWSTR outBuffer, DWORD outSize, LPDWORD returned) {
  return Guarded([&] {
    return monitor.GetPrinterDataFromPort(port, controlId, valueName, inBuffer, inSize, outBuffer, outSize, returned);
  });
}
BOOL WINAPI SmSetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved) {
  return Guarded([&] { return monitor.SetPortTimeOuts(port, timeouts, reserved); });
}

// AddPort and ConfigurePort show the dialogs 129 and 130. OpenPortEx is not
// offered.
MONITOREX table = {
    MONITOREX_SIZE_32BIT,
    {SmEnumPorts, SmOpenPort, nullptr, SmStartDocPort, SmWritePort, SmReadPort, SmEndDocPort, SmClosePort,
     SmAddPort, SmAddPortEx, SmConfigurePort, SmDeletePort, SmGetPrinterDataFromPort,
     SmSetPortTimeOuts},
};

// Process attach, in this order: the sockets layer, the resource module,
// then the monitor.
BOOL Attach(HINSTANCE self) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    PortMonitor own;  // the texts of SOCKMON's own resources
    own.Initialize(self);
    orv::sockmon::ShowMessage(own.MonitorName(), own.Text(IDS_SOCKETS_FAILED), MB_ICONERROR);
    return FALSE;
  }
  socketsStarted = true;
  std::u16string resourceName = orv::sockmon::ResourceModuleName(kResourceLanguage);
  boundResources = LoadLibraryW(resourceName.c_str());
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  monitor.SetHelpFile(orv::sockmon::HelpFilePath(platform::base::View(path), resourceName));
  return monitor.Initialize(boundResources ? static_cast<HINSTANCE>(boundResources) : self);
}

void Detach() {
  monitor.Terminate();
  if (boundResources) FreeLibrary(boundResources);
  boundResources = nullptr;
  if (socketsStarted) WSACleanup();
  socketsStarted = false;
}

}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      DisableThreadLibraryCalls(instance);
      return Attach(instance);
    }
    if (reason == DLL_PROCESS_DETACH) Detach();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

ORV_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  try {
    if (!monitor.Initialized()) {
      // Loaded without its DllMain having run: nothing is set up.
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    if (pRegistryRoot == nullptr || *pRegistryRoot == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    monitor.InitializeMonitor(pRegistryRoot);
    return &table;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
  }
  return nullptr;
}

ORV_EXPORT BOOL WINAPI InitializeMonitorEx(LPWSTR, LPMONITOR) { return FALSE; }
