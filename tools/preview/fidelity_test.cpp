// The preview of the test page's job against the engine's own drawing of
// the same GDI calls on a memory bitmap: the printer would print what the
// application drew. A mismatch writes both pictures and their difference
// into fidelity/ in the test's working folder.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/wingdi.h"
#include "settings/devmode.h"
#include "tools/orv/test_page.h"
#include "testing/plotter_printer.h"
#include "tools/preview/preview.h"
#include "tools/preview/testing/pictures.h"

namespace orv::preview {
namespace {

constexpr int kDeviceDpi = 400, kStep = 4;  // pictures compared at 400 and at 100 dpi

using testing::Agreement;
using testing::Picture;
using testing::WritePng;

class Fidelity : public orv::testing::PlotterPrinterTest {
 protected:

  // The test page through the driver: the job bytes; and the page's size in device pixels.
  void PrintTestPage() {
    HDC dc = platform::engine::CreatePrinterDC(driverPath, u"Plotter", wrapper.Devmode(), printer);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(GetDeviceCaps(dc, LOGPIXELSX), kDeviceDpi);
    width = GetDeviceCaps(dc, HORZRES);
    height = GetDeviceCaps(dc, VERTRES);
    DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    tool::DrawTestPage(dc, u"Plotter", u"Lumeno Print System T50", u"2024-05-01");
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
  }

  // The same calls on a white memory bitmap of the page's size.
  Picture EngineDrawing() {
    HDC mem = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bits, nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    const int stride = (width * 3 + 3) / 4 * 4;
    std::memset(bits, 0xFF, static_cast<size_t>(stride) * height);
    tool::DrawTestPage(mem, u"Plotter", u"Lumeno Print System T50", u"2024-05-01");
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const BYTE* p = static_cast<const BYTE*>(bits) + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
        out.pixels.push_back((uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
      }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    return out;
  }

  settings::DevmodeWrapper wrapper;
  int width = 0, height = 0;
};

// Down to the coarser resolution, each pixel the darkest of its block per
// primary, so that a line one device pixel wide stays in the picture.
Picture Reduce(const Picture& p, int step) {
  Picture out;
  out.width = p.width / step;
  out.height = p.height / step;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0xFFFFFF);
  for (int y = 0; y < out.height * step; ++y)
    for (int x = 0; x < out.width * step; ++x) {
      uint32_t& o = out.pixels[static_cast<size_t>(y / step) * out.width + x / step];
      const uint32_t v = p.At(x, y);
      uint32_t m = 0;
      for (int shift : {0, 8, 16}) m |= std::min((o >> shift) & 0xFF, (v >> shift) & 0xFF) << shift;
      o = m;
    }
  return out;
}

TEST_F(Fidelity, TestPagePreviewAgreesWithTheEngineDrawing) {
  PrintTestPage();
  Options options;
  options.antialias = false;
  options.drawMediaFrame = false;
  // At the printer's own resolution, every raster pixel and vector within one device pixel;
  options.dpi = kDeviceDpi;
  Preview preview = RenderJob(job, options);
  for (const Problem& p : preview.problems) ADD_FAILURE() << p.offset << " " << p.command << ": " << p.reason;
  ASSERT_EQ(preview.pages.size(), 1u);
  const Picture engine = EngineDrawing();
  Picture printed;
  printed.width = engine.width;
  printed.height = engine.height;
  for (int y = 0; y < printed.height; ++y)
    for (int x = 0; x < printed.width; ++x) printed.pixels.push_back(preview.pages[0].Pixel(x, y));
  Picture fineDifference, difference;
  const double fine = Agreement(engine, printed, fineDifference);
  // and at 100 dpi, the page as a person looks at it.
  const Picture engineCoarse = Reduce(engine, kStep), printedCoarse = Reduce(printed, kStep);
  const double coarse = Agreement(engineCoarse, printedCoarse, difference);
  EXPECT_GE(fine, 0.99);
  EXPECT_GE(coarse, 0.99);
  if (fine < 0.99 || coarse < 0.99 || std::getenv("ORV_FIDELITY_PICTURES")) {
    const std::filesystem::path folder = std::filesystem::current_path() / "fidelity";
    std::filesystem::create_directories(folder);
    WritePng(engineCoarse, folder / "test-page-engine.png");
    WritePng(printedCoarse, folder / "test-page-preview.png");
    WritePng(difference, folder / "test-page-difference.png");
    WritePng(fineDifference, folder / "test-page-difference-400dpi.png");
    std::ofstream(folder / "test-page.prn", std::ios::binary) << job;
    std::cout << "agreement " << fine * 100 << " % at 400 dpi, " << coarse * 100 << " % at 100 dpi; pictures in "
              << folder << '\n';
  }
}

}  // namespace
}  // namespace orv::preview
