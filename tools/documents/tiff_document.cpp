// TIFF pages read with libtiff scanline by scanline and sent as bands.
#include "tools/documents/tiff_document.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/documents/image_bands.h"

namespace orv::documents {

namespace {

// The resolution of a TIFF without a usable one, as for any image.
constexpr double kDefaultDpi = 72;

// Keeps only the latest error, cut at 511 characters; user must point to a std::string.
int KeepMessage(TIFF*, void* user, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *static_cast<std::string*>(user) = text;
  return 1;  // handled: nothing on standard error
}
// Warnings go here so that they cannot replace the error text that a later failure quotes.
int DropMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What one page (directory) holds, and whether its rows can be streamed.
struct PageInfo {
  uint32_t width = 0, height = 0;
  double xDpi = kDefaultDpi, yDpi = kDefaultDpi;
  // When false, the fallback document draws the page, and kind and whiteIsZero carry no meaning.
  bool streams = false;
  PixelKind kind = PixelKind::OneBit;
  bool whiteIsZero = false;  // PhotometricInterpretation WhiteIsZero: samples inverted
};

// Feeds one page to SendBands, turning libtiff's rows into the layout a DIB expects. It reads from
// whichever directory the handle has selected, so Info must have selected the page before
// construction, and no other page may be selected while rows are being read.
class TiffRows final : public RowSource {
 public:
  // page.kind describes the rows in the file and kind the rows handed out. They differ in one
  // case: an RGB page drawn in monochrome goes out as grey.
  TiffRows(TIFF* tif, const PageInfo& page, bool monochrome)
      : tif(tif), page(page), kind(monochrome && page.kind == PixelKind::Rgb ? PixelKind::Grey : page.kind),
        line(static_cast<size_t>(TIFFScanlineSize64(tif))) {}
  int Width() const override { return static_cast<int>(page.width); }
  int Height() const override { return static_cast<int>(page.height); }
  PixelKind Kind() const override { return kind; }
  // Each call continues where the last one stopped, so bands are taken from top to bottom. Message
  // must be set beforehand, as the failure path reads it.
  bool Read(int rows, unsigned char* out, size_t stride, std::string& error) override {
    // Bytes in a packed row, rounded up: a one-bit row of 2481 pixels takes 311.
    const size_t bytes = (static_cast<size_t>(page.width) * BitsPerPixel(page.kind) + 7) / 8;
    for (int r = 0; r < rows; ++r, ++row) {
      unsigned char* dst = out + r * stride;
      if (TIFFReadScanline(tif, line.data(), row, 0) < 0) {
        error = "row " + std::to_string(row + 1) + " cannot be read" + (message->empty() ? "" : ": " + *message);
        return false;
      }
      if (page.kind == PixelKind::Rgb) {
        for (uint32_t x = 0; x < page.width; ++x) {
          const unsigned char* p = line.data() + 3 * x;
          // The weights add up to 256, so the shift by 8 divides by their sum and 128 rounds.
          // White stays 255 and pure red becomes 77. The other branch swaps the order, since a DIB
          // stores blue first.
          if (kind == PixelKind::Grey)
            dst[x] = static_cast<unsigned char>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
          else
            dst[3 * x] = p[2], dst[3 * x + 1] = p[1], dst[3 * x + 2] = p[0];
        }
      } else if (page.kind == PixelKind::OneBit) {
        // The DIB's zero is black: BlackIsZero data as it stands.
        for (size_t i = 0; i < bytes; ++i) dst[i] = page.whiteIsZero ? static_cast<unsigned char>(~line[i]) : line[i];
      } else {
        for (size_t i = 0; i < bytes; ++i) dst[i] = page.whiteIsZero ? static_cast<unsigned char>(255 - line[i]) : line[i];
      }
    }
    return true;
  }
  // Borrowed from the document; it is the string that libtiff's error handler fills.
  const std::string* message = nullptr;

 private:
  TIFF* tif;
  PageInfo page;
  PixelKind kind;
  std::vector<unsigned char> line;
  // The next row to read, counted over the whole page and not per band.
  uint32_t row = 0;
};

// Owns the libtiff handle and the string its error handler writes to. The handle has one current
// directory, so Info, which selects it, comes before anything that reads a page.
class TiffDocument final : public Document {
 public:
  TiffDocument(std::string path, TIFF* tif, std::unique_ptr<std::string> message,
               std::function<std::unique_ptr<Document>()> fallback)
      : Document(std::move(path)), tif(tif), message(std::move(message)), fallback(std::move(fallback)),
        pages(TIFFNumberOfDirectories(tif)) {}
  // The handle is closed before the members are destroyed, so the message string still exists if
  // libtiff reports something while closing.
  ~TiffDocument() override { TIFFClose(tif); }
  int PageCount() const override { return pages; }

