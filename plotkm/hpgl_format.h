// HP-GL/2 number formats shared by the command writer and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::plotkm {

// Polyline Encoded number (base 64, value doubled, sign in bit 0): writes at
// most 7 bytes to out and returns the count.
inline size_t EncodePeNumber(int32_t value, uint8_t* out) {
  uint64_t e = value >= 0 ? 2 * static_cast<uint64_t>(value) : 2 * (0 - static_cast<uint64_t>(static_cast<int64_t>(value))) + 1;
  size_t n = 0;
  while (e >= 64) {
    out[n++] = static_cast<uint8_t>(e % 64 + 63);
    e /= 64;
  }
  out[n++] = static_cast<uint8_t>(e + 191);
  return n;
}

// Pen width in millimetres: pixels × 25.4 / dpi rounded half up to three
// decimals (the settings library's fixed-point division), then to two for the
// text. Writes "I.FF" (at most 24 bytes with NUL) and returns the length.
int FormatPenWidth(int32_t pixels, int32_t dpi, char* out);

}  // namespace orv::plotkm
