// Which build of the settings library this is: ORV_SETTINGS_KERNEL_MODE is
// 1 for the kernel-mode build linked into PLOTKM (printer data through the
// engine, no writes, no texts) and 0 for the user-mode build of PLOTUI and
// PLOTUM. Private to the library's sources.
//
// A kernel-mode driver may call only the engine's services, so the few
// system calls both builds make go through the helpers below, which pick the
// engine's form (EngAllocMem, EngGetPrinter, ...) in the kernel-mode build.
// The other build's call sits in a discarded `if constexpr` branch and is
// never referenced, not even by an unoptimised build.
#pragma once

#ifndef ORV_SETTINGS_KERNEL_MODE
#error "the settings library is built with ORV_SETTINGS_KERNEL_MODE set to 0 or 1"
#endif

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/include/host/base.h"
#include "platform/include/winbase.h"
#include "platform/include/winddi.h"
#include "platform/include/winspool.h"

namespace orv::settings {
inline constexpr bool kKernelMode = ORV_SETTINGS_KERNEL_MODE != 0;

// The pool tag of the kernel-mode build's engine blocks: "ORVS".
inline constexpr ULONG kPoolTag = 0x5356524F;

// A zero-filled block: EngAllocMem in kernel mode, GlobalAlloc(GPTR) else.
inline void* AllocBlock(size_t size) {
  if constexpr (kKernelMode)
    return EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(size), kPoolTag);
  else
    return GlobalAlloc(GPTR, size);
}

inline void FreeBlock(void* block) {
  if constexpr (kKernelMode)
    EngFreeMem(block);
  else
    GlobalFree(block);
}

inline void SetError(DWORD error) {
  if constexpr (kKernelMode)
    EngSetLastError(error);
  else
    SetLastError(error);
}

inline BOOL GetPrinterInfo(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  if constexpr (kKernelMode)
    return EngGetPrinter(printer, level, buffer, size, needed);
  else
    return GetPrinterW(printer, level, buffer, size, needed);
}

// In the ANSI code page; characters it lacks become '?'.
inline std::string AnsiText(std::u16string_view text) {
  if constexpr (kKernelMode) {
    // Windows-1252 has one byte a character.
    std::string out(text.size(), '\0');
    std::u16string copy(text);
    ULONG stored = 0;
    EngUnicodeToMultiByteN(out.data(), static_cast<ULONG>(out.size()), &stored, copy.data(),
                           static_cast<ULONG>(copy.size() * sizeof(char16_t)));
    out.resize(stored);
    return out;
  } else {
    return platform::base::ToAnsi(text);
  }
}

}  // namespace orv::settings
