/*
 * Draws host images on the printer as a series of horizontal bands. The two actions share one
 * routine, which passes images without a row source to the host's standard drawing and gives the
 * rest to a plotter with a rounded page rectangle. The plotter lets a client draw the image itself
 * or fetches rows band by band into one reused buffer and blits them, one-bit images by way of a
 * memory device context. Buffers are acquired before the transparency escape is sent, and scope
 * objects undo everything on return or exception.
 */
#include "cadplot7/raster_image_plotter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/include/host/engine.h"

namespace orv::cadplot7 {

namespace {

constexpr const char* kSourceFile = "RasterPlotORV";
constexpr const char* kOperation = "gdi_plotter_draw_dci_ism_image";

// The colour cube the host converts images into when it needs a palette.
struct CubePalette {
  RGBQUAD entries[8];
  CubePalette() {
    // The three bits of the index switch blue, green and red in RGBQUAD order: entry 4 is pure
    // blue, entry 5 is blue and red, entry 7 is white.
    for (int i = 0; i < 8; ++i)
      entries[i] = RGBQUAD{static_cast<BYTE>(i & 4 ? 255 : 0), static_cast<BYTE>(i & 2 ? 255 : 0),
                           static_cast<BYTE>(i & 1 ? 255 : 0), 0};
  }
};

// Laid out like a BITMAPINFO with room for a full 256 colour table, so that its address can be
// passed as one.
struct BandInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// Host memory for one band's rows; freed on every way out.
class BandBuffer {
 public:
  // Failure arrives as std::bad_alloc from the host's allocator, which the band loop's caller
  // turns into an HT_Error.
  explicit BandBuffer(size_t size) : block(static_cast<BYTE*>(HEIDI.allocate(size))) {}
  ~BandBuffer() { HEIDI.release(block); }
  BandBuffer(const BandBuffer&) = delete;
  BandBuffer& operator=(const BandBuffer&) = delete;
  BYTE* get() const { return block; }

 private:
  BYTE* block;
};

// Escape 4115 before the bands of a transparent image and again, switching
// transparency off, on every way out of them: an image that fails half-way
// must not leave the driver drawing later raster transparent.
class TransparencyBracket {
 public:
  // An inactive bracket sends nothing at either end, so it can be declared unconditionally.
  TransparencyBracket(HDC dc, bool active) : dc(dc), active(active) {
    if (active) Send(1, SRCPAINT);
  }
  ~TransparencyBracket() {
    if (active) Send(0, SRCCOPY);
  }
  TransparencyBracket(const TransparencyBracket&) = delete;
  TransparencyBracket& operator=(const TransparencyBracket&) = delete;

 private:
  void Send(uint32_t enable, uint32_t rop) const {
    // A driver that refuses the escape prints the image opaque.
    const uint32_t record[6] = {kRasterEscapeMagic, kRasterEscapeVersion, 1, enable, rop, 0};
    ExtEscape(dc, kRasterEscape, sizeof record, reinterpret_cast<LPCSTR>(record), 0, nullptr);
  }
  HDC dc;
  bool active;
};

int DibBits(int kind) { return kind == HT_Image::One_Bit ? 1 : kind == HT_Image::Indexed ? 8 : 24; }

size_t DibStride(const HT_Image& image) {
  // Rounds a row up to whole 32-bit words, as DIB rows require: 3 pixels of 24 bits are 72 bits,
  // (72 + 31) / 32 is 3 words, 12 bytes. Widening the width first keeps the product from
  // overflowing an int.
  return (static_cast<size_t>(image.width) * DibBits(image.kind) + 31) / 32 * 4;
}

void DrawImage(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
               const HT_Smart_Pointer<HT_Image>& image, bool integer) {
  GDI_Device& device = *rd.device;
  if (device.check_abort() || !image) return;
  // The device-integer action draws only on raster printers and otherwise returns without an
  // error.
  if (integer && GetDeviceCaps(device.dc(), TECHNOLOGY) != DT_RASPRINTER) return;
  if (image->format != HT_Image::Image_Source) {
    if (integer)
      HD_Standard_Draw_DCI_Image(rd, nr, anchor, image);
    else
      HD_Standard_Draw_DC_Image(rd, nr, anchor, image);
    return;
  }
  // The anchor is rounded once and the size added to it, so the rectangle keeps its exact width
  // and height wherever it falls.
  const LONG left = std::lround(anchor.x), top = std::lround(anchor.y);
  const RECT destination{left, top, left + image->device_width, top + image->device_height};
  RasterImagePlotter(device, nr, *image, destination).Plot();
}

}  // namespace

int BandRows(size_t stride, int height) {
  // The division rounds down, so a band never exceeds the budget unless a single row already does.
  const size_t rows = stride == 0 ? 1 : std::max<size_t>(1, kBandBudget / stride);
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(std::max(height, 1))));
}

