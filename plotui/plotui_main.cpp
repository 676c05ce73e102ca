// PLOTUI, the printer interface module. This file holds its start-up; the
// window procedures of the dialog framework (framework.h) are exported from
// here under their Windows names. The printer interface entry points join
// them in the sources that implement them.
#include "dialogs/framework.h"

namespace orv::plotui {
// The module instance, stored at process attach (kept with the sheets, which use it).
extern HINSTANCE moduleInstance;
}  // namespace orv::plotui

// Stores a handle and can fail in no way, so it needs no export guard.
ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) orv::plotui::moduleInstance = instance;
  return TRUE;
}
