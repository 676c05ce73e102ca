// Starting programs and waiting for them. A program is a host executable
// inside the virtual root, named by its Windows path; it runs as its own host
// process with the same root (the child's ORV_ROOT is this process's root).
// Wait for it with WaitForSingleObject on the process handle and read its
// exit code with GetExitCodeProcess; close both handles with CloseHandle.
#pragma once

#include "platform/include/winbase.h"

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_NO_WINDOW 0x08000000u
#define DETACHED_PROCESS 0x00000008u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

ORV_BEGIN_EXTERN_C
// applicationName, when given, is the program's Windows path; commandLine
// then gives the arguments after its first word (the program's own name).
// Without applicationName the first word of commandLine is the program: a
// bare name is looked for in the system and Windows directories, with ".exe"
// added when it has no extension. The command line is split into arguments
// as the C runtime's start-up code does on Windows (spaces separate, double
// quotes group, backslashes escape quotes only); no shell ever sees it.
// currentDirectory, when given, is the child's working folder (a Windows
// path). Standard input, output and error are inherited, or with
// STARTF_USESTDHANDLES the given file handles (from CreateFileW; NULL keeps
// the parent's); so is the environment, with ORV_ROOT set to the root. No
// other descriptor is inherited. CREATE_SUSPENDED and
// an environment block are not supported (ERROR_NOT_SUPPORTED).
// Errors: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a missing program,
// ERROR_ACCESS_DENIED for a path out of the root or a folder,
// ERROR_BAD_EXE_FORMAT for a file that is no executable.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the process runs; then its exit status, or 128 plus the
// signal number for a process a signal ended (as shells report it).
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD WINAPI GetProcessId(HANDLE process);
ORV_END_EXTERN_C
