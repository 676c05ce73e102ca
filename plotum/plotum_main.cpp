// PLOTUM, the user-mode printer driver the spooler calls around and during
// every job of the printer (printer data "SPLUserModePrinterDriver"). It asks
// for account data when the printer requires it and puts the accounting PJL
// lines into the job ticket. The exports keep the spooler's signatures; no
// exception leaves them.
#include "platform/include/winbase.h"
#include "platform/include/libloaderapi.h"
#include "plotum/job_filter.h"

using orv::plotum::Filter;

ORV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    orv::plotum::AttachModule(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    orv::plotum::DetachModule();
  }
  return TRUE;
}

// The driver handle for the job, or NULL to refuse it (the person cancelled
// the accounting dialog, or no memory).
ORV_EXPORT HANDLE WINAPI DrvSplStartDoc(HANDLE hPrinter, DWORD JobId) {
  try {
    return Filter().StartDoc(hPrinter, JobId);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Every buffer of the job; *pcWritten reports the caller's bytes (never the
// inserted lines).
ORV_EXPORT BOOL WINAPI DrvSplWritePrinter(HANDLE hDriver, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  try {
    return Filter().WritePrinter(hDriver, pBuf, cbBuf, pcWritten);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

ORV_EXPORT void WINAPI DrvSplEndDoc(HANDLE hDriver) {
  try {
    Filter().EndDoc(hDriver);
  } catch (...) {
  }
}

ORV_EXPORT void WINAPI DrvSplClose(HANDLE hDriver) {
  try {
    Filter().Close(hDriver);
  } catch (...) {
  }
}

ORV_EXPORT BOOL WINAPI DrvSplStartPage(HANDLE hDriver) { return Filter().StartPage(hDriver); }

ORV_EXPORT BOOL WINAPI DrvSplEndPage(HANDLE hDriver) { return Filter().EndPage(hDriver); }

ORV_EXPORT void WINAPI DrvSplAbort(HANDLE hDriver) {
  try {
    Filter().Abort(hDriver);
  } catch (...) {
  }
}
