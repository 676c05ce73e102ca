// Band by band StretchDIBits of an image read from its source.
#include "tools/documents/image_bands.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orv::documents {

int BitsPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::OneBit: return 1;
    case PixelKind::Grey: return 8;
    case PixelKind::Rgb: return 24;
  }
  return 24;
}

namespace {

struct Dib {
  BITMAPINFOHEADER header;
  // The table has to follow the header directly, because the whole struct is passed to GDI as a
  // BITMAPINFO; 256 entries cover the eight-bit case.
  RGBQUAD colors[256];
};

}  // namespace

bool SendBands(HDC dc, RowSource& source, const RECT& dest, size_t bandBytes, std::string& error) {
  const int width = source.Width(), height = source.Height();
  if (width <= 0 || height <= 0) return true;
  const int bpp = BitsPerPixel(source.Kind());
  // DIB rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, giving a stride of 32
  // bytes.
  const size_t stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
  // A row longer than bandBytes still goes out, one row per band.
  const int bandRows = static_cast<int>(std::clamp<size_t>(bandBytes / stride, 1, static_cast<size_t>(height)));
  Dib info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bpp);
  info.header.biCompression = BI_RGB;
  if (bpp == 1) {
    info.header.biClrUsed = 2;
    // Entry 0 stays black from the zero initialisation.
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
  } else if (bpp == 8) {
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  std::vector<BYTE> band;
  const double rowHeight = static_cast<double>(dest.bottom - dest.top) / height;
  for (int row0 = 0; row0 < height; row0 += bandRows) {
    const int rows = std::min(bandRows, height - row0);
    // Zeroed again for each band, since Read expects clean padding and the buffer still holds the
    // previous rows.
    band.assign(stride * rows, 0);
    // Reading comes before the empty-band test below: the source only moves forward, so an unread
    // band would shift all later ones.
    if (!source.Read(rows, band.data(), stride, error)) return false;
    // Each band covers the device rows its source rows fall on, so that
    // the bands meet without a gap or an overlap.
    const int top = dest.top + static_cast<int>(std::lround(row0 * rowHeight));
    const int bottom = dest.top + static_cast<int>(std::lround((row0 + rows) * rowHeight));
    // When shrinking, a band may round to nothing: at 0.1 device rows per source row, rows 0 to 4
    // map to 0..0.
    if (bottom <= top) continue;
    info.header.biHeight = -rows;  // top-down
    if (StretchDIBits(dc, dest.left, top, dest.right - dest.left, bottom - top, 0, 0, width, rows, band.data(),
                      reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY) == 0) {
      error = "the driver refused an image";
      return false;
    }
  }
  return true;
}

}  // namespace orv::documents
