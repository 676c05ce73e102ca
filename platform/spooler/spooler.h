// The spooler: printers kept in the registry and the winspool calls over
// them, handle-based as on Windows.
//
// A printer is the key <name> below
// HKLM\System\CurrentControlSet\Control\Print\Printers (every backslash of
// the name written as ","), with its PrinterDriverData
// subkey holding the printer data. Devmodes are stored opaquely: dmSize +
// dmDriverExtra bytes in the value "Default DevMode".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"
#include "platform/spooler/devmode_public.h"
#include "platform/spooler/monitor.h"

// Printer access rights.
#define SERVER_ACCESS_ADMINISTER 0x00000001u
#define SERVER_ACCESS_ENUMERATE 0x00000002u
#define PRINTER_ACCESS_ADMINISTER 0x00000004u
#define PRINTER_ACCESS_USE 0x00000008u
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)

// PRINTER_INFO_2 Attributes.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001u
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002u
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004u
#define PRINTER_ATTRIBUTE_SHARED 0x00000008u
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010u
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040u
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800u

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;


// The user-mode driver's exports (the printer data value
// "SPLUserModePrinterDriver" names its module in the driver directory).
typedef HANDLE(WINAPI* PFN_DrvSplStartDoc)(HANDLE hPrinter, DWORD JobId);
typedef BOOL(WINAPI* PFN_DrvSplWritePrinter)(HANDLE hDriver, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
typedef void(WINAPI* PFN_DrvSplEndDoc)(HANDLE hDriver);
typedef void(WINAPI* PFN_DrvSplClose)(HANDLE hDriver);
typedef BOOL(WINAPI* PFN_DrvSplStartPage)(HANDLE hDriver);
typedef BOOL(WINAPI* PFN_DrvSplEndPage)(HANDLE hDriver);
typedef void(WINAPI* PFN_DrvSplAbort)(HANDLE hDriver);

ORV_BEGIN_EXTERN_C

// Opens a printer by name (ERROR_INVALID_PRINTER_NAME when there is none).
// pDefault may be NULL; its devmode becomes the handle's job default.
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL WINAPI ClosePrinter(HANDLE hPrinter);

// Level 2 only (ERROR_INVALID_LEVEL otherwise). The record, its strings and
// its devmode are packed into pPrinter; a short or NULL buffer gives FALSE
// with ERROR_INSUFFICIENT_BUFFER and the size needed in *pcbNeeded.
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2: stores every field given; a NULL pDevMode keeps the stored
// devmode, a NULL string keeps the stored one. The printer name cannot be
// changed (ERROR_INVALID_PRINTER_NAME). Level 0 with Command 0 does nothing.
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);

// Printer data. Both return an error code. A read first asks the port data
// reader (platform::spooler::SetPortDataReader); when it gives no answer the
// stored value is read. A short buffer gives ERROR_MORE_DATA with the size
// needed in *pcbNeeded (and nothing copied); a missing value
// ERROR_FILE_NOT_FOUND. Types are kept as written.
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded);
DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);

// The graphics engine's printer-data read for kernel-mode drivers: as
// GetPrinterDataW, and the error is also set as the thread's last error.
DWORD WINAPI EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD cjSize,
                               LPDWORD pcjNeeded);

// Level 0 with a JOB_CONTROL_* command: recorded for the job (see
// platform::spooler::LastJobControl). Other levels: ERROR_INVALID_LEVEL.
BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);


// ---- ports, jobs (monitors.cpp, jobs.cpp) ---------------------------------
// Level 1 or 2 over every port monitor, the built-in "Local Port" ("FILE:")
// first. Buffer rules as GetPrinterW.
BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
// Passed to the named port monitor's AddPortEx (ERROR_INVALID_PRINT_MONITOR
// for a monitor that is not registered or offers none).
BOOL WINAPI AddPortExW(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
// Passed to the monitor that lists the port (ERROR_UNKNOWN_PORT when none).
BOOL WINAPI ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);

// A job on an open printer handle, DOC_INFO_1 only. pOutputFile (a Windows
// path inside the root) sends the job to that file through the built-in
// local port instead of the printer's port. Returns the job id, or 0.
DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
// Through the user-mode driver (when the printer names one) into the spool file.
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
// Accepts the job (spool file complete and synced, then its record) and
// despools it. TRUE once accepted, also when the port then fails: the job
// stays in the spool with its error (see platform::spooler::FindJob).
BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
// Drops the job being written; nothing of it is kept.
BOOL WINAPI AbortPrinter(HANDLE hPrinter);

ORV_END_EXTERN_C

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
enum class JobState { Spooling, Queued, Printing, Error, Printed };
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
  DWORD pages = 0;
  uint64_t size = 0;
  DWORD attempts = 0;
};
// The accepted jobs still in the spool, oldest first.
std::vector<JobInfo> Jobs();
std::optional<JobInfo> FindJob(DWORD jobId);
// The outcome of the last job this process ended on the handle's printer
// (what EndDocPrinter accepted and whether it was sent).
std::optional<JobInfo> LastEndedJob();
// Sends a kept job again; ERROR_SUCCESS once delivered (the job leaves the
// spool), else the port's error (the job stays). ERROR_INVALID_PARAMETER for
// an unknown job, ERROR_BUSY while another process sends it.
DWORD RetryJob(DWORD jobId);
// Removes a kept job unsent.
DWORD CancelJob(DWORD jobId);
// Called while a job is despooled: bytes taken by the port so far, of total.
using DespoolProgress = std::function<void(DWORD jobId, uint64_t sent, uint64_t total)>;
void SetDespoolProgress(DespoolProgress progress);
// The text of a job state for listings.
const char* JobStateName(JobState state);

}  // namespace platform::spooler
