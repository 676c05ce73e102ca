/*
 * Converts between the text of the orv reg commands and the registry's roots, type codes and raw
 * bytes. On the way in, ParseKeyPath splits a key into root and subpath, and ParseType gives the
 * code by which ParseData chooses how to read the data text. On the way out, FormatValueLine joins
 * the name, TypeName and FormatData with tabs. Both ways share one type table and fall back to hex
 * for what it or the data's size does not cover. Malformed keys, types, numbers and hex digits
 * throw UsageError.
 */
#include "tools/orv/reg_format.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/include/host/base.h"
#include "tools/orv/commands.h"

namespace orv::tool {
namespace {

struct RootName {
  const char* shortName;
  const char* longName;
  HKEY key;
};

// ParseKeyPath accepts both spellings, in upper or lower case.
const RootName kRootNames[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

struct TypeEntry {
  DWORD type;
  const char* name;
};

// Searched by code in TypeName and by name in ParseType, so an entry added here is known to both.
// Its data is handled as hex until FormatData and ParseData get a case for it.
constexpr TypeEntry kTypes[] = {
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, "REG_QWORD"},
};

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Two digits a byte, the high half first, so the byte 10 becomes "0a" and the text can be split
// into pairs again.
std::string Hex(const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (BYTE b : data) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// An odd last byte would be dropped by the division; FormatData calls this for even sizes alone.
std::u16string WideText(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  return text;
}

// Writes the low byte first and ends with a NUL unit: "A" becomes the bytes 41 00 00 00, and an
// empty text becomes 00 00.
void AppendWide(std::vector<BYTE>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

uint64_t ParseNumber(std::string_view text, uint64_t max, const char* what) {
  int base = 10;
  std::string_view digits = text;
  // "0x10" is 16, while a leading zero alone does not change the base: "010" is 10. A bare "0x" is
  // too short for the prefix and fails below at the x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The whole text must be used up, which refuses "12x", and a sign or a leading blank does not
  // parse. A number too big for 64 bits gives an error from from_chars; 4294967296 fits there but
  // exceeds the limit of a REG_DWORD.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > max) {
    throw UsageError(std::string(what) + " data must be a number" +
                     (max == 0xFFFFFFFFull ? " from 0 to 4294967295" : "") + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

KeyPath ParseKeyPath(std::string_view text) {
  // Without a backslash the whole text is the root and the subpath is empty.
  size_t slash = text.find('\\');
  std::string_view rootName = text.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  for (const RootName& root : kRootNames) {
    if (EqualsAsciiIgnoreCase(rootName, root.shortName) || EqualsAsciiIgnoreCase(rootName, root.longName)) {
      while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
      if ((!rest.empty() && rest.front() == '\\') || rest.find("\\\\") != std::string_view::npos)
        throw UsageError("key \"" + std::string(text) + "\" has an empty part");
      return KeyPath{root.key, platform::base::FromUtf8(rest)};
    }
  }
  throw UsageError("key \"" + std::string(text) + "\" must start with HKLM, HKCU, HKCR, HKU or HKCC");
}

std::string TypeName(DWORD type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  // "0x", eight digits and a NUL take 11 characters at most. ParseType reads this form back, so a
  // type without a name can be copied from a query into a set.
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(type));
  return text;
}

DWORD ParseType(std::string_view name) {
  for (const TypeEntry& entry : kTypes) {
    if (EqualsAsciiIgnoreCase(name, entry.name)) return entry.type;
  }
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    // ParseNumber's message speaks of data, so it is swallowed here and the one below, which lists
    // the usual types, is thrown in its place.
    try {
      return static_cast<DWORD>(ParseNumber(name, 0xFFFFFFFFull, "type"));
    } catch (const UsageError&) {
    }
  }
  throw UsageError("unknown value type \"" + std::string(name) +
                   "\" (use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY)");
}

std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // An odd number of bytes cannot be UTF-16 text and is shown as hex.
      if (data.size() % 2 == 0) {
        std::u16string text = WideText(data);
        // The text ends at its first NUL; data stored without one is shown whole.
        if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
        return platform::base::ToUtf8(text);
      }
      break;
    case REG_MULTI_SZ:
      if (data.size() % 2 == 0) {
        std::u16string text = WideText(data);
        // The list ends at its empty string (two NULs in a row) or the data's end.
        std::string joined;
        size_t start = 0;
        bool first = true;
        while (start < text.size()) {
          size_t nul = text.find(u'\0', start);
          // A last string without its NUL runs to the end of the data.
          if (nul == std::u16string::npos) nul = text.size();
          if (nul == start) break;
          // Strings are joined by a backslash and a zero as two visible characters, the mark at
          // which ParseData splits them again.
          if (!first) joined += "\\0";
          joined += platform::base::ToUtf8(std::u16string_view(text).substr(start, nul - start));
          first = false;
          start = nul + 1;
        }
        return joined;
      }
      break;
    case REG_DWORD:
      // Data of another length is not read as a number: two bytes 05 00 come out as the hex text
      // "0500".
      if (data.size() == 4) {
        DWORD value;
        std::memcpy(&value, data.data(), 4);
        return std::to_string(value);
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        uint64_t value;
        std::memcpy(&value, data.data(), 8);
        return std::to_string(value);
      }
      break;
    default: break;
  }
  // Reached by types without a case above and by data whose size does not fit its type.
  return Hex(data);
}

std::string FormatValueLine(std::u16string_view name, DWORD type, const std::vector<BYTE>& data) {
  return platform::base::ToUtf8(name) + "\t" + TypeName(type) + "\t" + FormatData(type, data);
}

std::vector<BYTE> ParseData(DWORD type, std::string_view text) {
  std::vector<BYTE> out;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: AppendWide(out, platform::base::FromUtf8(text)); return out;
    case REG_MULTI_SZ: {
      size_t start = 0;
      while (start < text.size()) {
        // The typed text a\0b is split at the two characters and stored as a, NUL, b, NUL and a
        // closing NUL, 10 bytes in all. An empty text stores the closing NUL alone.
        size_t separator = text.find("\\0", start);
        if (separator == std::string_view::npos) separator = text.size();
        AppendWide(out, platform::base::FromUtf8(text.substr(start, separator - start)));
        // After the last string this lies beyond the end of the text, which ends the loop.
        start = separator + 2;
      }
      out.push_back(0);
      out.push_back(0);
      return out;
    }
    case REG_DWORD: {
      DWORD value = static_cast<DWORD>(ParseNumber(text, 0xFFFFFFFFull, "REG_DWORD"));
      out.resize(4);
      std::memcpy(out.data(), &value, 4);
      return out;
    }
    case REG_QWORD: {
      uint64_t value = ParseNumber(text, UINT64_MAX, "REG_QWORD");
      out.resize(8);
      std::memcpy(out.data(), &value, 8);
      return out;
    }
    // REG_BINARY and the types without a case of their own take bytes in the order written: "0a
    // 1B,2c" gives 0A 1B 2C. A 0x prefix is refused because x is no hex digit.
    default: {
      std::string digits;
      for (char c : text) {
        if (c == ' ' || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          throw UsageError(TypeName(type) + " data must be hex digits, not \"" + std::string(text) + "\"");
        }
        digits += c;
      }
      // Checked after blanks and commas are dropped, so "a b" is the one byte AB, while "abc" is
      // refused.
      if (digits.size() % 2) throw UsageError(TypeName(type) + " data needs an even number of hex digits");
      for (size_t i = 0; i < digits.size(); i += 2) {
        // Cannot fail, as the loop above let nothing but hex digits through.
        out.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
      }
      return out;
    }
  }
}

}  // namespace orv::tool
