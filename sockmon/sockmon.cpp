// SOCKMON.DLL's exports: DllMain, InitializePrintMonitor and
// InitializeMonitorEx, and the functions of its MONITOR table. Each runs the
// monitor inside the export guard.
#include "platform/include/host/export_guard.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/monitor_forward.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/winsock.h"
#include "platform/include/winuser.h"
#include "platform/include/host/base.h"
#include "sockmeng/resource.h"
#include "sockmon/port_monitor.h"

namespace {

using orv::sockmon::PortMonitor;

PortMonitor monitor;  // one per process
platform::modules::UniqueModule boundResources;  // SOCKMENG.DLL when it could be loaded
bool socketsStarted = false;

// English is the only language the monitor's resource module is made for.
constexpr LANGID kResourceLanguage = 1033;

// The MONITOR table's function for a member of the monitor: the same
// parameters and the member's result. An exception (only a failed
// allocation gets this far: the socket layer's are caught in each port
// call) becomes FALSE with ERROR_NOT_ENOUGH_MEMORY.
template <auto Method>
using Forward = platform::base::MonitorForward<&monitor, Method>;

// AddPort and ConfigurePort show the dialogs 129 and 130. OpenPortEx is not
// offered.
MONITOREX table = {
    MONITOREX_SIZE_32BIT,
    {
        Forward<&PortMonitor::EnumPorts>::Call,
        Forward<&PortMonitor::OpenPort>::Call,
        nullptr,  // OpenPortEx
        Forward<&PortMonitor::StartDocPort>::Call,
        Forward<&PortMonitor::WritePort>::Call,
        Forward<&PortMonitor::ReadPort>::Call,
        Forward<&PortMonitor::EndDocPort>::Call,
        Forward<&PortMonitor::ClosePort>::Call,
        Forward<&PortMonitor::AddPort>::Call,
        Forward<&PortMonitor::AddPortEx>::Call,
        Forward<&PortMonitor::ConfigurePort>::Call,
        Forward<&PortMonitor::DeletePort>::Call,
        Forward<&PortMonitor::GetPrinterDataFromPort>::Call,
        Forward<&PortMonitor::SetPortTimeOuts>::Call,
    },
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
  boundResources.reset(LoadLibraryW(resourceName.c_str()));
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  monitor.SetHelpFile(orv::sockmon::HelpFilePath(platform::base::View(path), resourceName));
  return monitor.Initialize(boundResources ? static_cast<HINSTANCE>(boundResources.get()) : self);
}

void Detach() {
  monitor.Terminate();
  boundResources.reset();
  if (socketsStarted) WSACleanup();
  socketsStarted = false;
}

}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  return ExportGuard(BOOL{FALSE}, [&] {
    if (reason == DLL_PROCESS_ATTACH) {
      DisableThreadLibraryCalls(instance);
      return Attach(instance);
    }
    if (reason == DLL_PROCESS_DETACH) Detach();
    return TRUE;
  }, {.error = platform::base::kKeepLastError});
}

ORV_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  return ExportGuard(LPMONITOREX{nullptr}, [&]() -> LPMONITOREX {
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
  });
}

ORV_EXPORT BOOL WINAPI InitializeMonitorEx(LPWSTR, LPMONITOR) { return FALSE; }
