// Loading printer drivers and the PDEV and surface lifecycle.
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "platform/include/host/base.h"
#include "platform/engine/gdi_internal.h"
#include "platform/include/host/modules.h"

namespace platform::engine {
namespace {

// Loads printer drivers through either dlopen or the Windows module loader and brings devices up
// and down on top of them. EnableDevice gets its driver from LoadDriver, then creates the PDEV and
// its surface; DisableDevice undoes this in reverse. Devices on the same path share one
// DriverModule, whose last reference disables the driver and unloads it. The mutex is held for a
// whole load, so concurrent callers cannot enable one driver twice.
std::mutex driverMutex;
// Weak entries let a driver unload once its last device is gone. The table is never freed, so it
// stays usable during static destruction.
std::map<std::u16string, std::weak_ptr<DriverModule>>& Drivers() {
  static auto* table = new std::map<std::u16string, std::weak_ptr<DriverModule>>;
  return *table;
}

}  // namespace

ModuleRef OpenModule(std::u16string_view path) {
  ModuleRef m;
  if (!path.empty() && path[0] == u'/') {
    const std::string host = platform::base::ToUtf8(path);
    // RTLD_LOCAL keeps a driver's exports, whose names repeat from driver to driver, out of symbol
    // resolution for other modules.
    m.so = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.so) {
      platform::base::DebugLog(std::string("engine: cannot load module: ") + dlerror());
      SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return m;
  }
  // A view need not be null-terminated, but LoadLibraryW needs a terminated string.
  const std::u16string windowsPath(path);
  m.module = LoadLibraryW(windowsPath.c_str());
  return m;
}

PFN ModuleSymbol(const ModuleRef& m, const char* name) {
  if (m.so) return reinterpret_cast<PFN>(dlsym(m.so, name));
  if (m.module) return reinterpret_cast<PFN>(GetProcAddress(m.module, name));
  return nullptr;
}

void CloseModule(ModuleRef& m) {
  if (m.so) dlclose(m.so);
  if (m.module) FreeLibrary(m.module);
  m = ModuleRef{};
}

// The disable call must precede CloseModule because its code lives in the module. The function
// table wins over a plain export.
DriverModule::~DriverModule() {
  if (auto f = reinterpret_cast<PFN_DrvDisableDriver>(Get(INDEX_DrvDisableDriver))) {
    f();
  } else if (auto g = reinterpret_cast<PFN_DrvDisableDriver>(ModuleSymbol(library, "DrvDisableDriver"))) {
    g();
  }
  CloseModule(library);
}

std::shared_ptr<DriverModule> LoadDriver(std::u16string_view path) {
  std::lock_guard lock(driverMutex);
  std::u16string key(path);
  // An unknown path gets an empty entry here, which locks to null just like an expired one.
  if (auto existing = Drivers()[key].lock()) return existing;
  auto module = std::make_shared<DriverModule>();
  module->path = key;
  module->library = OpenModule(path);
  if (!module->library) return nullptr;
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(ModuleSymbol(module->library, "DrvEnableDriver"));
  if (!enable) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  DRVENABLEDATA ded{};
  if (!enable(ENGINE_VERSION, sizeof ded, &ded) || ded.iDriverVersion < DDI_DRIVER_VERSION_NT4 || !ded.pdrvfn) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_BAD_DRIVER_LEVEL);
    // Clearing the library now means the destructor finds no DrvDisableDriver to call for a driver
    // that never got enabled.
    CloseModule(module->library);
    return nullptr;
  }
  // If an index occurs twice, the later function wins.
  for (ULONG i = 0; i < ded.c; ++i) module->functions[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  Drivers()[key] = module;
  return module;
}

std::unique_ptr<Device> EnableDevice(std::u16string_view driverPath, std::u16string_view printerName,
                                     std::u16string_view logAddress, std::vector<BYTE>& devmode, HANDLE printer) {
  auto module = LoadDriver(driverPath);
  if (!module) return nullptr;
  auto enablePdev = reinterpret_cast<PFN_DrvEnablePDEV>(module->Get(INDEX_DrvEnablePDEV));
  if (!enablePdev) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto device = std::make_unique<Device>();
  device->driver = module;
  device->printer = printer;
  device->deviceName = std::u16string(printerName);
  device->logAddress = logAddress.empty() ? device->deviceName : std::u16string(logAddress);
  // The driver receives writable pointers, so it gets local copies that last only until this
  // function returns.
  std::u16string address = device->logAddress;
  std::u16string deviceName = device->deviceName;
  HSURF patterns[HS_DIAGCROSS + 1] = {};
  // A buffer too short for a DEVMODEW is passed as null rather than read past its end.
  DEVMODEW* pdm = devmode.size() >= sizeof(DEVMODEW) ? reinterpret_cast<DEVMODEW*>(devmode.data()) : nullptr;
  // The HDEV is the Device's own address, so the object must stay at that address while the driver
  // holds the handle.
  device->dhpdev = enablePdev(pdm, address.data(), HS_DIAGCROSS + 1, patterns, sizeof(GDIINFO),
                              reinterpret_cast<ULONG*>(&device->gdiInfo), sizeof(DEVINFO), &device->devInfo,
                              ToHdev(device.get()), deviceName.data(), printer);
  if (!device->dhpdev) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(module->Get(INDEX_DrvCompletePDEV)))
    complete(device->dhpdev, ToHdev(device.get()));
  auto enableSurface = reinterpret_cast<PFN_DrvEnableSurface>(module->Get(INDEX_DrvEnableSurface));
  device->hsurf = enableSurface ? enableSurface(device->dhpdev) : nullptr;
  if (!device->hsurf) {
    if (auto disable = reinterpret_cast<PFN_DrvDisablePDEV>(module->Get(INDEX_DrvDisablePDEV)))
      disable(device->dhpdev);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A surface the driver has already associated is left alone, keeping its hooks.
  if (Surface* s = LookupSurface(device->hsurf); s && !s->device) EngAssociateSurface(device->hsurf, ToHdev(device.get()), 0);
  return device;
}

void DisableDevice(std::unique_ptr<Device>& device, BrushCache& cache) {
  if (!device) return;
  // Realized brushes go first, while the PDEV and the driver are still there.
  cache.Clear();
  if (auto f = reinterpret_cast<PFN_DrvDisableSurface>(device->Get(INDEX_DrvDisableSurface))) f(device->dhpdev);
  // A driver that leaves its surface behind does not leak it.
  if (device->hsurf && LookupSurface(device->hsurf)) EngDeleteSurface(device->hsurf);
  if (auto f = reinterpret_cast<PFN_DrvDisablePDEV>(device->Get(INDEX_DrvDisablePDEV))) f(device->dhpdev);
  // This may drop the last driver reference and unload its code, so it follows every driver call.
  device.reset();
}

}  // namespace platform::engine
