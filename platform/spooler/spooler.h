// The spooler: printers kept in the registry and the winspool calls over
// them, handle-based as on Windows.
//
// A printer is the key <name> below
// HKLM\System\CurrentControlSet\Control\Print\Printers (every backslash of
// the name written as ","), with its PrinterDriverData
// subkey holding the printer data. Devmodes are stored opaquely: dmSize +
// dmDriverExtra bytes in the value "Default DevMode".
#pragma once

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
DWORD CreatePrinter(const PrinterSpec& spec);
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

}  // namespace platform::spooler
