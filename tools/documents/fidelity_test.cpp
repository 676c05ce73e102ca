// The preview of a document's job against MuPDF's own rendering of the
// source page, both at 100 dpi: what the printer would print is what the
// document shows. Agreement counts the pixels inked in either picture,
// with a tolerance of one pixel; a mismatch writes both pictures and their
// difference into fidelity/ in the test's working folder.
#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/include/host/engine.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "settings/devmode.h"
#include "tools/documents/document.h"
#include "tools/documents/testing/pdf_writer.h"
#include "testing/plotter_printer.h"
#include "tools/preview/preview.h"
#include "tools/preview/testing/pictures.h"

namespace orv::documents {
namespace {

using preview::testing::Picture;
using testing::PdfWriter;

constexpr double kDpi = 100;

// A drawing with every kind of content the device handles: strokes with
// caps and joins, fills with both rules, dashes, a clip, text in an
// embedded font, 1-bit, grey and colour images and a shading.
std::string Drawing() {
  PdfWriter pdf;
  const std::string resources = testing::AddEveryKindResources(pdf, "1 1 1", "0 0 0");
  std::string content =
      "3 w 1 J 1 j 72 72 m 300 72 l 300 300 l S\n"
      "0 0 1 rg 320 72 100 80 re f\n"
      "1 0 0 rg 100 400 m 100 450 150 500 200 500 c 250 400 l h f*\n"
      "0 G [6 3] 0 d 0.5 w 72 330 m 500 330 l S [] 0 d\n"
      "q 72 500 120 60 re W n 0 g 60 480 m 220 580 l 220 480 l f Q\n"
      "BT /F1 24 Tf 72 700 Td (Plan 7 of 12) Tj ET\n"
      "q 64 0 0 32 72 200 cm /I1 Do Q q 48 0 0 48 200 200 cm /I2 Do Q q 48 0 0 48 300 200 cm /I3 Do Q\n"
      "q 400 560 150 80 re W n /S1 sh Q\n";
  // A hatched square: lines at 30 degrees 4 points apart.
  content += "q 400 380 150 150 re W n 0.6 w 0 G\n";
  for (int k = -40; k < 80; ++k) {
    const double x = 400 + k * 4.0 / std::sin(M_PI / 6);
    content += std::to_string(x) + " 380 m " + std::to_string(x + 150 / std::tan(M_PI / 6)) + " 530 l S\n";
  }
  content += "Q\n";
  pdf.AddPage(612, 792, content, resources);
  // A page that is mostly image: stripes of 3 image pixels, 2 points each.
  std::string stripes;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) stripes += static_cast<char>((x / 3 + y / 3) % 2 ? 0xFF : 0x00);
  PdfWriter* p = &pdf;
  const int striped = p->AddImage(80, 60, 8, "/DeviceGray", stripes);
  pdf.AddPage(612, 792, "q 480 0 0 360 66 216 cm /I4 Do Q", "<< /XObject << /I4 " + std::to_string(striped) + " 0 R >> >>");
  return pdf.Finish();
}

class DocumentFidelity : public orv::testing::PlotterPrinterTest {
 protected:

