// A printer in a temporary root for the settings tests, with direct access
// to its stored printer data.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/host/test_root.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "testing/printers.h"

namespace orv::settings::testing {

// Installs the printer "Plotter" before each test and keeps its PrinterDriverData key open, so
// that a test can plant raw values there and check what the library stored.
class PrinterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT_TRUE leaves SetUp on failure, so the key is not opened when there is no printer.
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"Lumeno Print System T70", u"IP_127.0.0.1", &printer));
    ASSERT_EQ(data.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(u"Plotter") + u"\\PrinterDriverData",
                        KEY_ALL_ACCESS),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The reader belongs to no one fixture: left in place, it could answer reads made by a later
    // test.
    platform::spooler::SetPortDataReader(nullptr);
    data.reset();
    ClosePrinter(printer);
  }

  // A failed ASSERT leaves only this helper; the test body that called it goes on.
  void SetRaw(std::u16string_view name, DWORD type, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(platform::registry::WriteValue(data.get(), name, type, bytes.data(), bytes.size()), ERROR_SUCCESS);
  }
  // As the driver writes texts: without the NUL.
  void SetText(std::u16string_view name, std::u16string_view text) {
    // The size is in bytes, two a character: "T70" is stored as 6 bytes.
    ASSERT_EQ(platform::registry::WriteValue(data.get(), name, REG_SZ, text.data(), text.size() * 2), ERROR_SUCCESS);
  }
  void SetDword(std::u16string_view name, DWORD value) { platform::registry::WriteDword(data.get(), name, value); }
  void DeleteValue(std::u16string_view name) {
    // RegDeleteValueW needs a terminated name, which a view does not promise. Its result is
    // ignored, so deleting an absent value does not fail the test.
    std::u16string n(name);
    RegDeleteValueW(data.get(), n.c_str());
  }
  std::optional<platform::registry::ValueData> Stored(std::u16string_view name) {
    return platform::registry::ReadValue(data.get(), name);
  }
  std::optional<std::u16string> StoredText(std::u16string_view name) {
    return platform::registry::ReadString(data.get(), name);
  }
  std::optional<DWORD> StoredDword(std::u16string_view name) { return platform::registry::ReadDword(data.get(), name); }

  // The language monitor answering the refresh request with `code`.
  void AnswerRefresh(DWORD code) {
    // The lambda holds its own copy of code, because it runs after this method has returned.
    platform::spooler::SetPortDataReader(
        [code](std::u16string_view, std::u16string_view,
               std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
          if (name != u"UILMRefreshRegistryString") return std::nullopt;
          std::vector<BYTE> bytes(4);
          std::memcpy(bytes.data(), &code, 4);
          return platform::spooler::PortDataAnswer{REG_DWORD, bytes};
        });
  }

  // Declared before data so that it is destroyed after it: members go in reverse order.
  platform::files::ScopedTestRoot root;
  platform::registry::Key data;
  HANDLE printer = nullptr;
};

}  // namespace orv::settings::testing
