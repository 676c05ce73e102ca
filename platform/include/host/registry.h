// Thin C++ helpers over the Reg* calls for the stand-in layer and tools.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/unique_handle.h"
#include "platform/include/winreg.h"

namespace platform::registry {

// Owns an open HKEY (RegCloseKey leaves the predefined roots open) and
// opens or creates one in its place.
class Key : public base::UniqueHandle<HKEY, RegCloseKey> {
 public:
  using UniqueHandle::UniqueHandle;

  // The error code of the Reg call, with *this set only on success.
  LONG Open(HKEY parent, std::u16string_view path, REGSAM access = KEY_READ) {
    reset();
    std::u16string text(path);
    HKEY opened = nullptr;
    LONG rc = RegOpenKeyExW(parent, text.c_str(), 0, access, &opened);
    if (rc == ERROR_SUCCESS) reset(opened);
    return rc;
  }
  LONG Create(HKEY parent, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS,
              DWORD* disposition = nullptr) {
    reset();
    std::u16string text(path);
    HKEY created = nullptr;
    LONG rc = RegCreateKeyExW(parent, text.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                              &created, disposition);
    if (rc == ERROR_SUCCESS) reset(created);
    return rc;
  }
};

struct ValueData {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A value's type and bytes exactly as stored.
inline std::optional<ValueData> ReadValue(HKEY key, std::u16string_view name) {
  std::u16string text(name);
  ValueData value;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, nullptr, &size);
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    value.data.resize(size);
    rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, value.data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      value.data.resize(size);
      return value;
    }
  }
  return std::nullopt;
}

// A REG_DWORD value (4 bytes), else nullopt.
inline std::optional<DWORD> ReadDword(HKEY key, std::u16string_view name) {
  std::optional<ValueData> value = ReadValue(key, name);
  if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD result;
  std::memcpy(&result, value->data.data(), sizeof(result));
  return result;
}

// The text of a REG_SZ or REG_EXPAND_SZ value, up to its first NUL (stored
// with or without one).
inline std::optional<std::u16string> ReadString(HKEY key, std::u16string_view name) {
  std::optional<ValueData> value = ReadValue(key, name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  std::u16string text(value->data.size() / 2, u'\0');
  std::memcpy(text.data(), value->data.data(), text.size() * 2);
  if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

inline LONG WriteValue(HKEY key, std::u16string_view name, DWORD type, const void* data, size_t size) {
  std::u16string text(name);
  return RegSetValueExW(key, text.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

// Writes the text with its terminating NUL, as Windows programs do.
inline LONG WriteString(HKEY key, std::u16string_view name, std::u16string_view value, DWORD type = REG_SZ) {
  std::u16string text(value);
  return WriteValue(key, name, type, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

inline LONG WriteDword(HKEY key, std::u16string_view name, DWORD value) {
  return WriteValue(key, name, REG_DWORD, &value, sizeof(value));
}

// Names of the key's sub keys, in creation order.
inline std::vector<std::u16string> SubKeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

// Why the registry of the current root cannot be used, as one line naming
// its file (a damaged or foreign database, a refused root), or nullopt when
// it opens. Every registry call fails while this says why.
std::optional<std::string> StoreProblem();

}  // namespace platform::registry