  settings::DevmodeWrapper wrapper;
  int horzres = 0, vertres = 0, deviceDpi = 0;
};

// MuPDF's drawing of the page, placed where a page goes on the printer
// (its own size, centred in the printable area), at 100 dpi in grey as the
// monochrome model prints it, without anti-aliasing.
Picture MuPdfPicture(const std::string& path, int index, int horzres, int vertres, int deviceDpi, int width, int height) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  fz_set_aa_level(ctx, 0);
  fz_document* doc = fz_open_document(ctx, path.c_str());
  fz_page* page = fz_load_page(ctx, doc, index);
  const fz_rect bounds = fz_bound_page(ctx, page);
  const double s = deviceDpi / 72.0, w = (bounds.x1 - bounds.x0) * s, h = (bounds.y1 - bounds.y0) * s;
  fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(static_cast<float>(s), static_cast<float>(s)));
  ctm = fz_concat(ctm, fz_translate(static_cast<float>((horzres - w) / 2), static_cast<float>((vertres - h) / 2)));
  ctm = fz_concat(ctm, fz_scale(static_cast<float>(kDpi / deviceDpi), static_cast<float>(kDpi / deviceDpi)));
  fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_gray(ctx), width, height, nullptr, 0);
  fz_clear_pixmap_with_value(ctx, pix, 255);
  fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
  fz_run_page(ctx, page, dev, ctm, nullptr);
  fz_close_device(ctx, dev);
  fz_drop_device(ctx, dev);
  Picture out;
  out.width = width;
  out.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t g = fz_pixmap_samples(ctx, pix)[static_cast<size_t>(y) * fz_pixmap_stride(ctx, pix) + x];
      out.pixels.push_back((g << 16) | (g << 8) | g);
    }
  fz_drop_pixmap(ctx, pix);
  fz_drop_page(ctx, page);
  fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
  return out;
}

TEST_F(DocumentFidelity, EachPagePreviewAgreesWithMuPdfsRendering) {
  const std::string path = (root.path() / "drawing.pdf").string();
  ASSERT_TRUE(testing::WriteFile(path, Drawing()));
  auto document = Document::Open(path);
  platform::engine::UniqueDc dc(platform::engine::CreatePrinterDC(driverPath, u"Plotter", wrapper.Devmode(), printer));
  ASSERT_TRUE(dc);
  horzres = GetDeviceCaps(dc.get(), HORZRES);
  vertres = GetDeviceCaps(dc.get(), VERTRES);
  deviceDpi = GetDeviceCaps(dc.get(), LOGPIXELSX);
  DOCINFOW doc{sizeof(DOCINFOW), u"Drawing", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc.get(), &doc), 0);
  Placement placement;
  placement.monochrome = true;
  for (int i = 0; i < document->PageCount(); ++i) {
    ASSERT_GT(StartPage(dc.get()), 0);
    document->Draw(i, dc.get(), placement);
    ASSERT_GT(EndPage(dc.get()), 0);
  }
  ASSERT_GT(EndDoc(dc.get()), 0);

  preview::Options options;
  options.dpi = kDpi;
  options.antialias = false;
  options.drawMediaFrame = false;
  const preview::Preview preview = preview::RenderJob(job, options);
  for (const auto& p : preview.problems) ADD_FAILURE() << p.offset << " " << p.command << ": " << p.reason;
  ASSERT_EQ(preview.pages.size(), static_cast<size_t>(document->PageCount()));
  for (int i = 0; i < document->PageCount(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const preview::Page& page = preview.pages[i];
    Picture printed;
    printed.width = page.widthPx;
    printed.height = page.heightPx;
    for (int y = 0; y < printed.height; ++y)
      for (int x = 0; x < printed.width; ++x) printed.pixels.push_back(page.Pixel(x, y));
    const Picture source = MuPdfPicture(path, i, horzres, vertres, deviceDpi, printed.width, printed.height);
    Picture difference;
    const double agreement = preview::testing::Agreement(source, printed, difference, true);
    EXPECT_GE(agreement, 0.99);
    if (agreement < 0.99 || std::getenv("ORV_FIDELITY_PICTURES")) {
      const std::filesystem::path folder = std::filesystem::current_path() / "fidelity";
      std::filesystem::create_directories(folder);
      const std::string name = "drawing-page-" + std::to_string(i + 1);
      preview::testing::WritePng(source, folder / (name + "-mupdf.png"));
      preview::testing::WritePng(printed, folder / (name + "-preview.png"));
      preview::testing::WritePng(difference, folder / (name + "-difference.png"));
      std::ofstream(folder / "drawing.prn", std::ios::binary) << job;
      std::cout << name << ": agreement " << agreement * 100 << " % of inked pixels; pictures in " << folder << '\n';
    }
  }
}

}  // namespace
}  // namespace orv::documents
