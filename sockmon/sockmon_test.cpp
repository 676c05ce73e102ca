// SOCKMON.DLL as the spooler sees it: its table, its ports and their
// registry values, enumeration, and where its texts come from.
#include <cstring>

#include "platform/include/libloaderapi.h"
#include "platform/include/host/resources.h"
#include "platform/include/host/net.h"
#include "platform/include/winreg.h"
#include "platform/include/host/ui_input.h"
#include "sockmon/sockmon_test_support.h"
#include "testing/last_error.h"

namespace orv::sockmon::testing {
namespace {

using orv::testing::kSentinel;

// Reads raw registry data as UTF-16 without looking for a NUL, so a stored terminator would show
// up as an extra character. 16 bytes give 8 units; an odd last byte is dropped.
std::u16string Bytes16(const std::vector<BYTE>& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

using SockmonTest = MonitorTest;

TEST_F(SockmonTest, TableAndEntryPoints) {
  ASSERT_NE(Load(), nullptr);
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
  ASSERT_NE(init, nullptr);
  std::u16string key = kMonitorKey;
  LPMONITOREX table = init(key.data());
  ASSERT_NE(table, nullptr);
  // The 32-bit size: 14 function pointers of 4 bytes each, whatever the pointer size of the build.
  EXPECT_EQ(table->dwMonitorSize, 56u);
  const MONITOR& m = table->Monitor;
  for (const void* entry : {(void*)m.pfnEnumPorts, (void*)m.pfnOpenPort, (void*)m.pfnStartDocPort,
                            (void*)m.pfnWritePort, (void*)m.pfnReadPort, (void*)m.pfnEndDocPort,
                            (void*)m.pfnClosePort, (void*)m.pfnAddPort, (void*)m.pfnAddPortEx,
                            (void*)m.pfnConfigurePort, (void*)m.pfnDeletePort,
                            (void*)m.pfnGetPrinterDataFromPort, (void*)m.pfnSetPortTimeOuts})
    EXPECT_NE(entry, nullptr);
  // OpenPortEx is the one empty slot; the loop above covers the other 13.
  EXPECT_EQ(m.pfnOpenPortEx, nullptr);

  auto initEx = reinterpret_cast<PFN_InitializeMonitorEx>(GetProcAddress(module, "InitializeMonitorEx"));
  ASSERT_NE(initEx, nullptr);
  MONITOR scratch{};
  // This entry point refuses even valid arguments, so the table can only be had from
  // InitializePrintMonitor.
  EXPECT_FALSE(initEx(key.data(), &scratch));
  COMMTIMEOUTS timeouts{};
  // Refused before the handle is looked at, which is why a null one will do.
  EXPECT_FALSE(m.pfnSetPortTimeOuts(nullptr, &timeouts, 0));
}

TEST_F(SockmonTest, PortsComeFromTheMonitorKeyInCreationOrder) {
  // Keys added by hand, before the start, are the ports.
  AddPortKeyByHand(u"plotter7:2000");
  AddPortKeyByHand(u"10.0.0.9");
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"plotter7:2000", u"10.0.0.9"}));

  // A key added while running is listed from the next start on.
  AddPortKeyByHand(u"late");
  // Enumeration answers from the list in memory, so the new key does not show yet.
  EXPECT_EQ(PortNames().size(), 2u);
  Unload();
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"plotter7:2000", u"10.0.0.9", u"late"}));
}

