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

#include "platform/include/winbase.h"
#include "platform/include/devmode.h"
#include "platform/include/winsplp.h"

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
// The graphics engine's printer information read for kernel-mode drivers:
// as GetPrinterW.
BOOL WINAPI EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);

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

// ---- property sheets (properties.cpp) ---------------------------------------
// Through the printer's configuration module (its driver's "Configuration
// File" in the driver directory), as the Windows front ends do.
//
// fMode 0: the size of the driver's devmode. DM_IN_BUFFER merges
// pDevModeInput; DM_OUT_BUFFER writes the result to pDevModeOutput, which
// must hold the size fMode 0 gives; DM_IN_PROMPT shows the document sheet
// (DrvDocumentPropertySheets through CommonPropertySheetUIW) and returns IDOK
// or IDCANCEL; without it the driver's entry without a user interface
// answers. -1 on failure, with the last error.
LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode);
// The document sheet on pDevModeInput with the result in pDevModeOutput: 1
// after OK, 0 after Cancel or a failure.
LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput);
// The device sheet (DrvDevicePropertySheets). TRUE when it ran.
BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter);

ORV_END_EXTERN_C
