// The per-job record and the job filter behind the seven DrvSpl* exports.
#pragma once

#include <mutex>

#include "platform/include/host/handle_table.h"
#include "platform/include/host/modules.h"
#include "platform/include/winbase.h"
#include "plotum/inserter.h"
#include "settings/devmode.h"

namespace orv::plotum {

// SPLJOB status bits (bookkeeping).
inline constexpr DWORD kJobStarted = 1;
inline constexpr DWORD kJobEnded = 2;
inline constexpr DWORD kJobAborted = 4;

// "Dorv" in memory order, the mark of a live SPLJOB.
inline constexpr DWORD kJobSignature = 0x76726F44;

using WritePrinterFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD);

// The record behind a driver handle, from DrvSplStartDoc to DrvSplClose.
// Never stored or handed to another module: the spooler only passes its
// address back.
struct SPLJOB {
  DWORD signature = kJobSignature;
  HANDLE hPrinter;
  DWORD jobId;
  DWORD status;
  BOOL insertPending;
  // The printer's settings at the start of the job: DEVMODEW and DMEXTRA.
  alignas(8) BYTE devmode[settings::kDevmodeSize];
  DWORD writeCount;
  DWORD startPageCount;
  DWORD endPageCount;
  // The router's WritePrinter, which writes to the spool file without
  // coming back through this driver, and the router module it is from.
  platform::modules::UniqueModule router;
  WritePrinterFn writePrinter;
  AccountingInserter inserter;

  DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(devmode); }
  settings::DMEXTRA* Extra() { return settings::Extra(Devmode()); }
};

// The seven entry points and the jobs they have started. A handle that is
// not a started, unclosed job of this filter is refused (ERROR_INVALID_HANDLE
// where the call has a result).
class JobFilter {
 public:
  HANDLE StartDoc(HANDLE printer, DWORD jobId);
  BOOL WritePrinter(HANDLE driver, LPVOID buffer, DWORD size, LPDWORD written);
  void EndDoc(HANDLE driver);
  void Close(HANDLE driver);
  BOOL StartPage(HANDLE driver);
  BOOL EndPage(HANDLE driver);
  void Abort(HANDLE driver);

 private:
  SPLJOB* Find(HANDLE driver);

  std::mutex mutex;  // around the table, not the jobs: each job is the spooler's one thread's
  platform::base::HandleTable<SPLJOB, &SPLJOB::signature, kJobSignature> jobs;
};

// Module state: set up at process attach, taken down at detach.
void AttachModule(HINSTANCE instance);
void DetachModule();
JobFilter& Filter();

}  // namespace orv::plotum