TEST_F(SockmonTest, EnumPortsBufferProbing) {
  ASSERT_NE(Start(), nullptr);
  // The sentinels prove that both counts are really written, not just left at zero.
  DWORD needed = kSentinel, returned = kSentinel;
  // No ports: success with no records, whatever the level.
  for (DWORD level : {1u, 2u, 3u}) {
    EXPECT_TRUE(monitor->pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &returned)) << level;
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
  }

  ASSERT_TRUE(AddPort(u"10.1.2.3"));
  ASSERT_TRUE(AddPort(u"plotter7"));
  const std::u16string names[] = {u"10.1.2.3", u"plotter7"};
  // Each name has 8 characters and a NUL, 9 units of 2 bytes, so the strings add 36 bytes to the
  // two records.
  const DWORD level1 = 2 * sizeof(PORT_INFO_1W) + (9 + 9) * 2;
  // Monitor name and description are stored again for every port: 38 units or 76 bytes each, 152
  // for both.
  const DWORD strings2 = (9 + 13 + 16) * 2 + (9 + 13 + 16) * 2;  // name, "ORV Net Port", "ORV TCP/IP Port"
  const DWORD level2 = 2 * sizeof(PORT_INFO_2W) + strings2;
  for (auto [level, expected] : {std::pair{1u, level1}, std::pair{2u, level2}}) {
    SetLastError(kSentinel);
    EXPECT_FALSE(monitor->pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, expected);
    EXPECT_EQ(returned, 0u);

    // needed - 1 is refused; needed and needed + 1 (odd) are filled.
    for (DWORD size : {expected - 1, expected, expected + 1}) {
      // The 16 extra bytes lie beyond the size that is passed on; any of them no longer 0xCC means
      // a write past the end.
      std::vector<BYTE> buffer(size + 16, 0xCC);
      BOOL ok = monitor->pfnEnumPorts(nullptr, level, buffer.data(), size, &needed, &returned);
      // One byte short must fail as a whole, while the odd size must succeed like the exact one.
      EXPECT_EQ(ok, size >= expected) << "level " << level << " size " << size;
      for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << "written past the buffer";
      if (!ok) continue;
      ASSERT_EQ(returned, 2u);
      for (DWORD i = 0; i < 2; ++i) {
        if (level == 1) {
          PORT_INFO_1W info;
          std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
          EXPECT_EQ(std::u16string(info.pName), names[i]);
          // No string may start inside the two records at the front of the buffer.
          EXPECT_GE(reinterpret_cast<BYTE*>(info.pName), buffer.data() + 2 * sizeof info);
          // Matters for the odd size, where strings placed from the very last byte down would
          // start at odd addresses.
          EXPECT_EQ(reinterpret_cast<uintptr_t>(info.pName) % 2, 0u);
        } else {
          PORT_INFO_2W info;
          std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
          EXPECT_EQ(std::u16string(info.pPortName), names[i]);
          EXPECT_EQ(std::u16string(info.pMonitorName), u"ORV Net Port");
          EXPECT_EQ(std::u16string(info.pDescription), u"ORV TCP/IP Port");
          EXPECT_EQ(info.fPortType, static_cast<DWORD>(PORT_TYPE_WRITE));
          EXPECT_EQ(info.Reserved, 0u);
        }
      }
    }
  }
  SetLastError(kSentinel);
  // Level 3 succeeded above without ports; with two it is refused. The level is reported and not
  // the buffer, because an unknown level needs 0 bytes.
  EXPECT_FALSE(monitor->pfnEnumPorts(nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(SockmonTest, AddPortExWritesTheRegistryValues) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(AddPort(u"10.1.2.3"));
  PortValues values = ReadPortValues(u"10.1.2.3");
  ASSERT_TRUE(values.exists);
  EXPECT_EQ(values.addressType, REG_SZ);
  EXPECT_EQ(Bytes16(values.addressBytes), u"10.1.2.3");  // without the NUL
  // 8 characters of 2 bytes; a stored NUL would make it 18.
  EXPECT_EQ(values.addressBytes.size(), 16u);
  EXPECT_TRUE(values.hasPort && values.hasTimeout);
  // AddPortEx is given only a name, so port and time-out are the monitor's defaults.
  EXPECT_EQ(values.port, 2000u);
  EXPECT_EQ(values.timeout, 30u);
  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"10.1.2.3"});

  // Level 0xFFFFFFFF is taken as well. A name of 255 characters is the
  // longest a key can have; a longer one cannot be written and leaves no port.
  std::u16string longName(255, u'a');
  ASSERT_TRUE(AddPort(longName, 0xFFFFFFFF));
  values = ReadPortValues(longName);
  EXPECT_EQ(Bytes16(values.addressBytes), longName);
  // Cleared so that the check below can't pass on an error left by an earlier call. Which code
  // comes back is up to the registry, so only its presence is tested.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(AddPort(std::u16string(256, u'b')));
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // The port survives a restart.
  Unload();
  ASSERT_NE(Start(), nullptr);
  // Also shows that the refused name of 256 characters left no key behind, since this list is
  // built from the registry.
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"10.1.2.3", longName}));
}

