// What the monitor knows of the printer on one port: the PORTCONFIG, filled
// from the parsed PJL INFO replies, and the answers GetPrinterDataFromPort
// gives from it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pjlmon/finisher_record.h"
#include "pjlmon/reply_parser.h"
#include "platform/include/winbase.h"

namespace orv::pjlmon {

inline constexpr int kRolls = 6;
// A font or raster stamp list holds at most this many UTF-16 units, every
// terminator included.
inline constexpr size_t kNameListUnits = 2048;
// The rows of a font, stamp or program table are read from at most this many
// bytes after the table's header.
inline constexpr size_t kTableTextLimit = 4096;

struct PORTCONFIG {
  DWORD notNetwork = 1;  // kept as the port kind left it; nothing decides on it
  DWORD isLpt = 0;       // "LPT" ports get the extra pauses
  DWORD isNetwork = 0;   // redirected ports (their monitor says so) are never queried
  DWORD valid = 0;       // values are answered only while this is 1
  const WCHAR* rollSize[kRolls];
  const WCHAR* rollType[kRolls];
  const WCHAR* rollStat[kRolls];
  const WCHAR* manualSize;
  const WCHAR* manualType;
  const WCHAR* manualStat;
  std::optional<std::u16string> firmware;  // at most 31 characters
  const WCHAR* scanner = nullptr;
  const WCHAR* modem = nullptr;
  const WCHAR* finisher = nullptr;
  const WCHAR* accounting = nullptr;
  std::vector<WCHAR> fonts;   // NUL-terminated names end to end; size() is the unit count
  std::vector<WCHAR> stamps;  // likewise
  FinisherRecord finisherInfo{};

  explicit PORTCONFIG(std::u16string_view portName);
};

// The start of a refresh: nothing is answered until new replies are parsed,
// the roll states read "None" and the finisher header is cleared; the other
// values stay until a reply replaces them.
void BeginRefresh(PORTCONFIG& config);

// Applies the tokens parsed from buffer and marks the values valid. The
// caller holds the monitor lock.
void ApplyTokens(PORTCONFIG& config, std::span<const PJLTOKEN> tokens, std::span<const BYTE> buffer);

// The value names the monitor answers other than the refresh request.
struct Answer {
  bool ok;
  DWORD error;  // when !ok
};
Answer AnswerValue(const PORTCONFIG& config, std::u16string_view valueName, LPWSTR outBuffer,
                   DWORD outSize, LPDWORD returned);

// Writes the learnt configuration into the printer's PrinterDriverData key
// for the query-configuration job. Nothing is written when the key cannot be
// opened; write errors are ignored.
void WriteConfigToRegistry(const PORTCONFIG& config, std::u16string_view printerName);

}  // namespace orv::pjlmon
