// CADMSG is a resource-only module: its entry point accepts every reason.
#include "platform/include/windef.h"

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
