#include "plotum/job_filter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/include/host/files.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/winuser.h"
#include "dialogs/accounting_dialogs.h"
#include "settings/model_info.h"
#include "settings/printer_info.h"

namespace orv::plotum {
namespace {

// PLOTRES: "Unable to print because no account information has been entered."
constexpr UINT kTextNoAccount = 5020;

// One lock for the whole process: reading the settings, the accounting
// dialog and the write of the saved record are one job at a time.
CRITICAL_SECTION jobLock;
bool jobLockReady = false;
HINSTANCE moduleInstance = nullptr;
JobFilter filter;

class PrinterSink : public ByteSink {
 public:
  explicit PrinterSink(SPLJOB* job) : job(job) {}
  BOOL Write(const void* data, DWORD size) override {
    DWORD written = 0;
    return job->writePrinter(job->hPrinter, const_cast<void*>(data), size, &written);
  }

 private:
  SPLJOB* job;
};

// The accounting questions of the job's settings: FALSE when the person
// gave no account data (the job is then not printed). Called under the lock.
bool AskTheUser(SPLJOB* job) {
  std::unique_ptr<settings::ModelInfo> model = settings::ModelInfo::ForPrinter(job->hPrinter);
  std::u16string resPath = platform::files::DriverDirectory() + u"\\PLOTRES.DLL";
  // The resource context: the dialog templates come from PLOTRES.
  const platform::modules::UniqueModule resModule(LoadLibraryW(resPath.c_str()));
  INT_PTR answer = plotui::AskForAccount(resModule.get(), GetDesktopWindow(), job->Devmode(), model.get());
  if (answer != IDOK) {
    std::u16string text = model->LoadText(kTextNoAccount);
    MessageBoxW(nullptr, text.c_str(), text.c_str(), MB_OK);
    return false;
  }
  // Written whatever the save flag: the record holds the data until the end of the job.
  settings::DevmodeWrapper(job->Devmode()).WriteAccounting(job->hPrinter);
  return true;
}

}  // namespace

void AttachModule(HINSTANCE instance) {
  moduleInstance = instance;
  if (!jobLockReady) InitializeCriticalSection(&jobLock);
  jobLockReady = true;
}

void DetachModule() {
  if (jobLockReady) DeleteCriticalSection(&jobLock);
  jobLockReady = false;
}

JobFilter& Filter() { return filter; }

HANDLE JobFilter::StartDoc(HANDLE printer, DWORD jobId) {
  if (!jobLockReady) AttachModule(moduleInstance);
  platform::base::CriticalSectionLock lock(jobLock);
  // Freed on every way out but the last, also when a settings read throws.
  auto owner = std::make_unique<SPLJOB>();
  SPLJOB* job = owner.get();
  job->hPrinter = printer;

  job->router.reset(LoadLibraryW(u"SPOOLSS.DLL"));
  if (job->router)
    job->writePrinter = reinterpret_cast<WritePrinterFn>(GetProcAddress(job->router.get(), "WritePrinter"));
  if (!job->writePrinter) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }

  // The printer's own devmode (defaults stored when it has none or not
  // this driver's), completed from the printer data and the saved record.
  {
    settings::DevmodeWrapper settingsCopy(job->Devmode());
    std::optional<settings::PrinterInfo> info = settings::QueryPrinterInfo(printer);
    settingsCopy.LoadPrinterDevmode(printer, info ? info->printerName.c_str() : nullptr);
    settingsCopy.ReadPrinterData(printer);
  }

  const settings::DMEXTRA* x = job->Extra();
  const bool ask = x->dmxAccountingSave == 0 && x->dmxAccountingMode != 0 &&
                   (x->dmxAccountingMode == 2 || x->dmxAccountingEnable != 0);
  if (ask && !AskTheUser(job)) {
    platform::base::DebugLog("PLOTUM: job refused, no account information entered");
    SetLastError(ERROR_PRINT_CANCELLED);
    return nullptr;
  }

  job->jobId = jobId;
  job->status = kJobStarted;
  job->insertPending = TRUE;
  job->writeCount = job->startPageCount = job->endPageCount = 0;
  job->inserter = AccountingInserter(AccountingLines(*job->Extra()));
  std::lock_guard tableLock(mutex);
  return jobs.Add(std::move(owner));
}

SPLJOB* JobFilter::Find(HANDLE driver) {
  std::lock_guard tableLock(mutex);
  return jobs.Find(driver);
}

BOOL JobFilter::WritePrinter(HANDLE driver, LPVOID buffer, DWORD size, LPDWORD written) {
  SPLJOB* job = Find(driver);
  if (!job) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  job->writeCount += 1;
  if (!job->insertPending || job->Extra()->dmxAccountingEnable == 0)
    return job->writePrinter(job->hPrinter, buffer, size, written);
  PrinterSink sink(job);
  BOOL ok = job->inserter.Write(buffer, size, sink, written);
  job->insertPending = job->inserter.Pending() ? TRUE : FALSE;
  return ok;
}

void JobFilter::EndDoc(HANDLE driver) {
  SPLJOB* job = Find(driver);
  if (!job) return;
  // Bytes kept back while a marker might have been starting.
  if (job->insertPending && job->Extra()->dmxAccountingEnable != 0) {
    PrinterSink sink(job);
    if (!job->inserter.Finish(sink)) platform::base::DebugLog("PLOTUM: the end of the job could not be written");
    job->insertPending = FALSE;
  }
  settings::DMEXTRA* x = job->Extra();
  if (x->dmxAccountingSave == 0) {
    // Account data that is not to be remembered is forgotten with the job.
    x->dmxAccount = 0;
    x->dmxSubAccount = 0;
    std::fill(std::begin(x->dmxJBAUserID), std::end(x->dmxJBAUserID), u'\0');
    std::fill(std::begin(x->dmxJBAAccountID), std::end(x->dmxJBAAccountID), u'\0');
    settings::DevmodeWrapper(job->Devmode()).WriteAccounting(job->hPrinter);
  }
  if (!jobLockReady) AttachModule(moduleInstance);
  platform::base::CriticalSectionLock lock(jobLock);
  job->status |= kJobEnded;
}

void JobFilter::Close(HANDLE driver) {
  std::unique_ptr<SPLJOB> job;  // released after the table's lock
  std::lock_guard tableLock(mutex);
  if (jobs.Find(driver)) job = jobs.Remove(driver);
}

BOOL JobFilter::StartPage(HANDLE driver) {
  if (SPLJOB* job = Find(driver)) job->startPageCount += 1;
  return TRUE;
}

BOOL JobFilter::EndPage(HANDLE driver) {
  if (SPLJOB* job = Find(driver)) job->endPageCount += 1;
  return TRUE;
}

void JobFilter::Abort(HANDLE driver) {
  if (SPLJOB* job = Find(driver)) job->status |= kJobAborted;
}

}  // namespace orv::plotum
