// CADPLOT7.HDI: the plot module the CAD host loads. Its one export creates
// the plot device; the host deletes it through its virtual destructor.
#include "cadplot7/optimized_device.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/windef.h"

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) orv::cadplot7::SetModuleInstance(instance);
  return TRUE;
}

// NULL when the host's allocator has no memory for the device.
ORV_EXPORT GDI_Plotter_Device* HD_Create_Plotter_Device() {
  return ExportGuard(static_cast<GDI_Plotter_Device*>(nullptr),
                     [] { return static_cast<GDI_Plotter_Device*>(new orv::cadplot7::OptimizedPlotterDevice); });
}
