/*
 * Compares two rendered pictures with a small tolerance and saves pictures as PNG through cairo.
 * Agreement walks the pixels and asks Near in both directions, which scans a 3x3 neighbourhood
 * using Close. The result is a share between 0 and 1, plus a picture marking the mismatches.
 */
#include "tools/preview/testing/pictures.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>

namespace orv::preview::testing {

void WritePng(const Picture& p, const std::filesystem::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_surface_flush(s);
  unsigned char* bits = cairo_image_surface_get_data(s);
  // Rows are copied one at a time because cairo's stride may exceed width * 4. RGB24 keeps each
  // pixel as a native 32-bit 0xRRGGBB value, so no conversion is needed.
  for (int y = 0; y < p.height; ++y)
    std::memcpy(bits + static_cast<size_t>(y) * cairo_image_surface_get_stride(s), &p.pixels[static_cast<size_t>(y) * p.width],
                static_cast<size_t>(p.width) * 4);
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

bool Close(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) return false;
  return true;
}

namespace {

// Some pixel of `other` within one pixel of (x, y) is close in colour.
bool Near(const Picture& other, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < other.width && ny < other.height && Close(other.At(nx, ny), colour)) return true;
    }
  return false;
}

}  // namespace

double Agreement(const Picture& a, const Picture& b, Picture& difference, bool inkOnly) {
  // Takes b's size but is indexed with a's width, so both pictures must have equal dimensions.
  difference = b;
  size_t agree = 0, counted = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      uint32_t& d = difference.pixels[static_cast<size_t>(y) * a.width + x];
      if (inkOnly && a.At(x, y) == 0xFFFFFF && b.At(x, y) == 0xFFFFFF) {
        d = 0xFFFFFF;
        continue;
      }
      // Both directions matter: a one-pixel black line only in b passes the first test through its
      // white neighbours and fails the second.
      const bool ok = Near(b, x, y, a.At(x, y)) && Near(a, x, y, b.At(x, y));
      agree += ok;
      ++counted;
      d = ok ? 0xFFFFFF : 0xFF0000;
    }
  return counted ? static_cast<double>(agree) / static_cast<double>(counted) : 1.0;
}

}  // namespace orv::preview::testing
