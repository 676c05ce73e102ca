// A resource module for the window system's tests.
#include "platform/include/windef.h"

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
