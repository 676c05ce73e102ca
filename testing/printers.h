// A printer in the test's root, added the way `orv printer add` adds one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/include/host/spooler.h"

namespace orv::testing {

// Adds the printer with CreatePrinter and, when opened is given, opens it
// with OpenPrinterW. A failure says which step failed and why:
//   ASSERT_TRUE(InstallTestPrinter(u"Plotter", u"Lumeno Print System T50", u"FILE:", &printer));
::testing::AssertionResult InstallTestPrinter(const platform::spooler::PrinterSpec& entry, HANDLE* opened = nullptr);
::testing::AssertionResult InstallTestPrinter(std::u16string_view name, std::u16string_view driver,
                                              std::u16string_view port, HANDLE* opened = nullptr);

// The printer's stored devmode as GetPrinterW level 2 hands it out, its
// public part and its driver's part; empty when the printer has none.
std::vector<BYTE> StoredDevmode(HANDLE printer);

// The rest of a document started with StartDocPrinterW: one page of the
// buffers, each written whole, and the document's end.
void FinishDocument(HANDLE printer, const std::vector<std::string>& buffers);

}  // namespace orv::testing
