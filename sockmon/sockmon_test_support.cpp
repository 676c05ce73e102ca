#include "sockmon/sockmon_test_support.h"

#include <cstdlib>
#include <cstring>

#include "platform/include/host/modules.h"
#include "platform/include/winreg.h"
#include "testing/paths.h"

namespace orv::sockmon::testing {
namespace {

std::u16string PortKey(std::u16string_view port) { return std::u16string(kMonitorKey) + u"\\" + std::u16string(port); }

// Structures fill the buffer from the front and strings from the back. With "FILE:" and "LAB" and
// 8-byte pointers, total is 2 * 8 + 12 + 8 = 36; in a buffer of that size the strings land at
// offsets 24 and 16, the structures at 0 and 8.
BOOL WINAPI RouterEnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  std::vector<std::u16string> names = {u"FILE:"};
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    WCHAR name[256];
    for (DWORD i = 0; RegEnumKeyW(key, i, name, 256) == ERROR_SUCCESS; ++i) names.emplace_back(name);
    RegCloseKey(key);
  }
  *returned = 0;
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  DWORD total = 0;
  for (auto& n : names) total += sizeof(PORT_INFO_1W) + (n.size() + 1) * sizeof(WCHAR);
  *needed = total;
  // needed is already set here, so a caller can pass size 0 first and allocate from the answer.
  if (size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* end = ports + size;
  for (size_t i = 0; i < names.size(); ++i) {
    end -= (names[i].size() + 1) * sizeof(WCHAR);
    std::memcpy(end, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
    PORT_INFO_1W info{reinterpret_cast<LPWSTR>(end)};
    // Copied bytewise because ports is a plain byte buffer whose alignment is not known.
    std::memcpy(ports + i * sizeof info, &info, sizeof info);
  }
  *returned = static_cast<DWORD>(names.size());
  return TRUE;
}

}  // namespace

void RegisterRouter() {
  // The static's initializer runs once per process, however many tests call this.
  static bool registered = [] {
    platform::modules::RegisterSystemModule(u"SPOOLSS.DLL",
                                            {{"EnumPortsW", reinterpret_cast<void*>(&RouterEnumPorts)}});
    return true;
  }();
  (void)registered;
}

void MonitorTest::SetUp() {
  RegisterRouter();
  systemDir = root.driveC() / "WINDOWS" / "system32";
  std::filesystem::create_directories(systemDir);
}

// Runs before the fixture's members are destroyed, so the DLL is released while root still exists.
void MonitorTest::TearDown() { Unload(); }

HMODULE MonitorTest::Load(Resources resources) {
  auto copy = [&](const char* from, const char* to) { orv::testing::CopyBuiltFile(from, systemDir, to); };
  copy("SOCKMON.DLL", "SOCKMON.DLL");
  // Clears the copy of an earlier Load, so Resources::None really leaves no SOCKMENG.DLL; removing
  // a missing file is not an error.
  std::filesystem::remove(systemDir / "SOCKMENG.DLL");
  if (resources == Resources::Real) copy("SOCKMENG.DLL", "SOCKMENG.DLL");
  if (resources == Resources::Test) copy("TESTMENG.DLL", "SOCKMENG.DLL");
  module = LoadLibraryW(u"SOCKMON.DLL");
  return module;
}

MONITOR* MonitorTest::Start() {
  // A test that wants other resources calls Load itself first; otherwise the default,
  // Resources::Real, applies.
  if (module == nullptr && Load() == nullptr) return nullptr;
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
  if (init == nullptr) return nullptr;
  std::u16string key = kMonitorKey;
  LPMONITOREX table = init(key.data());
  monitor = table ? &table->Monitor : nullptr;
  return monitor;
}

void MonitorTest::Unload() {
  if (module) FreeLibrary(module);
  module = nullptr;
  // The table's functions live in the library, so the pointer is dropped together with the module.
  monitor = nullptr;
}

std::vector<std::u16string> MonitorTest::PortNames() {
  DWORD needed = 0, returned = 0;
  // Asks only for the size; the result is ignored because a call without a buffer is expected to
  // fail.
  monitor->pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  std::vector<std::u16string> names;
  if (!monitor->pfnEnumPorts(nullptr, 1, buffer.data(), needed, &needed, &returned)) return names;
  for (DWORD i = 0; i < returned; ++i) {
    PORT_INFO_1W info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    // Copies the text, since pName points into buffer, which goes away on return.
    names.emplace_back(info.pName);
  }
  return names;
}

// name is taken by value to give the structure a writable pointer. The structure stays a
// PORT_INFO_1W whatever level says, so a test can pass a level that does not match it.
BOOL MonitorTest::AddPort(std::u16string name, DWORD level, const char16_t* monitorName) {
  PORT_INFO_1W info{name.data()};
  std::u16string monitorText = monitorName;
  return monitor->pfnAddPortEx(nullptr, level, reinterpret_cast<LPBYTE>(&info), monitorText.data());
}

PortValues ReadPortValues(std::u16string_view port) {
  PortValues values;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PortKey(port).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  // Set by the key alone: a port key without values gives exists true, with hasPort and hasTimeout
  // false.
  values.exists = true;
  DWORD size = 0;
  // The first query gets type and size, the second the raw bytes, with or without a terminator,
  // just as stored.
  if (RegQueryValueExW(key, u"Address", nullptr, &values.addressType, nullptr, &size) == ERROR_SUCCESS) {
    values.addressBytes.resize(size);
    RegQueryValueExW(key, u"Address", nullptr, &values.addressType, values.addressBytes.data(), &size);
  }
  DWORD type;
  size = sizeof(DWORD);
  values.hasPort = RegQueryValueExW(key, u"Port", nullptr, &type, reinterpret_cast<LPBYTE>(&values.port), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_DWORD;
  // The query before wrote its own result into size, so it is set again.
  size = sizeof(DWORD);
  values.hasTimeout = RegQueryValueExW(key, u"Timeout", nullptr, &type, reinterpret_cast<LPBYTE>(&values.timeout),
                                       &size) == ERROR_SUCCESS &&
                      type == REG_DWORD;
  RegCloseKey(key);
  return values;
}

void SetPortValue(std::u16string_view port, const char16_t* name, DWORD value) {
  HKEY key;
  // ASSERT_EQ returns from this helper only, not from the calling test. An existing key is opened,
  // a missing one created.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PortKey(port).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetPortAddress(std::u16string_view port, std::u16string_view address) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PortKey(port).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, u"Address", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.data()),
                           static_cast<DWORD>(address.size() * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void AddPortKeyByHand(std::u16string_view port) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PortKey(port).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace orv::sockmon::testing