void DrawDcImage(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                 const HT_Smart_Pointer<HT_Image>& image) {
  DrawImage(rd, nr, anchor, image, false);
}

void DrawDciImage(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                  const HT_Smart_Pointer<HT_Image>& image) {
  DrawImage(rd, nr, anchor, image, true);
}

RasterImagePlotter::RasterImagePlotter(GDI_Device& device, HT_Net_Rendition& nr, const HT_Image& image,
                                       const RECT& destination)
    : device(device), nr(nr), image(image), destination(destination) {}

void RasterImagePlotter::Fail(const char* what) const { throw HT_Error(kSourceFile, kOperation, what ? what : ""); }

void RasterImagePlotter::Plot() {
  // Earlier output goes out before this image, so the stacking order on the page holds, and the
  // rendition is applied before either way of drawing.
  device.flush_before_stacking_up();
  device.reset_buffer();
  device.apply_rendition(nr);
  // A client draws in place of the bands only if its flag is set, its four signature bytes match
  // and it has a draw function; otherwise the rows are used.
  if (image.client && (image.flags & HT_Image::Client_Draws) && std::memcmp(image.client->signature, "ELOH", 4) == 0 &&
      image.client->draw) {
    image.client->draw(image.client->context, device.dc(), destination, image);
    return;
  }
  if (image.width <= 0 || image.height <= 0 || !image.source) return;
  // Only a rectangle with no extent is dropped here.
  if (destination.right == destination.left || destination.bottom == destination.top) return;
  PlotBands();
}

