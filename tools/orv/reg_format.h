// Registry keys and values as the orv command spells them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/include/winreg.h"

namespace orv::tool {

struct KeyPath {
  HKEY root;
  std::u16string path;  // below the root, may be empty
};

// "HKLM\Software\X" or "HKEY_LOCAL_MACHINE\Software\X" (HKLM, HKCU, HKCR,
// HKU, HKCC), without regard to case. Throws UsageError.
KeyPath ParseKeyPath(std::string_view text);

// "REG_SZ" ... or "0x1234" for a type without a name.
std::string TypeName(DWORD type);
// A type name as TypeName writes it; throws UsageError.
DWORD ParseType(std::string_view name);

// The data as `orv reg query` prints it: REG_SZ and REG_EXPAND_SZ as UTF-8
// text up to the first NUL, REG_MULTI_SZ as its strings joined by "\0",
// REG_DWORD and REG_QWORD in decimal, everything else as lower-case hex.
std::string FormatData(DWORD type, const std::vector<BYTE>& data);
// One query line: name, tab, type name, tab, data.
std::string FormatValueLine(std::u16string_view name, DWORD type, const std::vector<BYTE>& data);

// The bytes to store for `orv reg set`: strings as UTF-16 with their NUL,
// REG_MULTI_SZ split at "\0", REG_DWORD/REG_QWORD from decimal or 0x hex,
// REG_BINARY (and other types) from hex digits. Throws UsageError.
std::vector<BYTE> ParseData(DWORD type, std::string_view text);

}  // namespace orv::tool
