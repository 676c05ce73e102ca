// The test module: a DllMain that records attach and detach, and exports the
// tests call through GetProcAddress.
#include "platform/include/host/modules.h"

namespace {
int attachCount = 0;
HINSTANCE self = nullptr;
void (*detachHook)(HINSTANCE) = nullptr;
}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
#ifdef TEST_MODULE_REFUSES
  if (reason == DLL_PROCESS_ATTACH) return FALSE;
#endif
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    ++attachCount;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && detachHook != nullptr) {
    detachHook(instance);
  }
  return TRUE;
}

ORV_EXPORT int TestModuleAttachCount() { return attachCount; }
ORV_EXPORT HINSTANCE TestModuleInstance() { return self; }
ORV_EXPORT void TestModuleSetDetachHook(void (*hook)(HINSTANCE)) { detachHook = hook; }
// Loads a module by bare name on behalf of this module, so the search starts
// in this module's directory.
ORV_EXPORT HMODULE TestModuleLoadByName(LPCWSTR name) { return LoadLibraryW(name); }
