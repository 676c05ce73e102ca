// A resource module for the window system's tests.
#include "platform/base/win_types.h"

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
