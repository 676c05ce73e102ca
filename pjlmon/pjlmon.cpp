// PJLMON.DLL exports: InitializePrintMonitor, InitializeMonitorEx and
// DllMain. The one monitor object is a static, constructed when the module
// is loaded; DllMain's process attach then initialises it.
//
// Every function of the table runs inside the export guard: an exception
// makes it return FALSE, and the last error the work set is kept.
#include "pjlmon/pjl_monitor.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/monitor_forward.h"
#include "platform/include/libloaderapi.h"

namespace {

using orv::pjlmon::PjlMonitor;
using platform::base::kKeepLastError;

constexpr platform::base::ExportPolicy kPolicy{.error = kKeepLastError};

PjlMonitor monitor;

// The MONITOR table's function for a member of the monitor: FALSE after an
// exception, with the last error the member had set.
template <auto Method>
using Forward = platform::base::MonitorForward<&monitor, Method, kKeepLastError>;

MONITOREX monitorTable = {
    MONITOREX_SIZE_32BIT,
    {
        nullptr,  // EnumPorts
        nullptr,  // OpenPort
        Forward<&PjlMonitor::OpenPortEx>::Call,
        Forward<&PjlMonitor::StartDocPort>::Call,
        Forward<&PjlMonitor::WritePort>::Call,
        Forward<&PjlMonitor::ReadPort>::Call,
        Forward<&PjlMonitor::EndDocPort>::Call,
        Forward<&PjlMonitor::ClosePort>::Call,
        nullptr,  // AddPort
        nullptr,  // AddPortEx
        nullptr,  // ConfigurePort
        nullptr,  // DeletePort
        Forward<&PjlMonitor::GetPrinterDataFromPort>::Call,
        nullptr,  // SetPortTimeOuts
    },
};

}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  return ExportGuard(BOOL{FALSE}, [&] {
    if (reason == DLL_PROCESS_ATTACH) monitor.Initialize(instance);
    if (reason == DLL_PROCESS_DETACH) monitor.Terminate();
    return TRUE;
  }, kPolicy);
}

ORV_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot) {
  return ExportGuard(LPMONITOREX{nullptr}, [&]() -> LPMONITOREX {
    // Loaded without the module loader (a plain dlopen), DllMain has not run.
    if (!monitor.Initialized()) monitor.Initialize(nullptr);
    if (!monitor.InitializeMonitor(registryRoot)) return nullptr;
    return &monitorTable;
  }, kPolicy);
}

// The extended start-up of a later spooler is not offered: the spooler then
// uses InitializePrintMonitor.
ORV_EXPORT BOOL WINAPI InitializeMonitorEx(LPWSTR /*registryRoot*/, LPMONITOR /*monitor*/) {
  return FALSE;
}
