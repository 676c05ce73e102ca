// The per-job record and the job filter behind the seven DrvSpl* exports.
#pragma once

#include "platform/include/host/modules.h"
#include "platform/include/winbase.h"
#include "plotum/inserter.h"
#include "settings/devmode.h"

namespace orv::plotum {

// SPLJOB status bits (bookkeeping).
inline constexpr DWORD kJobStarted = 1;
inline constexpr DWORD kJobEnded = 2;
inline constexpr DWORD kJobAborted = 4;

using WritePrinterFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD);

// The record behind a driver handle, in fixed global memory from
// DrvSplStartDoc to DrvSplClose. Never stored or handed to another module:
// the spooler only passes its address back.
struct SPLJOB {
  char signature[4];  // "Dorv"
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

// The seven entry points; the filter keeps no state of its own.
class JobFilter {
 public:
  HANDLE StartDoc(HANDLE printer, DWORD jobId);
  BOOL WritePrinter(HANDLE driver, LPVOID buffer, DWORD size, LPDWORD written);
  void EndDoc(HANDLE driver);
  void Close(HANDLE driver);
  BOOL StartPage(HANDLE driver);
  BOOL EndPage(HANDLE driver);
  void Abort(HANDLE driver);
};

// Module state: set up at process attach, taken down at detach.
void AttachModule(HINSTANCE instance);
void DetachModule();
JobFilter& Filter();

}  // namespace orv::plotum
