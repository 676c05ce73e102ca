#include "plotkm/rtl_encoders.h"

#include <algorithm>
#include <cstring>

namespace orv::plotkm {

std::optional<size_t> EncodeRunLength(Bytes row, std::span<uint8_t> out) {
  size_t n = 0;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 256 && row[i + run] == row[i]) ++run;
    if (n + 2 > out.size()) return std::nullopt;
    out[n++] = static_cast<uint8_t>(run - 1);
    out[n++] = row[i];
    i += run;
  }
  return n;
}

std::optional<size_t> EncodePackBits(Bytes row, std::span<uint8_t> out) {
  size_t n = 0;
  size_t i = 0;
  const size_t size = row.size();
  while (i < size) {
    size_t run = 1;
    while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      if (n + 2 > out.size()) return std::nullopt;
      out[n++] = static_cast<uint8_t>(1 - static_cast<int>(run));
      out[n++] = row[i];
      i += run;
      continue;
    }
    // A literal stops before three equal bytes, which make a run worth having.
    size_t length = 1;
    while (i + length < size && length < 128) {
      size_t j = i + length;
      if (j + 2 < size && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
      ++length;
    }
    if (n + 1 + length > out.size()) return std::nullopt;
    out[n++] = static_cast<uint8_t>(length - 1);
    std::memcpy(&out[n], &row[i], length);
    n += length;
    i += length;
  }
  return n;
}

std::optional<size_t> EncodeDeltaRow(Bytes row, Bytes seed, std::span<uint8_t> out) {
  size_t n = 0;
  size_t i = 0;
  size_t next = 0;  // the byte after the previous run
  const size_t size = row.size();
  auto changed = [&](size_t k) { return k >= seed.size() || row[k] != seed[k]; };
  while (i < size) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    size_t length = 1;
    while (i + length < size && length < 8 && changed(i + length)) ++length;
    size_t offset = i - next;
    uint8_t command = static_cast<uint8_t>((length - 1) << 5);
    if (n + 1 > out.size()) return std::nullopt;
    if (offset < 31) {
      out[n++] = static_cast<uint8_t>(command | offset);
    } else {
      out[n++] = static_cast<uint8_t>(command | 31);
      size_t rest = offset - 31;
      while (rest >= 255) {
        if (n + 1 > out.size()) return std::nullopt;
        out[n++] = 255;
        rest -= 255;
      }
      if (n + 1 > out.size()) return std::nullopt;
      out[n++] = static_cast<uint8_t>(rest);
    }
    if (n + length > out.size()) return std::nullopt;
    std::memcpy(&out[n], &row[i], length);
    n += length;
    i += length;
    next = i;
  }
  return n;
}

AdaptiveEncoder::AdaptiveEncoder(size_t bytesPerRow, Sink& blockSink)
    : rowBytes(std::min(bytesPerRow, kMaxRowBytes)),
      sink(blockSink),
      block(kBlockBuffer),
      previous(rowBytes, 0),
      out1(2 * rowBytes + 2),
      out2(2 * rowBytes + 2),
      out3(2 * rowBytes + 2) {}

void AdaptiveEncoder::Append(const uint8_t* data, size_t count) {
  // The block buffer has room for the limit plus a trailing duplicate entry.
  count = std::min(count, block.size() - used);
  std::memcpy(block.data() + used, data, count);
  used += count;
}

void AdaptiveEncoder::FlushDuplicates() {
  if (duplicates == 0) return;
  const uint8_t entry[3] = {5, static_cast<uint8_t>(duplicates >> 8), static_cast<uint8_t>(duplicates)};
  Append(entry, 3);
  duplicates = 0;
}

void AdaptiveEncoder::FlushBlock() {
  sink.Block(Bytes(block.data(), used));
  used = 0;
  seedIsZero = true;
}

void AdaptiveEncoder::AddRow(Bytes input) {
  Bytes row = input.first(std::min(input.size(), rowBytes));
  if (!first && row.size() == rowBytes && std::equal(row.begin(), row.end(), previous.begin())) {
    // The duplicate count is a 16-bit field: a long stretch takes several entries.
    if (++duplicates == 0xFFFF) FlushDuplicates();
    return;
  }
  FlushDuplicates();
  for (;;) {
    // The shortest encoding wins, delta row before PackBits before run
    // length on a tie. Each method gets only the room that would let it win,
    // so it stops as soon as it cannot (the encoders fail when out is full).
    auto room = [](std::vector<uint8_t>& out, size_t beat) {
      return std::span<uint8_t>(out).first(std::min(out.size(), beat));
    };
    // PackBits first: on photographs it is the shortest far more often.
    const size_t size2 = EncodePackBits(row, out2).value_or(SIZE_MAX);
    size_t size3 = SIZE_MAX;
    // Never delta rows for the first row of a block: interpreters disagree on
    // its seed (zeros, or the row before the block), and the other methods
    // decode the same under either.
    if (!seedIsZero) size3 = EncodeDeltaRow(row, previous, room(out3, size2)).value_or(SIZE_MAX);
    size_t size1 = SIZE_MAX;
    if (const size_t beat = std::min(size2, size3); beat > 0)
      size1 = EncodeRunLength(row, room(out1, beat - 1)).value_or(SIZE_MAX);
    uint8_t method = size2 <= size1 ? 2 : 1;
    size_t size = method == 2 ? size2 : size1;
    const uint8_t* data = method == 2 ? out2.data() : out1.data();
    if (size3 <= size1 && size3 <= size2) {
      method = 3;
      size = size3;
      data = out3.data();
    }
    if (used != 0 && used + 3 + size > kAdaptiveBlockLimit) {
      FlushBlock();
      continue;
    }
    const uint8_t header[3] = {method, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    Append(header, 3);
    Append(data, size);
    break;
  }
  std::copy(row.begin(), row.end(), previous.begin());
  std::fill(previous.begin() + static_cast<ptrdiff_t>(row.size()), previous.end(), 0);
  seedIsZero = false;
  first = false;
}

void AdaptiveEncoder::Finish() {
  FlushDuplicates();
  FlushBlock();
}

}  // namespace orv::plotkm
