// Fuzz target: arbitrary bytes as a profile file, read through every
// profile call with buffer sizes taken from the input, so truncation is
// exercised too.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"

namespace {

// Splits a NUL-separated list ending in two NULs.
std::vector<std::u16string> SplitList(const WCHAR* buffer, DWORD length) {
  std::vector<std::u16string> names;
  std::u16string current;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == 0) {
      names.push_back(current);
      current.clear();
    } else {
      current += buffer[i];
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::files::ScopedTestRoot* root = new platform::files::ScopedTestRoot;
  std::ofstream(root->driveC() / "fuzz.ini", std::ios::out | std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const DWORD small = size ? static_cast<DWORD>(data[0] % 9 + 1) : 1;
  WCHAR buffer[4096];
  for (DWORD bufferSize : {small, static_cast<DWORD>(4096)}) {
    DWORD length = GetPrivateProfileSectionNamesW(buffer, bufferSize, u"C:\\fuzz.ini");
    // A list, cut or whole, ends in a NUL inside the buffer.
    if (length >= bufferSize || buffer[length] != 0) __builtin_trap();
    for (const std::u16string& section : SplitList(buffer, length)) {
      WCHAR keys[4096];
      DWORD keyLength = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys, bufferSize, u"C:\\fuzz.ini");
      for (const std::u16string& key : SplitList(keys, keyLength)) {
        WCHAR value[4096];
        DWORD valueLength =
            GetPrivateProfileStringW(section.c_str(), key.c_str(), u"d", value, bufferSize, u"C:\\fuzz.ini");
        if (valueLength >= bufferSize || value[valueLength] != 0) __builtin_trap();
        GetPrivateProfileIntW(section.c_str(), key.c_str(), 5, u"C:\\fuzz.ini");
      }
    }
  }
  return 0;
}
