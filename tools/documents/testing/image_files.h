// Image files written with libtiff and libjpeg for tests and benchmarks:
// the encoders are the libraries', not ours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orv::documents::testing {

// Fills one row of 8-bit samples (width × samples bytes; grey: 0 black).
using RowFiller = std::function<void(int y, unsigned char* samples)>;

struct TiffSpec {
  int width = 0, height = 0;
  double dpi = 0;            // 0: no resolution tags
  int samples = 1;           // 1 grey, 3 RGB
  int bits = 1;              // 1 or 8 (grey)
  int compression = 1;       // a TIFF Compression value (1 none, 3 CCITT T.4, 4 CCITT T.6, 5 LZW, 8 deflate)
  bool whiteIsZero = false;  // PhotometricInterpretation 0 instead of 1 (grey only)
  int rowsPerStrip = 0;      // 0: the whole image in one strip
};

// Writes the TIFF; false with error set on failure. One-bit samples are
// black below 128.
bool WriteTiff(const std::string& path, const TiffSpec& layout, const RowFiller& rows, std::string& error);

// The image's data as one CCITT T.6 (Group 4) stream, white = 0 bits in,
// as a PDF CCITTFaxDecode filter with /K -1 reads it.
std::string EncodeGroup4(int width, int height, const RowFiller& rows);

// Writes a baseline JPEG of 1 (grey) or 3 (RGB) components, at 400 dpi.
bool WriteJpeg(const std::string& path, int width, int height, int components, int quality, const RowFiller& rows,
               std::string& error);
// The same as bytes, for a PDF DCTDecode image.
std::string EncodeJpeg(int width, int height, int components, int quality, const RowFiller& rows);

}  // namespace orv::documents::testing
