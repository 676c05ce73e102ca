// Test support: SOCKMON.DLL installed into a test's own Windows root and
// loaded the way the spooler loads it, a stand-in for the spooler's router
// (SPOOLSS.DLL's EnumPortsW), and readers of the ports' registry values.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/host/base.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winsplp.h"

namespace orv::sockmon::testing {

inline constexpr const char16_t* kMonitorName = u"ORV Net Port";
inline constexpr const char16_t* kMonitorKey = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\ORV Net Port";

enum class Resources { None, Real, Test };

// A test with its own root and SOCKMON.DLL loaded from it.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies SOCKMON.DLL (and SOCKMENG.DLL, or the test stand-in under that
  // name) into the root's system directory and loads it.
  HMODULE Load(Resources resources = Resources::Real);
  // InitializePrintMonitor with the monitor's key.
  MONITOR* Start();
  void Unload();

  std::vector<std::u16string> PortNames();
  // AddPortEx with a PORT_INFO_1W.
  BOOL AddPort(std::u16string name, DWORD level = 1, const char16_t* monitor = kMonitorName);

  platform::files::ScopedTestRoot root;
  std::filesystem::path systemDir;
  HMODULE module = nullptr;
  MONITOR* monitor = nullptr;
};

// The ports' registry values as stored.
struct PortValues {
  bool exists = false;
  DWORD addressType = 0;
  std::vector<BYTE> addressBytes;
  DWORD port = 0, timeout = 0;
  bool hasPort = false, hasTimeout = false;
};
PortValues ReadPortValues(std::u16string_view port);
void SetPortValue(std::u16string_view port, const char16_t* name, DWORD value);
void SetPortAddress(std::u16string_view port, std::u16string_view address);
// A key below the monitor's key, as a person adds one by hand.
void AddPortKeyByHand(std::u16string_view port);

// The message boxes shown since the last ui::Reset() are one error box of
// the monitor's with this text.
inline ::testing::AssertionResult ShowedOneErrorBox(std::u16string_view text) {
  const auto& boxes = platform::ui::Recorded().messageBoxes;
  if (boxes.size() != 1) return ::testing::AssertionFailure() << boxes.size() << " message boxes shown";
  const auto& box = boxes[0];
  if (box.text != text || box.caption != kMonitorName || box.type != (MB_OK | MB_ICONERROR)) {
    return ::testing::AssertionFailure() << "shown: \"" << platform::base::ToUtf8(box.text) << "\", caption \""
                                         << platform::base::ToUtf8(box.caption) << "\", type 0x" << std::hex
                                         << box.type;
  }
  return ::testing::AssertionSuccess();
}

// SPOOLSS.DLL's EnumPortsW as the spooler gives it: "FILE:" and the ports
// found below the monitor's key. Registered once per process.
void RegisterRouter();

}  // namespace orv::sockmon::testing