  // Converts pixels to points: 2480 pixels at 300 dpi give 2480 * 72 / 300 = 595.2. Throws if
  // either side exceeds the limit.
  PageSize Size(int index) override {
    const PageInfo info = Info(index);
    const PageSize size{info.width * 72.0 / info.xDpi, info.height * 72.0 / info.yDpi};
    if (size.width > kMaxPageSide || size.height > kMaxPageSide) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "page %d is %.0f x %.0f points, larger than the %.0f points (200 inches) a page may have",
                    index + 1, size.width, size.height, kMaxPageSide);
      Fail(text);
    }
    return size;
  }

  void Draw(int index, HDC dc, const Placement& placement) override {
    // Size comes first so that an oversized page is refused whichever way it would be drawn.
    const PageSize size = Size(index);
    const PageInfo info = Info(index);
    if (!info.streams || placement.rotate) {
      // The fallback document is opened the first time a page needs it and then kept for later
      // pages.
      if (!other) other = fallback();
      other->Draw(index, dc, placement);
      return;
    }
    // Centred in the printable area, as every document page is.
    const double scale = DeviceScale(dc, size, placement);
    // The margins left over are split evenly: a drawing 4760 dots wide on 4960 printable ones
    // starts at 100. Below, each edge is rounded from its own position, so the errors of start and
    // width do not add up.
    const double w = size.width * scale, h = size.height * scale;
    const double x = (GetDeviceCaps(dc, HORZRES) - w) / 2, y = (GetDeviceCaps(dc, VERTRES) - h) / 2;
    const RECT dest{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y)),
                    static_cast<LONG>(std::lround(x + w)), static_cast<LONG>(std::lround(y + h))};
    TiffRows rows(tif, info, placement.monochrome);
    rows.message = message.get();
    std::string error;
    if (!SendBands(dc, rows, dest, placement.bandBytes, error))
      Fail("page " + std::to_string(index + 1) + " cannot be drawn: " + error);
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const { throw DocumentError(Path() + ": " + reason); }

  PageInfo Info(int index) {
    // An error left from an earlier page must not be quoted for this one.
    message->clear();
    // The range is checked before the cast, which could otherwise turn a wrong index into a valid
    // directory number.
    if (index < 0 || index >= pages || !TIFFSetDirectory(tif, static_cast<tdir_t>(index)))
      Fail("page " + std::to_string(index + 1) + " of " + std::to_string(pages) + " cannot be read" +
           (message->empty() ? "" : ": " + *message));
    PageInfo info;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT,
             unit = RESUNIT_INCH, extra = 0;
    uint16_t* extraTypes = nullptr;
    float xres = 0, yres = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height) ||
        info.width == 0 || info.height == 0)
      Fail("page " + std::to_string(index + 1) + " has no width or length");
    // The defaulted calls supply the TIFF standard's value for a missing tag, for example 1 bit
    // per sample.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // Photometric has no default, so its absence is remembered and later rules out streaming.
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
        unit != RESUNIT_NONE && xres > 0 && yres > 0) {
      // Dots per centimetre become dots per inch: 118.11 * 2.54 is about 300.
      const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      info.xDpi = xres * perInch;
      info.yDpi = yres * perInch;
      // One value out of range resets both axes, so 300 x 0.5 becomes 72 x 72 and not a mix of the
      // two.
      if (!(info.xDpi >= 1 && info.xDpi <= 9600 && info.yDpi >= 1 && info.yDpi <= 9600))
        info.xDpi = info.yDpi = kDefaultDpi;
    }
    // Row-by-row reading needs strips, interleaved samples, the first row at the top left and no
    // extra channels such as alpha.
    const bool plain = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT &&
                       extra == 0 && hasPhotometric;
    const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    if (plain && grey && samples == 1 && (bits == 1 || bits == 8)) {
      info.streams = true;
      info.kind = bits == 1 ? PixelKind::OneBit : PixelKind::Grey;
      info.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    } else if (plain && photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8) {
      info.streams = true;
      info.kind = PixelKind::Rgb;
    }
    return info;
  }

  TIFF* tif;
  std::unique_ptr<std::string> message;
  std::function<std::unique_ptr<Document>()> fallback;
  std::unique_ptr<Document> other;
  int pages;
};

}  // namespace

// The handle keeps the address of the message string. The string lives on the heap, so that
// address stays the same when its ownership moves into the document.
std::unique_ptr<Document> OpenTiff(const std::string& path, std::function<std::unique_ptr<Document>()> fallback) {
  auto message = std::make_unique<std::string>();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepMessage, message.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options, DropMessage, nullptr);
  // "m": read, not map, so that a large uncompressed file is not resident.
  TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tif) throw DocumentError(path + ": cannot be opened as tif: " + (message->empty() ? "not a TIFF file" : *message));
  auto document = std::make_unique<TiffDocument>(path, tif, std::move(message), std::move(fallback));
  // From here the document owns the handle, so throwing also closes the file.
  if (document->PageCount() <= 0) throw DocumentError(path + ": has no pages");
  return document;
}

}  // namespace orv::documents