void RasterImagePlotter::PlotBands() {
  HDC dc = device.dc();
  const bool transparent = (image.flags & HT_Image::Transparent) != 0;
  const bool oneBit = image.kind == HT_Image::One_Bit;
  const size_t stride = DibStride(image);
  const int bandRows = BandRows(stride, image.height);

  BandInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = image.width;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(DibBits(image.kind));
  info.header.biCompression = BI_RGB;
  if (image.kind == HT_Image::True_Color) {
    // No palette of its own: the conversion cube stands in the colour table.
    const CubePalette cube;
    std::copy(std::begin(cube.entries), std::end(cube.entries), info.colors);
  } else {
    // The table is cut to what the bit depth can address. Entries the palette lacks stay zero,
    // which is black, from the initialization of info.
    const size_t entries = std::min<size_t>(image.palette.size(), oneBit ? 2 : 256);
    std::copy_n(image.palette.begin(), entries, info.colors);
    info.header.biClrUsed = static_cast<DWORD>(entries);
  }
  // True colour bands are always copied; when transparent, they rely on the escape, which carries
  // SRCPAINT itself.
  const DWORD rop = transparent && image.kind != HT_Image::True_Color ? SRCPAINT : SRCCOPY;
  // When an image shrinks, BLACKONWHITE combines dropped rows with kept ones so that thin black
  // lines survive, while COLORONCOLOR simply drops them and does not mix colours.
  SetStretchBltMode(dc, oneBit ? BLACKONWHITE : COLORONCOLOR);

  std::unique_ptr<BandBuffer> buffer;
  try {
    // Sized for a full band and reused for each one; the last band may fill only part of it.
    buffer = std::make_unique<BandBuffer>(stride * static_cast<size_t>(bandRows));
  } catch (const std::bad_alloc&) {
    Fail("buffer");
  }
  // One-bit images go through a memory device context of the printer's
  // format and are stretched from there; its bitmap holds exactly one band.
  platform::engine::UniqueDc memory;
  platform::engine::UniqueGdiObject<HBITMAP> clone;
  int cloneRows = 0;
  HGDIOBJ original = nullptr;
  if (oneBit) {
    memory.reset(CreateCompatibleDC(dc));
    if (!memory) Fail("pClone");
  }
  auto bandBitmap = [&](int rows) {
    // A new bitmap is made only when the row count changes: bands of 3, 3 and 1 rows need two
    // bitmaps.
    if (rows == cloneRows) return;
    // GDI does not delete a bitmap that is selected into a device context, so the old one is taken
    // out before reset frees it.
    if (original) SelectObject(memory.get(), original);
    clone.reset(CreateCompatibleBitmap(dc, image.width, rows));
    if (!clone) Fail("pClone");
    original = SelectObject(memory.get(), clone.get());
    cloneRows = rows;
  };
  // Declared after memory and clone and so destroyed before them: the original bitmap is back in
  // place when both are freed.
  struct Deselect {
    const platform::engine::UniqueDc& memory;
    HGDIOBJ& original;
    ~Deselect() {
      if (memory && original) SelectObject(memory.get(), original);
    }
  } deselect{memory, original};

  // Destination rows by cumulative rounding, so bands abut without gaps.
  const double destinationHeight = destination.bottom - destination.top;
  // Each edge is computed from the image's top rather than from the band before. With 7 rows on 20
  // units, row 3 falls at 8.57, rounded to 9, and row 6 at 17.14, rounded to 17.
  auto destinationRow = [&](int row) {
    return destination.top + static_cast<LONG>(std::lround(destinationHeight * row / image.height));
  };
  const TransparencyBracket bracket(dc, transparent && !oneBit);
  for (int first = 0; first < image.height; first += bandRows) {
    // An abort ends the plot without an error; the bracket still switches transparency off.
    if (device.check_abort()) return;
    const int rows = std::min(bandRows, image.height - first);
    // Rows are requested in rising order, even for a band that is then skipped, so a source sees
    // each row range up to the end or an abort.
    image.source->get_rows(image, first, rows, buffer->get(), static_cast<int>(stride));
    const LONG top = destinationRow(first), bottom = destinationRow(first + rows);
    if (bottom == top) continue;  // the band shrinks to nothing on the page
    // A negative height marks a top-down DIB, so the first row in the buffer is the top one of the
    // band.
    info.header.biHeight = -rows;
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
    bool drawn;
    if (oneBit) {
      bandBitmap(rows);
      // SetDIBits returns the number of rows it set; fewer than the whole band counts as a
      // failure, and the stretch is not tried.
      drawn = SetDIBits(memory.get(), clone.get(), 0, static_cast<UINT>(rows), buffer->get(), bmi, DIB_RGB_COLORS) ==
                  rows &&
              StretchBlt(dc, destination.left, top, destination.right - destination.left, bottom - top, memory.get(), 0,
                         0, image.width, rows, rop);
    } else {
      drawn = StretchDIBits(dc, destination.left, top, destination.right - destination.left, bottom - top, 0, 0,
                            image.width, rows, buffer->get(), bmi, DIB_RGB_COLORS, rop) != 0;
    }
    if (!drawn) {
      // Reported before the exception is raised, because the system's error text goes only into
      // the report: Fail(nullptr) throws with an empty message.
      device.error_handler().report(HT_Message_Raster_Failed, HT_Error_Handler::system_message(GetLastError()));
      Fail(nullptr);
    }
  }
}

}  // namespace orv::cadplot7
