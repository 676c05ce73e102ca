// Images sent to a printer DC as StretchDIBits bands, read a band at a time
// from their source, so that no whole page of pixels is ever held.
#pragma once

#include <cstddef>
#include <string>

#include "platform/include/wingdi.h"

namespace orv::documents {

// Bytes of one band of pixels handed to StretchDIBits at a time.
inline constexpr size_t kBandBytes = size_t{8} << 20;

// The DIB form of the rows: one bit a pixel (0 black, 1 white), eight-bit
// grey, or 24-bit blue-green-red.
enum class PixelKind { OneBit, Grey, Rgb };

int BitsPerPixel(PixelKind kind);

// An image's rows in DIB form, top row first.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual PixelKind Kind() const = 0;
  // Writes the next `rows` rows into out, `stride` bytes apart (each row's
  // padding is zero on entry); false with error set when the source fails.
  virtual bool Read(int rows, unsigned char* out, size_t stride, std::string& error) = 0;
};

// Sends every row of the source into the device rectangle dest, in bands of
// at most bandBytes (at least one row). The DC's world transform must be
// the identity. False with error set when the source or the driver fails.
bool SendBands(HDC dc, RowSource& source, const RECT& dest, size_t bandBytes, std::string& error);

}  // namespace orv::documents