TEST_F(SockmonTest, AddPortExRefusals) {
  ASSERT_NE(Start(), nullptr);
  // Gives the "TAKEN" case below something to clash with, in different case.
  ASSERT_TRUE(AddPort(u"taken"));
  struct Case {
    const char* what;
    std::u16string name;
    DWORD level;
    const char16_t* monitorName;
    DWORD error;
  };
  // Each row breaks one rule and is otherwise valid, so the expected error can be put down to that
  // rule.
  const Case cases[] = {
      {"another monitor", u"p1", 1, u"Local Port", ERROR_INVALID_PARAMETER},
      {"level 2", u"p1", 2, kMonitorName, ERROR_INVALID_LEVEL},
      {"level 0", u"p1", 0, kMonitorName, ERROR_INVALID_LEVEL},
      {"empty name", u"", 1, kMonitorName, ERROR_INVALID_PARAMETER},
      {"a port the spooler has", u"file:", 1, kMonitorName, ERROR_INVALID_PARAMETER},
      {"a port of this monitor", u"TAKEN", 1, kMonitorName, ERROR_INVALID_PARAMETER},
      {"a name that is no single key", u"a\\b", 1, kMonitorName, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Reset for each row, as several rows expect the same code and a stale one would pass.
    SetLastError(kSentinel);
    EXPECT_FALSE(AddPort(c.name, c.level, c.monitorName)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The monitor name compares without regard to case.
  EXPECT_TRUE(AddPort(u"p2", 1, u"orv net PORT"));
  // None of the refused names, p1 among them, may have left a port in the list.
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"taken", u"p2"}));
  // Had the name a\b been accepted, creating its key would have made a key "a" with "b" below it.
  EXPECT_FALSE(ReadPortValues(u"a").exists);
}

