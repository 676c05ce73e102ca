// The printer data store: the named values under the printer's
// PrinterDriverData key, their texts, and the read and write primitives the
// settings library uses. The kernel-mode build reads through the engine's
// EngGetPrinterData and writes nothing; the user-mode build reads and writes
// through the spooler's GetPrinterDataW and SetPrinterDataW.
//
// Values are outside input: a value of the wrong type or size is treated as
// missing and never read past its end.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/winreg.h"

namespace orv::settings {

// ---- value names ----------------------------------------------------------
inline constexpr const char16_t* kRefreshOnOpenValue = u"Default Refresh On Open";
inline constexpr const char16_t* kBiDiValue = u"Default Bi-Di";
inline constexpr const char16_t* kRefreshRequestValue = u"UILMRefreshRegistryString";
inline constexpr const char16_t* kFontsValue = u"ORV Fonts";
inline constexpr const char16_t* kRasterStampsValue = u"ORV Raster Stamps";
inline constexpr const char16_t* kDistanceUnitsValue = u"Default Distance Units";
inline constexpr const char16_t* kFirmwareValue = u"Printer Firmware Version Last Used";
inline constexpr const char16_t* kFinisherTypeValue = u"Default Finisher Type";
inline constexpr const char16_t* kReportedFinisherValue = u"ORV Finisher";
inline constexpr const char16_t* kRollSizeFormat = u"Default Roll%d Size";
inline constexpr const char16_t* kRollTypeFormat = u"Default Roll%d Type";
inline constexpr const char16_t* kRollStatFormat = u"Default Roll%d Stat";
inline constexpr const char16_t* kManualFeedSizeValue = u"Default Manual Feed Size";
inline constexpr const char16_t* kManualFeedTypeValue = u"Default Manual Feed Type";
inline constexpr const char16_t* kManualFeedStatValue = u"Default Manual Feed Stat";
inline constexpr const char16_t* kAccountingEnableValue = u"Default Accounting Enable";
inline constexpr const char16_t* kAccountingValue = u"Default Accounting";
inline constexpr const char16_t* kScannerTypeValue = u"Default Scanner Type";
inline constexpr const char16_t* kModemTypeValue = u"Default Modem Type";
inline constexpr const char16_t* kShowMediaValue = u"Show Media";
inline constexpr const char16_t* kUserFormCountValue = u"UserFormCount";
inline constexpr const char16_t* kUserFormFormat = u"UserForm%d";
inline constexpr const char16_t* kFinisherCountValue = u"FinisherCount";
inline constexpr const char16_t* kFinisherFormat = u"Finisher%d";
inline constexpr const char16_t* kAccountingRecordValue = u"Accounting";
inline constexpr const char16_t* kUserModeDriverValue = u"SPLUserModePrinterDriver";

// Texts are read into a buffer of this many bytes.
inline constexpr DWORD kTextBufferBytes = 8192;

// ---- value texts ----------------------------------------------------------
// "On"/"Off": 1/0, nullopt for any other text.
std::optional<LONG> OnOffFromText(std::u16string_view text);
std::u16string OnOffText(bool on);
// "Inch" 0, "Millimeter" 1.
std::optional<LONG> DistanceUnitsFromText(std::u16string_view text);
std::u16string DistanceUnitsText(LONG units);
// "3.0" 0 … "8.0" 9; every other text 10. Level 10 is written "9.0".
LONG FirmwareLevelFromText(std::u16string_view text);
std::u16string FirmwareLevelText(LONG level);
// "Not Installed" 0 … "GFI Finisher" 4; other texts: the decimal number from
// the second character on (at most 20 characters).
LONG FinisherTypeFromText(std::u16string_view text);
std::u16string FinisherTypeText(LONG type);
// "Roll 11in" 0 … "Roll 900mm" 27; nullopt for an unknown text.
std::optional<LONG> RollSizeFromText(std::u16string_view text);
std::u16string RollSizeText(LONG code);
// Media texts; any other text reads as 0. 0 is written "Paper".
LONG MediaFromText(std::u16string_view text);
std::u16string MediaText(LONG code);
// "None" 0, "Full" 1, "Low" 2, "Empty" 3.
std::optional<LONG> RollStatFromText(std::u16string_view text);
std::u16string RollStatText(LONG stat);
// Paper list positions: "Letter" 1 … "Iso B4" 22; any other text reads as 1.
LONG PaperPositionFromText(std::u16string_view text);
std::u16string PaperPositionText(LONG position);
// "ENABLED", "OPTIONAL", "DISABLED".
inline constexpr std::u16string_view kAccountingEnabled = u"ENABLED";
inline constexpr std::u16string_view kAccountingOptional = u"OPTIONAL";
inline constexpr std::u16string_view kAccountingDisabled = u"DISABLED";
// A code outside its table: "<%d>?".
std::u16string UnnamedCodeText(LONG code);
// A signed decimal number as text; the settings build into a kernel-mode
// driver as well, which has no printf of the user-mode runtime.
std::u16string DecimalText(long long value);

// A value name with its number filled in ("Default Roll%d Size", 3).
std::u16string NumberedName(const char16_t* format, int number);

// ---- reading and writing ------------------------------------------------------
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Reads values of one printer. With write-back on (user mode, ReadPrinterData),
// every successful read is stored again under its name with its type, so that
// what the language monitor answers becomes stored printer data.
class PrinterDataReader {
 public:
  explicit PrinterDataReader(HANDLE printer, bool writeBack = false);

