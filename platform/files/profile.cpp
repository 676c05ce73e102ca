// Profile (INI) files: GetPrivateProfileString and friends.
//
// The file is read whole on every call: profile files are small, and a file
// changed between calls is seen at once, as on Windows.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"

namespace fs = std::filesystem;
using platform::base::EqualsIgnoreCase;
using platform::base::View;

namespace platform::files {
namespace {

struct Entry {
  std::u16string key;
  std::u16string value;
};

struct Section {
  std::u16string name;
  std::vector<Entry> entries;
};

using Profile = std::vector<Section>;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The file's text: UTF-16 (either byte order) or UTF-8 when it starts with
// the matching byte order mark, else the ANSI code page.
std::u16string Decode(const std::string& bytes) {
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    bool little = bytes[0] == '\xFF';
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      text.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return text;
  }
  if (starts("\xEF\xBB\xBF")) return base::FromUtf8(std::string_view(bytes).substr(3));
  return base::FromAnsi(bytes);
}

Profile Parse(std::u16string_view text) {
  Profile profile;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      size_t close = line.find(u']');
      std::u16string_view name = Trim(line.substr(1, close == std::u16string_view::npos ? close : close - 1));
      profile.push_back(Section{std::u16string(name), {}});
      current = &profile.back();
      continue;
    }
    if (current == nullptr) continue;  // lines before the first section belong to none
    size_t equals = line.find(u'=');
    std::u16string_view key = Trim(line.substr(0, equals));
    std::u16string_view value = equals == std::u16string_view::npos ? u"" : Trim(line.substr(equals + 1));
    current->entries.push_back(Entry{std::u16string(key), std::u16string(value)});
  }
  return profile;
}

// The profile a file name names: a bare name is in the Windows directory.
std::optional<Profile> Load(LPCWSTR fileName) {
  std::u16string name = fileName != nullptr ? std::u16string(View(fileName)) : u"win.ini";
  if (name.find_first_of(u"\\/:") == std::u16string::npos) name = u"C:\\WINDOWS\\" + name;
  auto host = ToHostPath(name);
  if (!host) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(Decode(bytes));
}

// First section, and first key in it, of the name: as Windows looks them up.
const Section* FindSection(const Profile& profile, std::u16string_view name) {
  for (const Section& section : profile) {
    if (EqualsIgnoreCase(section.name, name)) return &section;
  }
  return nullptr;
}

const Entry* FindEntry(const Section& section, std::u16string_view key) {
  for (const Entry& entry : section.entries) {
    if (EqualsIgnoreCase(entry.key, key)) return &entry;
  }
  return nullptr;
}

std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Copies one string, cut to fit with its NUL; returns the characters copied.
DWORD CopyString(std::u16string_view text, LPWSTR buffer, DWORD size) {
  DWORD length = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
  std::copy_n(text.begin(), length, buffer);
  buffer[length] = 0;
  return length;
}

// Copies names as a NUL-separated list ending in two NULs. When it does not
// fit, the last name is cut, two NULs still end it and the result is size - 2.
DWORD CopyList(const std::vector<std::u16string_view>& names, LPWSTR buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  DWORD used = 0;
  for (std::u16string_view name : names) {
    if (used + name.size() + 2 > size) {
      DWORD room = used <= size - 2 ? size - 2 - used : 0;
      std::copy_n(name.begin(), room, buffer + used);
      buffer[size - 2] = 0;
      buffer[size - 1] = 0;
      return size - 2;
    }
    std::copy(name.begin(), name.end(), buffer + used);
    used += static_cast<DWORD>(name.size());
    buffer[used++] = 0;
  }
  buffer[used] = 0;
  if (used == 0 && size > 1) buffer[1] = 0;
  return used;
}

std::optional<std::u16string> ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR fileName) {
  std::optional<Profile> profile = Load(fileName);
  if (!profile) return std::nullopt;
  const Section* found = FindSection(*profile, View(section));
  if (found == nullptr) return std::nullopt;
  const Entry* entry = FindEntry(*found, View(key));
  if (entry == nullptr) return std::nullopt;
  return std::u16string(Unquote(entry->value));
}

}  // namespace
}  // namespace platform::files

using namespace platform::files;

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                      DWORD size, LPCWSTR fileName) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    if (buffer == nullptr || size == 0) return 0;
    if (section == nullptr || key == nullptr) {
      std::optional<Profile> profile = Load(fileName);
      std::vector<std::u16string_view> names;
      if (profile && section == nullptr) {
        for (const Section& item : *profile) names.push_back(item.name);
      } else if (profile) {
        if (const Section* found = FindSection(*profile, View(section))) {
          for (const Entry& entry : found->entries) names.push_back(entry.key);
        }
      }
      if (!profile) SetLastError(ERROR_FILE_NOT_FOUND);
      return CopyList(names, buffer, size);
    }
    if (std::optional<std::u16string> value = ReadValue(section, key, fileName)) {
      return CopyString(*value, buffer, size);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Windows drops trailing blanks of the default.
    std::u16string_view fallback = View(defaultValue);
    while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
  });
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  return ExportGuard<UINT>(static_cast<UINT>(defaultValue), [&]() -> UINT {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    std::optional<std::u16string> value = ReadValue(section, key, fileName);
    if (!value || value->empty()) return static_cast<UINT>(defaultValue);
    // Leading digits count, as atoi reads them ("12mm" is 12, "mm" is 0); a
    // "0x" prefix reads hexadecimal.
    std::u16string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
      negative = text.front() == u'-';
      text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    uint32_t result = 0;
    for (char16_t c : text) {
      unsigned digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (base == 16 && c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (base == 16 && c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        break;
      }
      result = result * base + digit;
    }
    return negative ? 0u - result : result;
  });
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, fileName);
  });
}
