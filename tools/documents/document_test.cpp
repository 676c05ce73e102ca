// Documents drawn on a printer DC of PLOTKM.DLL through the engine; the job
// stream is what the engine's print sink receives.
#include "tools/documents/document.h"
#include "tools/documents/image_limits.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "settings/devmode.h"
#include "tools/documents/testing/image_files.h"
#include "tools/documents/testing/pdf_writer.h"
#include "testing/plotter_printer.h"
#include "tools/preview/preview.h"

namespace orv::documents {
namespace {

using testing::PdfWriter;

// The root directory, the driver path, the printer and the job text come from the base class.
// Tests that print more than once clear job before the next Print, so that their counts cover one
// job.
class Drawing : public orv::testing::PlotterPrinterTest {
 protected:
  // Writes the bytes under the test's own root and returns the full path, ready for
  // Document::Open.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (root.path() / name).string();
    EXPECT_TRUE(testing::WriteFile(path, bytes));
    return path;
  }
  // Prints every page of the file and returns the job.
  std::string Print(const std::string& path, Placement placement = {}) {
    // Opened before the DC is created, so a refused file starts no job. A DocumentError from here
    // or from Draw passes on to the caller, which the test of bad files relies on.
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

  settings::DevmodeWrapper wrapper;
};

// Counts matches that do not overlap, since each search resumes after the previous match.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// HP-RTL raster blocks: ESC % 0 A enters RTL from HP-GL/2 (ESC % 0 B goes back).
size_t RasterBlocks(const std::string& job) { return Count(job, "\x1b%0A"); }

TEST_F(Drawing, VectorsStayVectorsAndOnlyImagesAndTheShadingBecomeRaster) {
  PdfWriter pdf;
  // The returned text is the page's resource dictionary; the content below draws with the names it
  // defines, the font F1, the images I1 to I3 and the shading S1.
  const std::string resources = testing::AddEveryKindResources(pdf, "1 0 0", "0 0 1");
  const std::string content =
      "3 w 1 J 1 j 72 72 m 300 72 l 300 300 l S\n"                  // a stroked polyline
      "0 0 1 rg 320 72 100 80 re f\n"                                 // a filled rectangle
      "1 0 0 rg 100 400 m 100 450 150 500 200 500 c 250 400 l h f*\n" // curves, even-odd
      "0 G [6 3] 0 d 0.5 w 72 330 m 500 330 l S [] 0 d\n"            // dashes
      "q 72 500 120 60 re W n 0 g 60 480 m 220 580 l 220 480 l f Q\n" // a clipped fill
      "BT /F1 24 Tf 72 700 Td (Plan 7) Tj ET\n"                       // embedded-font text
      "q 64 0 0 32 72 200 cm /I1 Do Q q 48 0 0 48 200 200 cm /I2 Do Q q 48 0 0 48 300 200 cm /I3 Do Q\n"
      "q 400 560 150 80 re W n /S1 sh Q\n";
  pdf.AddPage(612, 792, content, resources);
  const std::string printed = Print(File("plan.pdf", pdf.Finish()));

  // Three images and the shading: four raster blocks, nothing else.
  EXPECT_EQ(RasterBlocks(printed), 4u);
  // Strokes are encoded polylines; fills (the rectangle, the curves, the
  // clipped triangle, the glyphs) are polygons filled with FP.
  EXPECT_GE(Count(printed, "PE"), 2u);
  // Count finds the letters anywhere in the stream, raster data included, so these two checks set
  // a lower limit and not an exact number.
  EXPECT_GE(Count(printed, "FP"), 4u);
}

// The two files differ only in their text, so whatever polygons the driver writes for an empty
// page cancel out. No raster block may appear either, which shows that the glyphs went out as
// outlines. The font file must be installed at the path given here.
TEST_F(Drawing, TheGlyphOutlinesAddPolygons) {
  PdfWriter with, without;
  const int font = with.EmbedTrueType("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans");
  with.AddPage(612, 792, "BT /F1 24 Tf 72 700 Td (Plan) Tj ET", "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
  without.AddPage(612, 792, "", "<< >>");
  const std::string text = Print(File("text.pdf", with.Finish()));
  // text holds its own copy, so clearing job leaves the first result alone.
  job.clear();
  const std::string empty = Print(File("empty.pdf", without.Finish()));
  EXPECT_GT(Count(text, "FP"), Count(empty, "FP"));
  EXPECT_EQ(RasterBlocks(text), 0u);
}

// Files of every kind made here, each opened by its content and printed.
std::string Bmp() {
  // 2 × 2, 24 bits, bottom-up rows padded to 4 bytes.
  std::string b = "BM";
  // BMP numbers are little-endian, so the lowest byte is written first.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { b += static_cast<char>(v); b += static_cast<char>(v >> 8); };
  // The file size is 54 bytes of headers and 16 of pixels; the last value is where the pixels
  // start, after the 14-byte file header and the 40-byte bitmap header.
  u32(54 + 16); u32(0); u32(54);
  // 2835 pixels per metre is 72 dpi.
  u32(40); u32(2); u32(2); u16(1); u16(24); u32(0); u32(16); u32(2835); u32(2835); u32(0); u32(0);
  // Two 3-byte pixels make 6 bytes, so every row carries 2 bytes of padding. The explicit lengths
  // keep the zero bytes, where a plain literal would stop.
  b += std::string("\0\0\xFF\xFF\xFF\xFF\0\0", 8) + std::string("\xFF\0\0\0\xFF\0\0\0", 8);
  return b;
}

// A two-page TIFF of 1-bit strips, little-endian, uncompressed.
std::string Tiff() {
  std::string t("II*\0", 4);
  auto u16 = [&](uint16_t v) { t += static_cast<char>(v); t += static_cast<char>(v >> 8); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) t += static_cast<char>(v >> (8 * i)); };
  u32(8);
  // A directory is a 2-byte count, eight entries of 12 bytes and the 4-byte offset of the next
  // directory: 102 bytes.
  const uint32_t ifdSize = 2 + 8 * 12 + 4;
  for (int page = 0; page < 2; ++page) {
    // Each page is its directory followed by its 2-byte strip. Page 0 has its directory at 8 and
    // its strip at 110; page 1 follows at 112 and 214. TIFF wants directories at even offsets,
    // which this keeps.
    const uint32_t ifd = 8 + page * (ifdSize + 2);
    const uint32_t strip = ifd + ifdSize;
    u16(8);
    // A 16-bit value sits in the first half of the 4-byte field. In little-endian order, writing
    // it as 32 bits puts it there and fills the rest with zeros.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) { u16(tag); u16(type); u32(1); u32(type == 3 ? value & 0xFFFF : value); };
    // TIFF requires the entries in ascending order of tag.
    entry(256, 3, 16);  // width
    entry(257, 3, 1);   // length
    entry(258, 3, 1);   // bits per sample
    entry(259, 3, 1);   // no compression
    entry(262, 3, 0);   // white is zero
    // The strip's offset, one row per strip, and 2 bytes for its 16 one-bit pixels.
    entry(273, 4, strip);
    entry(278, 3, 1);
    entry(279, 4, 2);
    // strip + 2 is 112 for the first page, exactly where the second directory begins; 0 ends the
    // chain.
    u32(page == 0 ? strip + 2 : 0);  // the next page
    t += page == 0 ? std::string("\xF0\x0F", 2) : std::string("\xAA\x55", 2);
  }
  return t;
}

// The XML declaration comes first, so KindOf has to find <svg further on. The path is stroked and
// not filled, and no raster is expected from it.
const char kSvg[] =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
    "<path d=\"M10 10 L190 10 L190 90 Z\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/></svg>\n";

TEST_F(Drawing, EveryKindOfFileOpensByItsContent) {
  // A plain context with MuPDF's default allocator, used only to make the input files; the
  // documents under test open contexts of their own.
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  ASSERT_NE(ctx, nullptr);
  fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 8, 4, nullptr, 0);
  fz_clear_pixmap_with_value(ctx, pix, 0x80);
  const std::string png = (root.path() / "picture.dat").string(), pnm = (root.path() / "picture.pnm.dat").string();
  fz_save_pixmap_as_png(ctx, pix, png.c_str());
  fz_save_pixmap_as_pnm(ctx, pix, pnm.c_str());
  // The PNG is read back so that the same bytes can go into the comic book archive.
  fz_buffer* pngBytes = fz_read_file(ctx, png.c_str());
  // An XPS package with one fixed page, and a comic book archive of one PNG.
  const std::string xps = (root.path() / "plan.zip").string(), cbz = (root.path() / "pictures.zip").string();
  // The final 1 compresses the entry. ZIP entry names are stored uncompressed all the same, so
  // KindOf can still find the document sequence's name.
  auto entry = [&](fz_zip_writer* zip, const char* name, const std::string& text) {
    fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    fz_write_zip_entry(ctx, zip, name, b, 1);
    fz_drop_buffer(ctx, b);
  };
  fz_zip_writer* zip = fz_new_zip_writer(ctx, xps.c_str());
  // An XPS reader follows a chain through these parts: the relationships name the document
  // sequence, which names the document, which names the page. The content types tell it what each
  // extension holds.
  entry(zip, "[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
        "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
        "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/></Types>");
  entry(zip, "_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
        "Target=\"/FixedDocumentSequence.fdseq\" Id=\"R0\"/></Relationships>");
  entry(zip, "FixedDocumentSequence.fdseq",
        "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
        "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  entry(zip, "Documents/1/FixedDocument.fdoc",
        "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"Pages/1.fpage\"/>"
        "</FixedDocument>");
  // XPS measures in 1/96 inch, so 816 × 1056 is a page of 8.5 × 11 inches.
  entry(zip, "Documents/1/Pages/1.fpage",
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" xml:lang=\"en\">"
        "<Path Data=\"M 96,96 L 700,96 L 700,500 Z\" Stroke=\"#000000\" StrokeThickness=\"2\"/></FixedPage>");
  // Closing writes the archive's directory; without it the file would not be a complete ZIP.
  fz_close_zip_writer(ctx, zip);
  fz_drop_zip_writer(ctx, zip);
  zip = fz_new_zip_writer(ctx, cbz.c_str());
  // Stored without compression, because PNG data is already compressed.
  fz_write_zip_entry(ctx, zip, "1.png", pngBytes, 0);
  fz_close_zip_writer(ctx, zip);
  fz_drop_zip_writer(ctx, zip);
  fz_drop_buffer(ctx, pngBytes);
  fz_drop_pixmap(ctx, pix);
  // Everything made in the context has to be dropped before the context itself.
  fz_drop_context(ctx);

