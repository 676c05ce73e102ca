// The stand-in layer's own calls beside winspool: what the parts of the
// system around the suite (tools, tests, the other platform areas) need and
// Windows has no call for.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/winspool.h"

namespace platform::spooler {

// What CreatePrinter stores. Empty strings are stored as empty values.
struct PrinterSpec {
  std::u16string name;
  std::u16string serverName;
  std::u16string shareName;
  std::u16string portName;
  std::u16string driverName;
  std::u16string comment;
  std::u16string location;
  std::u16string sepFile;
  std::u16string printProcessor = u"WinPrint";
  std::u16string datatype = u"RAW";
  std::u16string parameters;
  // dmSize + dmDriverExtra bytes; empty for none.
  std::vector<BYTE> devmode;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
  DWORD priority = 1;
  DWORD defaultPriority = 0;
};

// ERROR_SUCCESS, ERROR_INVALID_PRINTER_NAME (empty name, or one with
// characters a printer name cannot hold), ERROR_PRINTER_ALREADY_EXISTS, or
// ERROR_INVALID_PARAMETER for a devmode whose sizes do not add up.
DWORD CreatePrinter(const PrinterSpec& entry);
// Deletes the printer's key with its printer data. ERROR_INVALID_PRINTER_NAME
// when there is no such printer.
DWORD DeletePrinter(std::u16string_view name);
std::vector<std::u16string> PrinterNames();
// The registry path of a printer's key below HKLM.
std::u16string PrinterKeyPath(std::u16string_view printerName);
inline constexpr const char16_t* kPrintersKey = u"System\\CurrentControlSet\\Control\\Print\\Printers";
// The printer name an open handle refers to; nullopt for a bad handle.
std::optional<std::u16string> PrinterNameOf(HANDLE printer);

// The language-monitor hook: asked first on every printer-data read, with the
// printer's name and port and the value name. An answer (type and bytes) is
// returned to the reader instead of the stored value; nullopt lets the
// stored value be read. An empty function removes the hook.
struct PortDataAnswer {
  DWORD type;
  std::vector<BYTE> data;
};
using PortDataReader = std::function<std::optional<PortDataAnswer>(
    std::u16string_view printerName, std::u16string_view portName, std::u16string_view valueName)>;
void SetPortDataReader(PortDataReader reader);

// Commands given with SetJobW for a job, oldest first; nothing for a job that
// got none. LastJobControl gives the newest.
std::vector<DWORD> JobControls(DWORD jobId);
std::optional<DWORD> LastJobControl(DWORD jobId);


// ---- drivers and monitors (monitors.cpp) ------------------------------------
inline constexpr const char16_t* kMonitorsKey = u"System\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const char16_t* kDriversKey =
    u"System\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-2";
// The built-in local port monitor and its one port.
inline constexpr const char16_t* kLocalPortMonitor = u"Local Port";
inline constexpr const char16_t* kFilePort = u"FILE:";

// A printer driver as Windows keeps it: files are names in the driver
// directory; monitor names the language monitor (may be empty).
struct DriverSpec {
  std::u16string name;
  std::u16string driverFile;
  std::u16string configFile;
  std::u16string dataFile;
  std::u16string helpFile;
  std::u16string monitor;
  std::vector<std::u16string> dependentFiles;
};
// Creates or replaces the driver's key below kDriversKey.
DWORD AddPrinterDriver(const DriverSpec& entry);
std::optional<DriverSpec> FindPrinterDriver(std::u16string_view name);
std::vector<std::u16string> PrinterDriverNames();
// Registers a monitor: kMonitorsKey\<name> with "Driver" = the module's file
// name, loaded from the system directory.
DWORD AddMonitor(std::u16string_view name, std::u16string_view driverFile);
std::vector<std::u16string> MonitorNames();
// A monitor whose table lives in this process (tests): found under its name
// before the registry. nullptr removes it.
void RegisterBuiltInMonitor(std::u16string name, LPMONITOREX table);
// Closes the ports the spooler holds open and unloads the monitors (before
// the root changes and at exit).
void CloseMonitors();
// Makes printer-data reads ask the printer's language monitor first
// (GetPrinterDataFromPort on the port opened through it).
void UseLanguageMonitorForPrinterData();

// ---- jobs (jobs.cpp) ----------------------------------------------------------
// Interrupted: the record says printing but nobody sends it; the process
// that did died, after sending `sent` bytes, and the job may have printed.
// Printed and Cancelled jobs have left the spool and are in the history.
enum class JobState { Spooling, Queued, Printing, Error, Printed, Interrupted, Cancelled };
struct JobInfo {
  DWORD id = 0;
  std::u16string printer;
  std::u16string document;
  std::u16string port;
  std::u16string outputFile;  // empty: the printer's port
  std::u16string datatype;
  JobState state = JobState::Queued;
  DWORD error = ERROR_SUCCESS;  // of the last attempt to send it
  std::string submitted;        // UTC, ISO 8601
  std::string ended;            // the end of the last attempt (UTC, ISO 8601); empty before the first
  DWORD pages = 0;
  uint64_t size = 0;
  DWORD attempts = 0;
  uint64_t sent = 0;  // bytes the port took in the last attempt (so far, while printing)
};
// The accepted jobs still in the spool, oldest first.
std::vector<JobInfo> Jobs();
std::optional<JobInfo> FindJob(DWORD jobId);
// The jobs that left the spool, printed or cancelled, in the order they
// ended; at most the history size of them (the oldest go first), kept in the
// root. FindEndedJob gives the newest entry of a job id.
std::vector<JobInfo> JobHistory();
std::optional<JobInfo> FindEndedJob(DWORD jobId);
// The history size: the DWORD value kJobHistorySizeValue under
// HKLM\kPrintKey, else kDefaultJobHistorySize; 0 keeps no history.
inline constexpr const char16_t* kPrintKey = u"System\\CurrentControlSet\\Control\\Print";
inline constexpr const char16_t* kJobHistorySizeValue = u"JobHistorySize";
inline constexpr DWORD kDefaultJobHistorySize = 100;
// The outcome of the last job this process ended on the handle's printer
// (what EndDocPrinter accepted and whether it was sent).
std::optional<JobInfo> LastEndedJob();
// Sends a kept job again; ERROR_SUCCESS once delivered (the job leaves the
// spool), else the port's error (the job stays). ERROR_INVALID_PARAMETER for
// an unknown job, ERROR_BUSY while another process sends it, and
// kErrorJobMayHavePrinted for an interrupted job unless `again` is given.
inline constexpr DWORD kErrorJobMayHavePrinted = ERROR_ALREADY_EXISTS;
DWORD RetryJob(DWORD jobId, bool again = false);
// Cancels a job of the spool; it goes to the history as cancelled, with the
// bytes sent when it was interrupted. A job another process (or this one)
// is sending is asked to stop: its sender stops at its next write, sends
// the printer the end of the job and cancels it. CancelJob waits up to
// waitMs for that: ERROR_SUCCESS once the job is cancelled, ERROR_IO_PENDING
// while it is still being sent. ERROR_INVALID_PARAMETER for a job not in
// the spool, also one that was delivered before the request reached its
// sender (FindEndedJob tells).
DWORD CancelJob(DWORD jobId, DWORD waitMs = 0);
// Makes the jobs this process sends stop at their next write, with the end
// of the job sent to the printer; each stays in the spool with the error
// ERROR_OPERATION_ABORTED, to be sent again. Safe in a signal handler.
void RequestStop(bool stop = true) noexcept;
bool StopRequested();
// While it lives: the first of `signals` calls RequestStop and writes
// `said` (a string that outlives it, a line of its own) to standard error;
// a second one ends the process at once by the signal's default action, so
// that a job being sent shows as interrupted. The actions before it come
// back when it goes.
class StopOnSignals {
 public:
  static constexpr int kMaxSignals = 4;
  explicit StopOnSignals(const char* said, std::initializer_list<int> signals = {SIGINT, SIGTERM});
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  int caught[kMaxSignals] = {};
  struct sigaction before[kMaxSignals] = {};
  int count = 0;
};
// Called while a job is despooled: bytes taken by the port so far, of total.
using DespoolProgress = std::function<void(DWORD jobId, uint64_t sent, uint64_t total)>;
void SetDespoolProgress(DespoolProgress progress);
// The text of a job state for listings, and its key for records and JSON
// ("spooling", "queued", "printing", "error", "printed", "interrupted",
// "cancelled").
const char* JobStateName(JobState state);
const char* JobStateKey(JobState state);

// A printer handle from OpenPrinterW, closed with ClosePrinter.
using UniquePrinter = platform::base::UniqueHandle<HANDLE, ClosePrinter>;

}  // namespace platform::spooler
