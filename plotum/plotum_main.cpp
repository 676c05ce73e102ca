// PLOTUM, the user-mode printer driver the spooler calls around and during
// every job of the printer (printer data "SPLUserModePrinterDriver"). It asks
// for account data when the printer requires it and puts the accounting PJL
// lines into the job ticket. The exports keep the spooler's signatures; no
// exception leaves them.
#include "platform/include/host/export_guard.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/winbase.h"
#include "plotum/job_filter.h"

using orv::plotum::Filter;

namespace {
// The void calls have no failure to report: an exception leaves the last
// error as it was.
constexpr platform::base::ExportPolicy kKeepError{.error = platform::base::kKeepLastError};
}  // namespace

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  return ExportGuard(BOOL{FALSE}, [&] {
    if (reason == DLL_PROCESS_ATTACH) {
      orv::plotum::AttachModule(instance);
      DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
      orv::plotum::DetachModule();
    }
    return TRUE;
  }, kKeepError);
}

// The driver handle for the job, or NULL to refuse it (the person cancelled
// the accounting dialog, or no memory).
ORV_EXPORT HANDLE WINAPI DrvSplStartDoc(HANDLE hPrinter, DWORD JobId) {
  return ExportGuard(HANDLE{nullptr}, [&] { return Filter().StartDoc(hPrinter, JobId); });
}

// Every buffer of the job; *pcWritten reports the caller's bytes (never the
// inserted lines).
ORV_EXPORT BOOL WINAPI DrvSplWritePrinter(HANDLE hDriver, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return ExportGuard(BOOL{FALSE}, [&] { return Filter().WritePrinter(hDriver, pBuf, cbBuf, pcWritten); });
}

ORV_EXPORT void WINAPI DrvSplEndDoc(HANDLE hDriver) {
  ExportGuardVoid([&] { Filter().EndDoc(hDriver); }, kKeepError);
}

ORV_EXPORT void WINAPI DrvSplClose(HANDLE hDriver) {
  ExportGuardVoid([&] { Filter().Close(hDriver); }, kKeepError);
}

ORV_EXPORT BOOL WINAPI DrvSplStartPage(HANDLE hDriver) {
  return ExportGuard(BOOL{FALSE}, [&] { return Filter().StartPage(hDriver); });
}

ORV_EXPORT BOOL WINAPI DrvSplEndPage(HANDLE hDriver) {
  return ExportGuard(BOOL{FALSE}, [&] { return Filter().EndPage(hDriver); });
}

ORV_EXPORT void WINAPI DrvSplAbort(HANDLE hDriver) {
  ExportGuardVoid([&] { Filter().Abort(hDriver); }, kKeepError);
}
