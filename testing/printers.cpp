/*
 * Sets up printers through the spooler interface, reads back their stored devmode and completes
 * documents that a test has started. Installation reports the failing step as an assertion result,
 * so the caller decides whether to stop. The other two helpers record failures themselves and
 * carry on. A handle opened here is left for the caller to close.
 */
#include "testing/printers.h"

#include <cstdint>
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/winspool.h"

namespace orv::testing {

::testing::AssertionResult InstallTestPrinter(const platform::spooler::PrinterSpec& entry, HANDLE* opened) {
  const std::string name = platform::base::ToUtf8(entry.name);
  if (DWORD rc = platform::spooler::CreatePrinter(entry); rc != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "CreatePrinter(\"" << name << "\") returned " << rc;
  }
  if (opened == nullptr) return ::testing::AssertionSuccess();
  // OpenPrinterW takes a non-const name, so it gets a writable copy instead of the caller's entry.
  std::u16string printerName = entry.name;
  if (!OpenPrinterW(printerName.data(), opened, nullptr)) {
    return ::testing::AssertionFailure() << "OpenPrinterW(\"" << name << "\") failed with " << GetLastError();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult InstallTestPrinter(std::u16string_view name, std::u16string_view driver,
                                              std::u16string_view port, HANDLE* opened) {
  platform::spooler::PrinterSpec entry;
  entry.name = name;
  entry.driverName = driver;
  entry.portName = port;
  return InstallTestPrinter(entry, opened);
}

std::vector<BYTE> StoredDevmode(HANDLE printer) {
  DWORD needed = 0;
  // This call passes no buffer and only learns the size; its result is ignored because the second
  // call is the one checked.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // Elements of uint64_t align the buffer for the pointers in PRINTER_INFO_2W. The byte count is
  // rounded up: 17 bytes needed give (17 + 7) / 8 = 3 elements, or 24 bytes.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) {
    ADD_FAILURE() << "GetPrinterW level 2 failed with " << GetLastError();
    return {};
  }
  const DEVMODEW* devmode = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode;
  if (devmode == nullptr) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  // The driver's private part directly follows the public one, so the two sizes add up. The bytes
  // are copied because the devmode is read in place and buffer ends with this function.
  return std::vector<BYTE>(bytes, bytes + devmode->dmSize + devmode->dmDriverExtra);
}

void FinishDocument(HANDLE printer, const std::vector<std::string>& buffers) {
  // EXPECT rather than ASSERT: after a failed step the page and the document are still ended.
  EXPECT_TRUE(StartPagePrinter(printer));
  for (const std::string& b : buffers) {
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, const_cast<char*>(b.data()), static_cast<DWORD>(b.size()), &written));
    EXPECT_EQ(written, b.size());
  }
  EXPECT_TRUE(EndPagePrinter(printer));
  EXPECT_TRUE(EndDocPrinter(printer));
}

}  // namespace orv::testing
