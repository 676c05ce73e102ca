// Documents drawn on a printer DC of PLOTKM.DLL through the engine; the job
// stream is what the engine's print sink receives.
#include "tools/documents/document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "settings/devmode.h"
#include "tools/documents/testing/pdf_writer.h"

namespace orv::documents {
namespace {

using testing::PdfWriter;

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ORV_BUILD_BIN");
    ASSERT_NE(bin, nullptr) << "run through ctest";
    driverPath = platform::base::FromUtf8(std::string(bin) + "/PLOTKM.DLL");
    platform::spooler::PrinterSpec entry;
    entry.name = u"Plotter";
    entry.driverName = u"Lumeno Print System T50";
    entry.portName = u"FILE:";
    ASSERT_EQ(platform::spooler::CreatePrinter(entry), DWORD{ERROR_SUCCESS});
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Plotter"), &printer, nullptr));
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
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (root.path() / name).string();
    EXPECT_TRUE(testing::WriteFile(path, bytes));
    return path;
  }
  // Prints every page of the file and returns the job.
  std::string Print(const std::string& path, Placement placement = {}) {
    auto document = Document::Open(path);
    platform::engine::UniqueDc dc(platform::engine::CreatePrinterDC(driverPath, u"Plotter", wrapper.Devmode(), printer));
    EXPECT_TRUE(dc);
    DOCINFOW doc{sizeof(DOCINFOW), u"Drawing", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc.get(), &doc), 0);
    for (int i = 0; i < document->PageCount(); ++i) {
      EXPECT_GT(StartPage(dc.get()), 0);
      document->Draw(i, dc.get(), placement);
      EXPECT_GT(EndPage(dc.get()), 0);
    }
    EXPECT_GT(EndDoc(dc.get()), 0);
    return job;
  }

  platform::files::ScopedTestRoot root;
  std::u16string driverPath;
  HANDLE printer = nullptr;
  std::string job;
  settings::DevmodeWrapper wrapper;
};

TEST_F(Drawing, SmokeLineWork) {
  PdfWriter pdf;
  pdf.AddPage(612, 792, "2 w 72 72 m 300 300 l S", "<< >>");
  std::string out = Print(File("a.pdf", pdf.Finish()));
  std::printf("%s\n", out.substr(out.find("ENTER LANGUAGE")).c_str());
}

}  // namespace
}  // namespace orv::documents
