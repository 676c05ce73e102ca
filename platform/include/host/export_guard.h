// The one boundary between C++ and a Windows-style call. Inside, code may
// throw (std::bad_alloc, a socket-layer error); an export never does: its
// body runs inside ExportGuard, which turns anything that escapes into the
// call's documented failure value and the thread's last error.
//
//   BOOL WINAPI SetPrinterW(...) {
//     return ExportGuard(FALSE, [&] { return printers.Set(...); });
//   }
//
// Header-only, so a module that may import only certain calls (PLOTKM, which
// calls nothing but the engine) imports nothing through it when it names
// every field of its policy (setLastError = EngSetLastError).
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/include/winbase.h"

namespace platform::base {

// What the guard does with the last error when the body throws.
struct ExportPolicy {
  // The last error an exception leaves; kKeepLastError leaves whatever the
  // body had set when it threw (the monitors' contract).
  DWORD error = ERROR_NOT_ENOUGH_MEMORY;
  // Called with `where` before the failure value is returned (PLOTKM's
  // "In Call to Drv..." debug line). May be null.
  void (*report)(const char* where) = nullptr;
  const char* where = "";
  // How the error is set. A kernel-mode driver, which may call only the
  // engine, gives EngSetLastError (or kKeepLastError and sets nothing).
  void (*setLastError)(DWORD) = SetLastError;
};

inline constexpr DWORD kKeepLastError = 0xFFFFFFFFu;

// For calls whose result is the error code (the Reg* calls, GetPrinterData,
// WSAStartup): the failure value says what went wrong, the last error stays.
inline constexpr ExportPolicy kErrorAsResult{kKeepLastError};

namespace detail {
inline void OnExportException(const ExportPolicy& policy) noexcept {
  try {
    if (policy.report != nullptr) policy.report(policy.where);
  } catch (...) {
  }
  if (policy.error != kKeepLastError && policy.setLastError != nullptr) policy.setLastError(policy.error);
}
}  // namespace detail

// Runs body() and returns its result, or failValue after an exception.
template <class R, class F>
R ExportGuard(R failValue, F&& body, const ExportPolicy& policy = {}) noexcept {
  try {
    return static_cast<R>(std::forward<F>(body)());
  } catch (...) {
    detail::OnExportException(policy);
    return failValue;
  }
}

// The same for a call without a result (DrvDisablePDEV, a void callback).
template <class F>
void ExportGuardVoid(F&& body, const ExportPolicy& policy = {}) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    detail::OnExportException(policy);
  }
}

// `return Fail(ERROR_INVALID_HANDLE);` in a BOOL call: sets the last error
// and gives FALSE.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace platform::base

using platform::base::ExportGuard;
using platform::base::ExportGuardVoid;
using platform::base::kErrorAsResult;
