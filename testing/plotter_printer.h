// A test's own root with a printer "Plotter" (a T50 on FILE:) whose driver
// is the built PLOTKM.DLL, and the job its printer DCs send collected
// through the engine's print sink:
//
//   class Drawing : public orv::testing::PlotterPrinterTest { ... };
//   HDC dc = platform::engine::CreatePrinterDC(driverPath, u"Plotter", devmode, printer);
//   ... draw, EndDoc ... then `job` holds the bytes.
//
// Only header: the tests that use it link the engine already.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/test_root.h"
#include "platform/include/winspool.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::testing {

class PlotterPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driverPath = platform::base::FromUtf8(BuiltFile("PLOTKM.DLL").string());
    ASSERT_TRUE(InstallTestPrinter(u"Plotter", u"Lumeno Print System T50", u"FILE:", &printer));
    platform::engine::SetPrintSink([this](HANDLE, const void* data, DWORD size, DWORD* written) -> BOOL {
      job.append(static_cast<const char*>(data), size);
      *written = size;
      return TRUE;
    });
  }
  void TearDown() override {
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
    if (printer != nullptr) ClosePrinter(printer);
  }

  platform::files::ScopedTestRoot root;
  std::u16string driverPath;
  HANDLE printer = nullptr;
  std::string job;
};

}  // namespace orv::testing
