// PLOTRES is a resource-only module: its entry point accepts every reason.
#include "platform/include/windef.h"

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
