// Modules and resources: LoadLibrary/GetProcAddress/FreeLibrary over dlopen,
// built-in system modules, the resource calls and file version information.
//
// Modules are ELF shared objects that keep their Windows file names
// (PLOTRES.DLL) and are found by Windows paths in the virtual root
// (platform/files). HMODULE/HINSTANCE values are handles of this layer, not
// load addresses. A module's resources are the blob the resource compiler
// put in its ELF section ".orvrsrc" (see cmake/OrvResources.cmake); they
// are read from the file, so LOAD_LIBRARY_AS_DATAFILE and the version calls
// never run the module's code.
//
// A module's entry point is its export "DllMain" (declare it
// ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)); it is called with
// DLL_PROCESS_ATTACH after loading and DLL_PROCESS_DETACH before unloading,
// never with thread notifications, and not at process exit.
//
// The running program (GetModuleHandleW(NULL)) has the Windows path of its
// executable when that lies inside the root, else
// C:\WINDOWS\system32\<program name>.exe (".exe" added when the name has no
// extension); its resources are read from its own executable.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/include/verrsrc.h"
#include "platform/include/winbase.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// On Windows FARPROC returns INT_PTR. Here it is void(*)(void), the one
// function type g++ lets callers cast to any other without
// -Wcast-function-type, so "(PFN_X)GetProcAddress(m, "X")" builds warning-free.
typedef void(WINAPI* FARPROC)(void);
typedef BOOL(WINAPI* PDLLMAIN)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Resource types.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

// VS_FIXEDFILEINFO, the root block "\" of version information (its flag and
// type values are in verrsrc.h).
#pragma pack(push, 1)
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52 && offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8 &&
              offsetof(VS_FIXEDFILEINFO, dwFileType) == 36);

ORV_BEGIN_EXTERN_C
// ---- loading ---------------------------------------------------------------
// A full or relative Windows path, or a bare name (".DLL" added when it has
// no extension) looked up among the system modules and the loaded modules,
// then in the calling module's directory and the system directory. A module
// already loaded from the same file gets its count raised. After dlopen the
// module's exported DllMain runs with DLL_PROCESS_ATTACH; FALSE unloads it
// again (ERROR_DLL_INIT_FAILED). Failures return NULL with the last error:
// ERROR_MOD_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not a loadable
// module or damaged resources), ERROR_PROC_NOT_FOUND (a symbol it needs is
// missing), or the path error of the root; dlerror's text goes to the debug log.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// LOAD_LIBRARY_AS_DATAFILE (and _EXCLUSIVE, LOAD_LIBRARY_AS_IMAGE_RESOURCE):
// only the resources are read; nothing runs and GetProcAddress finds
// nothing. Other flags are accepted and ignored. file must be NULL.
HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);
// Lowers the count; at 0, DllMain runs with DLL_PROCESS_DETACH and the module
// is closed. The program and system modules are never unloaded.
BOOL WINAPI FreeLibrary(HMODULE module);
// An export of that module itself (not of the libraries it links), by name.
// Ordinals are not supported: NULL with ERROR_PROC_NOT_FOUND.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// NULL gives the program. Does not change the count.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address in
// the module sought (code of the platform libraries counts as the
// program's). The count is raised unless _UNCHANGED_REFCOUNT or _PIN (which
// keeps the module loaded for good) is given.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// The Windows path; a short buffer gets size - 1 characters and the NUL, the
// result is size and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Accepted; this layer never sends thread notifications.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

// ---- resources -----------------------------------------------------------------
// A NULL module is the program. Names and types are MAKEINTRESOURCE ids,
// "#123" or names (compared without regard to case).
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
BOOL WINAPI FreeResource(HGLOBAL resourceData);  // nothing to free: FALSE
// Copies at most bufferMax - 1 characters and a NUL and returns the number
// copied. bufferMax 0: *(LPCWSTR*)buffer receives a read-only pointer to the
// text (not NUL-terminated) and the result is its length. A missing or empty
// text gives 0 with ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_TYPE_NOT_FOUND
// when the module has no string table at all).
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
// The menu, icon and bitmap objects belong to the window system and the
// graphics engine, which install factories (resources.h); without one, the
// handles are this layer's records (LookupMenu, LookupImage).
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// IMAGE_BITMAP or IMAGE_ICON; LR_LOADFROMFILE takes name as a Windows path
// of a .bmp or .ico file. cx, cy choose among the icon's images (0: 32 × 32,
// or the first image's size with LR_DEFAULTSIZE).
HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);

// ---- version information ---------------------------------------------------------
// Read from the file on disk; the module is not loaded. A file without version
// information gives 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (no resources at all:
// ERROR_RESOURCE_DATA_NOT_FOUND; not a module: ERROR_BAD_FORMAT; missing:
// ERROR_FILE_NOT_FOUND). *handle is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies the version resource (cut to size when size is short) into data.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO (length 52), "\VarFileInfo\Translation" the
// translation array (length in bytes), "\StringFileInfo\040904b0\Key" the
// text (length in characters with the NUL). Keys compare without regard to
// case. The A form returns Windows-1252 texts, kept inside the block.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
ORV_END_EXTERN_C