  PdfWriter pdf;
  pdf.AddPage(200, 100, "10 10 m 190 90 l S", "<< >>");
  // The length is given because the data contains zero bytes, which would cut a plain literal
  // short.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 43);
  // Names that say nothing of the kind: the content decides.
  const struct {
    // raster tells whether the job must contain raster blocks: false for the three files that hold
    // only line work, true for the pictures.
    std::string path;
    int pages;
    bool raster;
  } cases[] = {
      {File("a.dat", pdf.Finish()), 1, false}, {File("b.dat", kSvg), 1, false}, {xps, 1, false},
      {cbz, 1, true},  {png, 1, true},  {pnm, 1, true}, {File("c.dat", Bmp()), 1, true},
      {File("d.dat", gif), 1, true}, {File("e.dat", Tiff()), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<Document> document;
    // The variable is declared outside, because one declared inside the macro's statement would be
    // gone before the checks below.
    ASSERT_NO_THROW(document = Document::Open(c.path));
    EXPECT_EQ(document->PageCount(), c.pages);
    job.clear();
    const std::string printed = Print(c.path);
    // This works in both directions: pictures must produce raster blocks, and line work must not
    // fall back to them.
    EXPECT_EQ(RasterBlocks(printed) > 0, c.raster);
    EXPECT_NE(printed.find("@PJL EOJ"), std::string::npos);
  }
}

TEST_F(Drawing, BadFilesGiveOneLineNamingTheFileAndTheReason) {
  PdfWriter good;
  good.AddPage(612, 792, "72 72 m 300 300 l S", "<< >>");
  // Half of this file becomes the truncated case: the end-of-file marker is missing from what is
  // left, which Open notices before MuPDF sees the file.
  const std::string whole = good.Finish();
  PdfWriter encrypted, none, claim, huge;
  encrypted.AddPage(612, 792, "", "<< >>");
  claim.AddPage(612, 792, "", "<< >>");
  // A million points a side is far over kMaxPageSide, so the refusal comes from Size and not from
  // Open.
  huge.AddPage(1e6, 1e6, "0 0 m 1000 1000 l S", "<< >>");
  PdfWriter::Options encrypt, million;
  encrypt.encrypted = true;
  // The file claims a million pages but holds one. It opens, page 1 is measured, and page 2 gives
  // the error.
  million.claimedPages = 1000000;
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {whole.substr(0, whole.size() / 2), "truncated"},
      {encrypted.Finish(encrypt), "encrypted"},
      {none.Finish(), "no pages"},
      {claim.Finish(million), "page 2 of 1000000 cannot be read"},
      {huge.Finish(), "larger than the 14400 points"},
      {"{\"not\": \"a document\"}", "not a document"},
      {"", "empty"},
      {"\x1b%-12345X@PJL JOB\r\n", "--raw"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "cannot"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every file is named .pdf, even those that are not, so the messages have to come from the
    // content.
    const std::string path = File("bad" + std::to_string(n++) + ".pdf", c.bytes);
    SCOPED_TRACE(c.says);
    try {
      auto document = Document::Open(path);
      // Measuring every page before printing lets a bad page count or page size show up before any
      // job is started.
      for (int i = 0; i < document->PageCount(); ++i) document->Size(i);
      job.clear();
      Print(path);
      // Reached only when neither the opening, the measuring nor the printing threw.
      ADD_FAILURE() << "printed";
    } catch (const DocumentError& e) {
      const std::string what = e.what();
      // rfind with position 0 can match only at the start, so this tests that the message begins
      // with the path.
      EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// ---- images in bands --------------------------------------------------------

// 800 × 1200 pixels at the printer's 400 dpi (2 × 3 inches), so that a
// source pixel is a device pixel: a checkerboard of 40-pixel squares,
// black where the square's column and row add up to an even number.
constexpr int kScanWidth = 800, kScanHeight = 1200, kCell = 40, kScanDpi = 400;
// The pixel (0, 0) is black and (45, 10), in the second column of squares, is white. The rows
// written and the check of the preview both use this function, so they cannot disagree about the
// pattern.
bool CellIsBlack(int x, int y) { return (x / kCell + y / kCell) % 2 == 0; }
// All channels get the same value, so the RGB files show the same black and white squares and one
// check serves them all.
void Checkerboard(int y, unsigned char* samples, int channels) {
  for (int x = 0; x < kScanWidth; ++x)
    for (int c = 0; c < channels; ++c) samples[x * channels + c] = CellIsBlack(x, y) ? 0 : 255;
}

// Bands of at most 16 KB: a one-bit row of 800 pixels is 100 bytes, so 163
// rows a band and eight bands for the image.
constexpr size_t kSmallBands = 16 * 1024;

// dibRowBytes is the size of one row of 800 pixels as sent: 100 bytes at 1 bit and 800 at 8 bits.
// Both are multiples of 4, so no DIB padding is added.
struct ScanCase {
  const char* name;
  std::string path;
  int bitsInJob;  // ESC*v#W bits per pixel of every raster block
  size_t dibRowBytes;
};

// The job's raster blocks carry the image at its depth, no block longer
// than a band, and the preview shows the checkerboard where the page
// (centred in the printable area) puts it.
void ExpectCheckerboard(const std::string& printed, const ScanCase& c, int horzres, int vertres) {
  preview::Options options;
  // At the printer's own resolution a preview pixel is a device pixel, so positions can be
  // compared without scaling.
  options.dpi = kScanDpi;
  // Smoothing and the media frame would add tones that are not in the image.
  options.antialias = false;
  options.drawMediaFrame = false;
  const preview::Preview preview = preview::RenderJob(printed, options);
  for (const auto& p : preview.problems) ADD_FAILURE() << p.command << ": " << p.reason;
  ASSERT_EQ(preview.pages.size(), 1u);
  const preview::Page& page = preview.pages[0];
  // A band of 16 384 bytes holds 163 one-bit rows or 20 rows of 8-bit grey.
  const size_t bandRows = kSmallBands / c.dibRowBytes;
  // Rounded up: at least 8 blocks for a one-bit image of 1200 rows, and 60 for a grey one.
  EXPECT_GE(page.rasters.size(), (kScanHeight + bandRows - 1) / bandRows);
  int rows = 0;
  for (const auto& r : page.rasters) {
    EXPECT_EQ(r.bitsPerPixel, c.bitsInJob);
    EXPECT_LE(static_cast<size_t>(r.rows), bandRows);
    rows += r.rows;
  }
  // The bands together must have exactly the image's height, so a row lost or repeated at a border
  // changes the sum.
  EXPECT_EQ(rows, kScanHeight);
  // The same centring as in Draw, here for a page that is exactly the image's size.
  const int left = (horzres - kScanWidth) / 2, top = (vertres - kScanHeight) / 2;
  int wrong = 0;
  // Only the middle of each square is sampled, 20 × 30 points in all, so a position one pixel off
  // or JPEG noise along the edges does not count as an error.
  for (int y = kCell / 2; y < kScanHeight; y += kCell)
    for (int x = kCell / 2; x < kScanWidth; x += kCell) {
      const uint32_t pixel = page.Pixel(left + x, top + y);
      const int grey = static_cast<int>(pixel & 0xFF);
      // Black may be as light as 64 and white as dark as 192, which leaves room for lossy
      // compression.
      wrong += CellIsBlack(x, y) ? grey > 64 : grey < 192;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Drawing, ScansAndPhotosGoInBandsAtTheirOwnDepth) {
  std::string error;
  // The layout is passed by value, so the common size and resolution go into a copy and each
  // description below sets only what makes it different.
  auto tiff = [&](const char* name, testing::TiffSpec layout) {
    layout.width = kScanWidth;
    layout.height = kScanHeight;
    layout.dpi = kScanDpi;
    const std::string path = (root.path() / name).string();
    EXPECT_TRUE(testing::WriteTiff(path, layout, [&](int y, unsigned char* s) { Checkerboard(y, s, layout.samples); }, error))
        << error;
    return path;
  };
  testing::TiffSpec g4, g3, plain, grey, lzwRgb;
  // These are TIFF's own compression codes: 3 and 4 for CCITT Group 3 and Group 4, 5 for LZW and 8
  // for deflate.
  g4.compression = 4;
  g4.whiteIsZero = true;
  g3.compression = 3;
  g3.whiteIsZero = true;
  // 1200 rows make twelve strips, and a band of 163 rows has to cross from one strip into the
  // next.
  g3.rowsPerStrip = 100;
  grey.bits = 8;
  grey.compression = 8;
  lzwRgb.bits = 8;
  lzwRgb.samples = 3;
  lzwRgb.compression = 5;
  // JPEG files and a PDF whose images are a CCITT Group 4 stream and a
  // JPEG: each read row by row from its compressed data.
  const std::string jpegGrey = (root.path() / "grey.jpg").string(), jpegRgb = (root.path() / "colour.jpg").string();
  EXPECT_TRUE(testing::WriteJpeg(jpegGrey, kScanWidth, kScanHeight, 1, 95, [](int y, unsigned char* s) { Checkerboard(y, s, 1); }, error));
  EXPECT_TRUE(testing::WriteJpeg(jpegRgb, kScanWidth, kScanHeight, 3, 95, [](int y, unsigned char* s) { Checkerboard(y, s, 3); }, error));
  // Each PDF differs only in its image dictionary entries and data; the page is exactly covered by
  // the image.
  auto pdfOf = [&](const char* name, const std::string& entries, const std::string& data) {
    PdfWriter pdf;
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 800 /Height 1200 " + entries, data);
    // 800 × 1200 pixels at 400 dpi: 144 × 216 points.
    pdf.AddPage(144, 216, "q 144 0 0 216 0 0 cm /I1 Do Q", "<< /XObject << /I1 " + std::to_string(image) + " 0 R >> >>");
    return File(name, pdf.Finish());
  };
  const std::string faxPdf = pdfOf(
      "fax.pdf", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 800 /Rows 1200 >>",
      testing::EncodeGroup4(kScanWidth, kScanHeight, [](int y, unsigned char* s) { Checkerboard(y, s, 1); }));
  const std::string jpegPdf = pdfOf("photo.pdf", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                    testing::EncodeJpeg(kScanWidth, kScanHeight, 3, 95, [](int y, unsigned char* s) { Checkerboard(y, s, 3); }));
  // On this monochrome model colour arrives as 8-bit grey.
  const ScanCase cases[] = {
      {"CCITT G4 TIFF", tiff("g4.tif", g4), 1, 100},
      {"CCITT G3 TIFF in strips", tiff("g3.tif", g3), 1, 100},
      {"uncompressed 1-bit TIFF", tiff("plain.tif", plain), 1, 100},
      {"deflate 8-bit grey TIFF", tiff("grey.tif", grey), 8, 800},
      {"LZW RGB TIFF", tiff("rgb.tif", lzwRgb), 8, 800},
      {"grey JPEG", jpegGrey, 8, 800},
      {"colour JPEG", jpegRgb, 8, 800},
      {"PDF with a CCITT G4 image", faxPdf, 1, 100},
      {"PDF with a JPEG image", jpegPdf, 8, 800},
  };
  Placement placement;
  // With the default band of 8 MB the whole image would fit into one block, and the splitting
  // would not be tested.
  placement.bandBytes = kSmallBands;
  placement.monochrome = true;
  // This DC is used only for its measurements; Print creates its own for every job, from the same
  // driver and settings.
  platform::engine::UniqueDc probe(platform::engine::CreatePrinterDC(driverPath, u"Plotter", wrapper.Devmode(), printer));
  ASSERT_TRUE(probe);
  // The comparison pixel by pixel holds only at this resolution, so any other ends the test here.
  ASSERT_EQ(GetDeviceCaps(probe.get(), LOGPIXELSX), kScanDpi);
  const int horzres = GetDeviceCaps(probe.get(), HORZRES), vertres = GetDeviceCaps(probe.get(), VERTRES);
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    job.clear();
    const std::string printed = Print(c.path, placement);
    ExpectCheckerboard(printed, c, horzres, vertres);
  }
}

// KindOf needs no printer, so this test does without the fixture. Among the cases are pairs that
// share a beginning and must part later, such as XPS and comic book archives, or SVG and other
// XML.
TEST(Kinds, TheFirstBytesDecide) {
  const struct {
    std::string head;
    const char* kind;
  } cases[] = {
      {"%PDF-1.7\n", "pdf"}, {"junk before\n%PDF-1.4", "pdf"}, {"\x89PNG\r\n\x1a\n....", "png"},
      {"\xFF\xD8\xFF\xE0", "jpg"}, {std::string("II*\0", 4), "tif"}, {std::string("MM\0*", 4), "tif"},
      {"GIF89a", "gif"}, {"P6\n2 2\n255\n", "pnm"}, {"P4 8 1\n", "pnm"}, {"PK\x03\x04 FixedDocumentSequence.fdseq", "xps"},
      {"PK\x03\x04 1.png", "cbz"}, {"\xEF\xBB\xBF <?xml version='1.0'?><svg>", "svg"}, {"<svg width='1'>", "svg"},
      {"<?xml version='1.0'?><html>", ""}, {"\x1b%-12345X@PJL", "job"}, {"\x1b" "E\x1b%0B", "job"},
      {"Pasta", ""}, {"hello", ""},
  };
  // The head serves as the tail too, as it would for a short file.
  for (const auto& c : cases) EXPECT_EQ(KindOf(c.head, c.head), c.kind) << c.head;
}

// A PNG file of an IHDR (width, height, depth 8, colour type 6: RGBA) and
// one IDAT of `data` bytes; CRCs are left zero, as the header is refused
// before anything reads them.
std::string Png(uint32_t width, uint32_t height, size_t data) {
  // PNG numbers are big-endian, so the highest byte comes first.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The length counts the body alone, not the type or the four CRC bytes.
  auto chunk = [&](const char* type, const std::string& body) {
    return be32(static_cast<uint32_t>(body.size())) + type + body + std::string(4, '\0');
  };
  // The signature takes 8 bytes, the IHDR chunk 25, the IDAT chunk 12 and its data, and IEND 12;
  // with 5 bytes of data that makes 62.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT", std::string(data, '\x78')) + chunk("IEND", "");
}

// The two files fail for different reasons: the first has too little data for the size it claims,
// the second has enough data but decodes to more than the budget. The whole message is compared,
// so a change of wording must be made here too.
TEST_F(Drawing, AnImageHeaderIsBelievedOnlyAsFarAsItsDataAndTheBudgetGo) {
  const std::string claim = File("claim.png", Png(30000, 30000, 5));
  EXPECT_EQ(Png(30000, 30000, 5).size(), 62u);
  try {
    Document::Open(claim);
    ADD_FAILURE() << "opened";
  } catch (const DocumentError& e) {
    EXPECT_EQ(std::string(e.what()),
              claim + ": the image data (5 bytes) cannot hold the 30000 \u00d7 30000 pixels its header claims");
  }
  // Data enough for its header, but more than a job may decode.
  setenv("ORV_JOB_MEMORY_MB", "1", 1);
  // 1000 × 1000 pixels of 4 bytes are 4 000 000 bytes, reported as 4 MB. Deflate packs at most
  // about 1032 to 1, so 8192 bytes could really hold them, and only the budget is left to refuse
  // the file.
  const std::string big = File("big.png", Png(1000, 1000, 8192));
  try {
    Document::Open(big);
    ADD_FAILURE() << "opened";
  } catch (const DocumentError& e) {
    EXPECT_EQ(std::string(e.what()), big + ": the 1000 \u00d7 1000 image needs 4 MB, more than the 1 MB a job may use "
                                           "(ORV_JOB_MEMORY_MB)");
  }
  // Removed again so that later tests in this process run with the default.
  unsetenv("ORV_JOB_MEMORY_MB");
  // With the variable gone the budget is back at 512 MB, so the value is not fixed at its first
  // use.
  EXPECT_EQ(JobMemoryBudget(), 512u << 20);
}

}  // namespace
}  // namespace orv::documents
