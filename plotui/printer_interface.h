// The printer interface entry points of PLOTUI that need no property sheet:
// the print query, the devmode query and conversion, the device
// capabilities, the printer event and the placeholder property calls; and
// the records and numbers of the Windows printer interface they use.
#pragma once

#include <string>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/devmode.h"
#include "platform/include/winuser.h"
#include "settings/model_info.h"

// ---- Windows printer interface records and numbers ----------------------------

// DevQueryPrintEx's request.
typedef struct _DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

// DrvConvertDevMode modes.
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// DrvPrinterEvent events and flags.
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001

// DeviceCapabilities indices.
#ifndef DC_FIELDS
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_COLLATE 22
#endif
#ifndef DCTT_BITMAP
#define DCTT_BITMAP 0x0000001L
#endif

// The dmSpecVersion values of the public devmode, by its size.
#define DM_SPECVERSION_320 0x0320
#define DM_SPECVERSION_400 0x0400
#define DM_SPECVERSION_401 0x0401

// ---- exports --------------------------------------------------------------------

// TRUE with *pResID 0: every job can print.
ORV_EXPORT BOOL WINAPI DevQueryPrint(HANDLE hPrinter, DEVMODEW* pDevMode, DWORD* pResID);
// TRUE: every job can print; nothing is written into the request.
ORV_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo);
// A message box that says the private settings have no dialog yet; 3658.
ORV_EXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND hWnd, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                                     DEVMODEW* pdmInput);
// A message box that says the printer properties have no dialog here; TRUE.
ORV_EXPORT BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter);
// The printer's devmode with pdmInput merged (DM_IN_BUFFER), copied into
// pdmOutput (DM_OUT_BUFFER). fMode 0 asks for the size: 3870. Else 1 (IDOK),
// or -1 when the devmode cannot be built.
ORV_EXPORT LONG WINAPI DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                             DEVMODEW* pdmInput, DWORD fMode);
// CDM_CONVERT, CDM_CONVERT351 and CDM_DRIVER_DEFAULT; FALSE with the last
// error on failure. *pcbNeeded: in, the room at pdmOut; out, the size written
// or needed. pdmIn is read no further than its dmSize + dmDriverExtra.
ORV_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, DEVMODEW* pdmIn, DEVMODEW* pdmOut, DWORD* pcbNeeded,
                                         DWORD fMode);
// The DeviceCapabilities answers; 0xFFFFFFFF (-1) for what is not supported.
ORV_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                              DEVMODEW* pDevMode);
// PRINTER_EVENT_INITIALIZE registers PLOTUM as the printer's user-mode driver
// and starts HDICOPY; every other event does nothing.
ORV_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
// Nothing to upgrade: TRUE.
ORV_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo);

namespace orv::plotui {

// printf's "%<width>.<precision>f", without the locale's decimal point.
std::u16string FormatFixed(double value, int width, int precision);
// A user form's list name "%s (%sx%s%s)": its name, width and length in the
// given distance units, the unit suffix.
std::u16string UserFormName(settings::ModelInfo& model, const settings::UserForm& form, LONG distanceUnits);

// The private DeviceCapabilities indices the CAD plug-in asks.
inline constexpr WORD kCapCadIdentification = 0x5048;  // 20552
inline constexpr WORD kCapDistanceUnits = 0x5049;      // 20553
// The CAD host's key below HKEY_LOCAL_MACHINE; its first value tells the
// host's plot-interface level.
inline constexpr const char16_t* kCadHostKey = u"SOFTWARE\\Autodesk\\Hardcopy";
inline constexpr BYTE kCadHostMinimumLevel = 7;
inline constexpr size_t kCadIdentificationSize = 34;

// The user-mode driver module registered at printer initialisation and the
// installer started then (below the system directory).
inline constexpr const char16_t* kUserModeDriverFile = u"plotum.dll";
inline constexpr const char16_t* kInstallerPath = u"\\SPOOL\\DRIVERS\\W32X86\\2\\HDICOPY.EXE";

// Starts a program hidden without waiting for it, with the shell's "open"
// verb and SW_HIDE. ERROR_SUCCESS when it started, else the shell's last
// error (ERROR_FILE_NOT_FOUND when the program is not there); the attempt is
// recorded either way.
DWORD StartProgramHidden(std::u16string_view windowsPath);
struct ProgramStart {
  std::u16string path;
  DWORD result;
};
// Every start attempted in this process, oldest first (tests); cleared by
// ClearProgramStarts.
std::vector<ProgramStart> ProgramStarts();
void ClearProgramStarts();

}  // namespace orv::plotui
