// A user-mode printer driver for the spooler's tests: it marks the job
// stream so a test can see that every buffer passed through it, and writes
// with the WritePrinter it takes from SPOOLSS.DLL. It refuses a job when the
// printer data value "Refuse" exists.
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/spooler.h"

namespace {

using WritePrinterFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD);
using GetPrinterDataFn = DWORD(WINAPI*)(HANDLE, LPWSTR, LPDWORD, LPBYTE, DWORD, LPDWORD);

struct Job {
  HANDLE printer;
  WritePrinterFn write;
  int pages = 0;
};

BOOL Write(Job* job, const std::string& text) {
  DWORD written = 0;
  return job->write(job->printer, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written);
}

}  // namespace

ORV_EXPORT HANDLE WINAPI DrvSplStartDoc(HANDLE printer, DWORD jobId) {
  HMODULE router = LoadLibraryW(u"SPOOLSS.DLL");
  if (!router) return nullptr;
  auto write = reinterpret_cast<WritePrinterFn>(GetProcAddress(router, "WritePrinter"));
  auto get = reinterpret_cast<GetPrinterDataFn>(GetProcAddress(router, "GetPrinterDataW"));
  if (!write || !get) return nullptr;
  DWORD type = 0, needed = 0;
  if (get(printer, const_cast<LPWSTR>(u"Refuse"), &type, nullptr, 0, &needed) != ERROR_FILE_NOT_FOUND) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return nullptr;
  }
  auto* job = new Job{printer, write};
  Write(job, "[start " + std::to_string(jobId) + "]");
  return job;
}

ORV_EXPORT BOOL WINAPI DrvSplWritePrinter(HANDLE driver, LPVOID buffer, DWORD size, LPDWORD written) {
  auto* job = static_cast<Job*>(driver);
  if (!Write(job, "<")) return FALSE;
  if (!job->write(job->printer, buffer, size, written)) return FALSE;
  return Write(job, ">");
}

ORV_EXPORT BOOL WINAPI DrvSplStartPage(HANDLE driver) {
  static_cast<Job*>(driver)->pages += 1;
  return TRUE;
}
ORV_EXPORT BOOL WINAPI DrvSplEndPage(HANDLE) { return TRUE; }

ORV_EXPORT void WINAPI DrvSplEndDoc(HANDLE driver) {
  auto* job = static_cast<Job*>(driver);
  Write(job, "[end " + std::to_string(job->pages) + " pages]");
}
ORV_EXPORT void WINAPI DrvSplAbort(HANDLE) {}
ORV_EXPORT void WINAPI DrvSplClose(HANDLE driver) { delete static_cast<Job*>(driver); }