  // A REG_SZ/REG_EXPAND_SZ text, read into the 8192-byte buffer; a longer
  // value is cut (and then not written back). nullopt when missing or of
  // another type.
  std::optional<std::u16string> Text(std::u16string_view name);
  // A REG_DWORD of exactly 4 bytes.
  std::optional<DWORD> Dword(std::u16string_view name);
  // A REG_BINARY value: read into `initialSize` bytes, and when that is too
  // small once more into the size the first read reported (at most
  // `maxSize`). nullopt when missing, of another type or too large.
  std::optional<std::vector<BYTE>> Binary(std::u16string_view name, DWORD initialSize,
                                          DWORD maxSize = 1u << 20);
  // The last read's error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...;
  // ERROR_INVALID_DATA for a value of the wrong type or size).
  DWORD LastError() const { return lastError; }

 private:
  // ERROR_SUCCESS with the value, or the read's error.
  DWORD Read(std::u16string_view name, DWORD bufferSize, RawValue& value, DWORD& needed);
  void WriteBack(std::u16string_view name, const RawValue& value);

  HANDLE printer;
  bool writeBack;
  DWORD lastError = ERROR_SUCCESS;
};

// Writing (user mode; the kernel-mode build writes nothing and returns
// ERROR_NOT_SUPPORTED). Texts are written without their terminating NUL.
DWORD WriteText(HANDLE printer, std::u16string_view name, std::u16string_view text);
DWORD WriteDword(HANDLE printer, std::u16string_view name, DWORD value);
DWORD WriteBinary(HANDLE printer, std::u16string_view name, std::span<const BYTE> data);
DWORD WriteRaw(HANDLE printer, std::u16string_view name, DWORD type, std::span<const BYTE> data);

// The saved accounting record, printer data value "Accounting" (user mode,
// read and written directly in the registry). An older 12-byte value holds
// the first three fields.
struct ACCTDATA {
  BOOL save;         // dmxAccountingSave
  LONG account;      // dmxAccount
  LONG subAccount;   // dmxSubAccount
  WCHAR userId[32];  // dmxJBAUserID
  WCHAR accountId[32];  // dmxJBAAccountID
};
static_assert(sizeof(ACCTDATA) == 140);
static_assert(offsetof(ACCTDATA, userId) == 12 && offsetof(ACCTDATA, accountId) == 76);
inline constexpr DWORD kOldAcctDataSize = 12;

// The registry key that holds a printer's "Accounting" value, below
// HKEY_LOCAL_MACHINE (see the implementation for the server form).
std::u16string AccountingKeyPath(std::u16string_view printerName, std::u16string_view serverName,
                                 std::u16string_view driverName);

}  // namespace orv::settings
