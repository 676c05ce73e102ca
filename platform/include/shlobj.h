// The shell's special folders: SHGetFolderPath, as SHFOLDER.DLL (and the
// shell) give it. Programs load SHFOLDER.DLL and take the call by name; the
// stand-in layer provides it as a built-in system module.
#pragma once

#include "platform/include/windef.h"

#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROGRAM_FILES_COMMON 0x002B
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

ORV_BEGIN_EXTERN_C
// The folder's Windows path into path (MAX_PATH characters), without a
// trailing backslash. The program files folders are the registry's
// "ProgramFilesDir" and "CommonFilesDir" under HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion" (SHGFP_TYPE_CURRENT), else
// "C:\Program Files" and "C:\Program Files\Common Files". CSIDL_FLAG_CREATE
// makes the folder when it is missing. S_OK; E_INVALIDARG for an unknown
// folder or a NULL path; a folder that does not exist gives S_FALSE from
// the ANSI form and E_FAIL from the wide one, with path empty.
HRESULT WINAPI SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
typedef HRESULT(WINAPI* PFNSHGETFOLDERPATHA)(HWND, int, HANDLE, DWORD, LPSTR);
ORV_END_EXTERN_C