TEST_F(SockmonTest, DeleteOpenAndClose) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(AddPort(u"one"));
  ASSERT_TRUE(AddPort(u"two"));

  // The upper-case spelling is used both to open and to delete the port added as "one".
  std::u16string unknown = u"three", one = u"ONE", two = u"two";
  HANDLE handle = nullptr;
  SetLastError(kSentinel);
  EXPECT_FALSE(monitor->pfnOpenPort(unknown.data(), &handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(monitor->pfnDeletePort(nullptr, nullptr, unknown.data()));

  // Opening and closing keep the port listed.
  ASSERT_TRUE(monitor->pfnOpenPort(one.data(), &handle));
  EXPECT_TRUE(monitor->pfnClosePort(handle));
  // Closing frees only the link of a listed port, not the port itself.
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"one", u"two"}));

  // Deleting (names compare without regard to case) removes node and key.
  EXPECT_TRUE(monitor->pfnDeletePort(nullptr, nullptr, one.data()));
  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"two"});
  EXPECT_FALSE(ReadPortValues(u"one").exists);

  // A port deleted while open keeps its handle usable until it is closed.
  ASSERT_TRUE(monitor->pfnOpenPort(two.data(), &handle));
  // The port leaves the list and the registry at once, but its node moves to the table of detached
  // ports and keeps its address, which is the handle.
  EXPECT_TRUE(monitor->pfnDeletePort(nullptr, nullptr, two.data()));
  EXPECT_TRUE(PortNames().empty());
  EXPECT_FALSE(ReadPortValues(u"two").exists);
  DWORD returned = kSentinel;
  WCHAR out[8];
  EXPECT_FALSE(monitor->pfnGetPrinterDataFromPort(handle, 0x1234, nullptr, nullptr, 0, out, sizeof out, &returned));
  // The unknown control code is what gets refused. A handle no longer recognized would have given
  // ERROR_INVALID_HANDLE, so this shows the deleted port is still reachable.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(monitor->pfnClosePort(handle));
  // Closed and deleted: the handle is gone.
  SetLastError(kSentinel);
  // The first close freed the detached node, so the same handle value is now unknown.
  EXPECT_FALSE(monitor->pfnClosePort(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SockmonTest, TextsComeFromSockmengByNameElseFromSockmon) {
  // A stand-in SOCKMENG.DLL with its own description shows where the texts
  // come from; without any SOCKMENG.DLL, SOCKMON's own copies are used.
  for (auto [resources, description] : {std::pair{Resources::Test, u"Test TCP/IP Port"},
                                        std::pair{Resources::None, u"ORV TCP/IP Port"},
                                        std::pair{Resources::Real, u"ORV TCP/IP Port"}}) {
    ASSERT_NE(Load(resources), nullptr);
    ASSERT_NE(Start(), nullptr);
    // A port may be there already from an earlier round, and adding "p" a second time would be
    // refused.
    if (PortNames().empty()) {
      ASSERT_TRUE(AddPort(u"p"));
    }
    DWORD needed = 0, returned = 0;
    std::vector<BYTE> buffer(512);
    ASSERT_TRUE(monitor->pfnEnumPorts(nullptr, 2, buffer.data(), 512, &needed, &returned));
    // One record is enough: the description is the same for every port.
    PORT_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    EXPECT_EQ(std::u16string(info.pDescription), description);
    // GetModuleHandleW takes no reference, so this look does not itself keep the module loaded and
    // spoil the check after Unload.
    HMODULE bound = GetModuleHandleW(u"SOCKMENG.DLL");
    EXPECT_EQ(bound != nullptr, resources != Resources::None);
    Unload();
    // The monitor has to release the resource module when it is detached, or its reference would
    // outlive it.
    EXPECT_EQ(GetModuleHandleW(u"SOCKMENG.DLL"), nullptr) << "the resource module stays loaded";
  }
}

TEST_F(SockmonTest, ResourcesOfSockmengAndSockmon) {
  ASSERT_NE(Load(Resources::Real), nullptr);
  Unload();
  struct Text {
    UINT id;
    const char16_t* text;
  };
  // The monitor's code leans on two of these: 502 must end in a backslash because the key path is
  // joined without one, and 503 takes the address first and the TCP port second.
  const Text texts[] = {
      {101, u"Windows sockets initialization failed."},
      {301, u"Port %s already exists."},
      {500, u"ORV Net Port"},
      {501, u"ORV TCP/IP Port"},
      {502, u"System\\CurrentControlSet\\Control\\Print\\Monitors\\"},
      {503, u"%s:%d"},
  };
  struct Control {
    WORD id;
    const char16_t* className;
    const char16_t* text;
    bool visible;
  };
  // In template order, which the comparison below follows by index. The TCP port's label and its
  // field 1002 are part of the template but hidden.
  const Control addPort[] = {
      {0xFFFF, u"STATIC", u"&Name or address of printer:", true},
      {1000, u"EDIT", u"", true},
      {0xFFFF, u"STATIC", u"&Port address of printer:", false},
      {1002, u"EDIT", u"", false},
      {1, u"BUTTON", u"OK", true},
      {2, u"BUTTON", u"Cancel", true},
      {1001, u"BUTTON", u"Help", true},
  };
  // Reuses the ids 1001 and 1002 of the other dialog; here 1002 is the time-out and 1003 the spin
  // control next to it.
  const Control configurePort[] = {
      {0xFFFF, u"BUTTON", u"Timeout (seconds)", true},
      {0xFFFF, u"STATIC", u"Transmission Retry:", true},
      {1002, u"EDIT", u"", true},
      {1003, u"msctls_updown32", u"", true},
      {1, u"BUTTON", u"OK", true},
      {2, u"BUTTON", u"Cancel", true},
      {1001, u"BUTTON", u"Help", true},
  };
  struct Dialog {
    WORD id;
    const char16_t* caption;
    const Control* controls;
    size_t count;
  };
  const Dialog dialogs[] = {
      {129, u"ORV Net Port", addPort, std::size(addPort)},
      {130, u"ORV Net Port Configuration", configurePort, std::size(configurePort)},
  };
  // Both files must carry the same texts and dialogs, because SOCKMON falls back on its own when
  // SOCKMENG can't be loaded.
  for (const char16_t* file : {u"SOCKMENG.DLL", u"SOCKMON.DLL"}) {
    std::u16string path = u"C:\\WINDOWS\\system32\\" + std::u16string(file);
    // Loaded as data only, so DllMain doesn't run and no sockets or monitor are set up.
    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    const std::string where = platform::base::ToUtf8(file);
    for (const Text& t : texts) {
      // Zeroed, so a missing text compares as an empty string and fails with its id in the
      // message.
      WCHAR buffer[128] = {};
      LoadStringW(data, t.id, buffer, 128);
      EXPECT_EQ(std::u16string(buffer), t.text) << where << " text " << t.id;
    }
    for (const Dialog& d : dialogs) {
      auto dialog = platform::modules::LoadDialogTemplate(data, MAKEINTRESOURCEW(d.id));
      ASSERT_TRUE(dialog.has_value()) << where << " dialog " << d.id;
      EXPECT_EQ(dialog->caption, d.caption);
      // Has to stop the test on a mismatch: the loop and the fixed index below rely on this count.
      ASSERT_EQ(dialog->controls.size(), d.count) << where << " dialog " << d.id;
      for (size_t i = 0; i < d.count; ++i) {
        const auto& c = dialog->controls[i];
        EXPECT_EQ(c.id, d.controls[i].id) << where << " " << d.id << " #" << i;
        EXPECT_EQ(c.className, d.controls[i].className) << where << " " << d.id << " #" << i;
        EXPECT_EQ(c.text, d.controls[i].text) << where << " " << d.id << " #" << i;
        EXPECT_EQ((c.style & WS_VISIBLE) != 0, d.controls[i].visible) << where << " " << d.id << " #" << i;
      }
      // Index 4 is the OK button in both lists above.
      EXPECT_TRUE(dialog->controls[4].style & BS_DEFPUSHBUTTON) << "OK is the default button";
    }
    FreeLibrary(data);
  }
}

TEST_F(SockmonTest, FailingSocketsStartUpStopsTheLoad) {
  platform::ui::Reset();
  // The answer is queued before the load, because the error box comes up while DllMain is still
  // running.
  platform::ui::Input().Answer(IDOK);
  platform::net::SetStartupFailure(WSASYSNOTREADY);
  SetLastError(kSentinel);
  HMODULE loaded = Load();
  // Saved at once, before the calls that follow can change it.
  DWORD error = GetLastError();
  // Switched off before the first check, so the simulated failure does not reach beyond this load.
  platform::net::SetStartupFailure(0);
  EXPECT_EQ(loaded, nullptr);
  // The loader's own code for a DllMain that returned FALSE, not the sockets error.
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // The text comes from SOCKMON's own resources: the sockets are started before SOCKMENG is
  // loaded.
  EXPECT_TRUE(ShowedOneErrorBox(u"Windows sockets initialization failed."));
  EXPECT_TRUE(platform::ui::Errors().empty());
}

}  // namespace
}  // namespace orv::sockmon::testing
