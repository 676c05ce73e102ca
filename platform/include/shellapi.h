// ShellExecuteW: the shell's way to start a program by its file.
#pragma once

#include "platform/include/windef.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

ORV_BEGIN_EXTERN_C
// Verbs "open" (or NULL) start a program file (".exe" or ".com") with
// CreateProcessW: parameters are its arguments after the program's name,
// directory its working folder; the window and show command change nothing
// for a program without a window. Documents and other verbs have no
// association here (SE_ERR_NOASSOC). The shell does not wait: the program
// runs on. Returns a value above 32 on success, else SE_ERR_* (and the last
// error).
HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT showCommand);
ORV_END_EXTERN_C
