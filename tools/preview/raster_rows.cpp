#include "tools/preview/raster_rows.h"

#include <algorithm>

namespace orv::preview {

namespace {

// Method 1: pairs of (repeat count, byte); the count 0 means one byte.
std::string RunLength(const uint8_t* p, size_t n, Row& row) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const size_t count = size_t{p[i]} + 1;
    for (size_t k = 0; k < count && at < row.size(); ++k) row[at++] = p[i + 1];
  }
  return n % 2 ? "run-length data of odd length" : "";
}

// Method 2, TIFF PackBits: 0..127 copies n + 1 bytes, -1..-127 repeats the
// next byte 1 - n times, -128 does nothing.
std::string PackBits(const uint8_t* p, size_t n, Row& row) {
  size_t at = 0, i = 0;
  while (i < n) {
    const int control = static_cast<int8_t>(p[i++]);
    if (control >= 0) {
      const size_t length = size_t(control) + 1;
      if (i + length > n) return "PackBits literal runs past the data";
      for (size_t k = 0; k < length; ++k)
        if (at < row.size()) row[at++] = p[i + k];
      i += length;
    } else if (control != -128) {
      if (i >= n) return "PackBits repeat without its byte";
      for (int k = 0; k < 1 - control; ++k)
        if (at < row.size()) row[at++] = p[i];
      ++i;
    }
  }
  return "";
}

// Method 3, delta row: a command byte holds the count of replacement bytes
// less one (top three bits) and the offset from the byte after the last
// replacement (low five bits); an offset of 31 continues in further bytes,
// added up while they are 255.
std::string DeltaRow(const uint8_t* p, size_t n, Row& row) {
  size_t at = 0, i = 0;
  while (i < n) {
    const uint8_t command = p[i++];
    const size_t count = static_cast<size_t>(command >> 5) + 1;
    size_t offset = command & 31;
    if (offset == 31) {
      for (;;) {
        if (i >= n) return "delta row offset runs past the data";
        const uint8_t more = p[i++];
        offset += more;
        if (more != 255) break;
      }
    }
    at += offset;
    if (i + count > n) return "delta row replacement runs past the data";
    for (size_t k = 0; k < count; ++k, ++at)
      if (at < row.size()) row[at] = p[i + k];
    i += count;
  }
  return "";
}

}  // namespace

std::string DecodeRow(int method, const uint8_t* data, size_t size, const Row& seed, Row& row) {
  switch (method) {
    case 0:
      std::fill(row.begin(), row.end(), 0);
      std::copy_n(data, std::min(size, row.size()), row.begin());
      return "";
    case 1:
      std::fill(row.begin(), row.end(), 0);
      return RunLength(data, size, row);
    case 2:
      std::fill(row.begin(), row.end(), 0);
      return PackBits(data, size, row);
    case 3:
      row = seed;
      row.resize(seed.size());
      return DeltaRow(data, size, row);
    default:
      return "compression method " + std::to_string(method) + " is not one of 0, 1, 2, 3, 5";
  }
}

std::string DecodeAdaptiveBlock(const uint8_t* data, size_t size, size_t rowBytes, Row& seed,
                                const std::function<void(const Row&)>& emit) {
  if (size > kAdaptiveBlockLimit) return "adaptive block of " + std::to_string(size) + " bytes is over 32767";
  seed.resize(rowBytes);
  Row row(rowBytes);
  size_t i = 0;
  while (i < size) {
    if (i + 3 > size) return "adaptive entry header cut at the end of the block";
    const int command = data[i];
    const size_t count = (size_t{data[i + 1]} << 8) | data[i + 2];
    i += 3;
    if (command == 4) {  // empty rows: all zeros
      std::fill(seed.begin(), seed.end(), 0);
      for (size_t k = 0; k < count; ++k) emit(seed);
      continue;
    }
    if (command == 5) {  // the last row again, count times
      for (size_t k = 0; k < count; ++k) emit(seed);
      continue;
    }
    if (command > 3) return "adaptive entry " + std::to_string(command) + " is not one of 0-5";
    if (i + count > size) return "adaptive row runs past the end of the block";
    std::string error = DecodeRow(command, data + i, count, seed, row);
    if (!error.empty()) return error;
    i += count;
    seed = row;
    emit(row);
  }
  return "";
}

}  // namespace orv::preview
