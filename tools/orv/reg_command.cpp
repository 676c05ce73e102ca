// orv reg query | set | delete.

#include <iostream>

#include "platform/include/host/registry.h"
#include "tools/orv/commands.h"
#include "tools/orv/reg_format.h"

namespace orv::tool {
namespace {

using platform::registry::Key;

// Takes the code a registry function returns, not GetLastError. A code without a text of its own
// is shown by number, so 6 gives "error 6".
std::string Describe(LONG error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_BAD_PATHNAME: return "bad key name";
    case ERROR_INVALID_PARAMETER: return "invalid name";
    case ERROR_BUSY: return "the registry is busy";
    default: return "error " + std::to_string(error);
  }
}

std::u16string Wide(const std::string& text) { return platform::base::FromUtf8(text); }

// Opens with the access the caller needs and no more. The message repeats the key as the person
// spelled it, not the split path.
Key OpenKey(const std::string& spelled, REGSAM access) {
  KeyPath path = ParseKeyPath(spelled);
  Key key;
  if (LONG rc = key.Open(path.root, path.path, access); rc != ERROR_SUCCESS) {
    throw CommandError("key " + spelled + ": " + Describe(rc));
  }
  return key;
}

}  // namespace

int Run(const RegQuery& command) {
  Key key = OpenKey(command.key, KEY_READ);
  // A value asked for by name must exist, so its absence is an error; a key without values lists
  // nothing and still succeeds.
  if (command.value) {
    std::u16string name = Wide(*command.value);
    std::optional<platform::registry::ValueData> value = platform::registry::ReadValue(key.get(), name);
    if (!value) throw CommandError("value " + *command.value + " in " + command.key + ": not found");
    std::cout << FormatValueLine(name, value->type, value->data) << '\n';
    return kExitOk;
  }
  for (DWORD index = 0;; ++index) {
    // Names are at most 16383 characters; the data is fetched by name.
    std::u16string name(16384, u'\0');
    // Set again for each value, because the call takes the room in characters, NUL included, and
    // overwrites it with the length found, NUL excluded.
    DWORD nameSize = static_cast<DWORD>(name.size());
    LONG rc = RegEnumValueW(key.get(), index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) throw CommandError("key " + command.key + ": " + Describe(rc));
    // Cuts the name to that length; otherwise the padding NULs would be part of the name looked up
    // next.
    name.resize(nameSize);
    std::optional<platform::registry::ValueData> value = platform::registry::ReadValue(key.get(), name);
    // A value deleted between the enumeration and this read is skipped without an error.
    if (value) std::cout << FormatValueLine(name, value->type, value->data) << '\n';
  }
  return kExitOk;
}

int Run(const RegSet& command) {
  // Key, type and data are parsed before Create, so a mistyped number ends in UsageError and
  // leaves no new empty key behind.
  KeyPath path = ParseKeyPath(command.key);
  DWORD type = ParseType(command.type);
  std::vector<BYTE> data = ParseData(type, command.data);
  Key key;
  if (LONG rc = key.Create(path.root, path.path, KEY_SET_VALUE); rc != ERROR_SUCCESS) {
    throw CommandError("key " + command.key + ": " + Describe(rc));
  }
  if (LONG rc = platform::registry::WriteValue(key.get(), Wide(command.value), type, data.data(), data.size());
      rc != ERROR_SUCCESS) {
    throw CommandError("value " + command.value + " in " + command.key + ": " + Describe(rc));
  }
  return kExitOk;
}

int Run(const RegDelete& command) {
  KeyPath path = ParseKeyPath(command.key);
  // With a value named, that value alone goes and the key stays, even if it is then empty.
  if (command.value) {
    Key key = OpenKey(command.key, KEY_SET_VALUE);
    if (LONG rc = RegDeleteValueW(key.get(), Wide(*command.value).c_str()); rc != ERROR_SUCCESS) {
      throw CommandError("value " + *command.value + " in " + command.key + ": " + Describe(rc));
    }
    return kExitOk;
  }
  // ParseKeyPath drops trailing backslashes, so "HKLM" and "HKLM\" both arrive with an empty path
  // and are refused here, before the tree is deleted.
  if (path.path.empty()) throw UsageError("a root key cannot be deleted");
  // Removes the key together with its values and its subkeys at every depth, without asking.
  if (LONG rc = RegDeleteTreeW(path.root, path.path.c_str()); rc != ERROR_SUCCESS) {
    throw CommandError("key " + command.key + ": " + Describe(rc));
  }
  return kExitOk;
}

}  // namespace orv::tool
