// Small HP-RTL row decoders used to check the encoders round-trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::plotkm::testing {

using Row = std::vector<uint8_t>;

// Data is pairs of a count less one and a value: 2, 0x41 gives three bytes of 0x41. An odd length
// cannot be whole pairs and is refused.
inline std::optional<Row> DecodeRunLength(const uint8_t* p, size_t n) {
  Row out;
  if (n % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < n; i += 2) out.insert(out.end(), size_t{p[i]} + 1, p[i + 1]);
  return out;
}

inline std::optional<Row> DecodePackBits(const uint8_t* p, size_t n) {
  Row out;
  size_t i = 0;
  while (i < n) {
    int8_t control = static_cast<int8_t>(p[i++]);
    // Zero or more means control + 1 literal bytes; -1 to -127 repeats the next byte 1 - control
    // times, so 0xFE (-2) gives three copies. This decoder refuses -128.
    if (control >= 0) {
      size_t length = size_t(control) + 1;
      if (i + length > n) return std::nullopt;
      out.insert(out.end(), p + i, p + i + length);
      i += length;
    } else if (control != -128) {
      if (i >= n) return std::nullopt;
      out.insert(out.end(), size_t(1 - control), p[i++]);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Applies delta row data to a copy of the seed.
inline std::optional<Row> DecodeDeltaRow(const uint8_t* p, size_t n, const Row& seed) {
  Row out = seed;
  size_t i = 0;
  size_t at = 0;
  while (i < n) {
    uint8_t command = p[i++];
    size_t length = size_t(command >> 5) + 1;
    size_t offset = command & 31;
    // An offset of 31 continues in the following bytes, which are added up until one is not 255:
    // 31, 255, 4 makes 290. An offset of exactly 31 therefore needs a zero byte after it.
    if (offset == 31) {
      for (;;) {
        if (i >= n) return std::nullopt;
        uint8_t b = p[i++];
        offset += b;
        if (b != 255) break;
      }
    }
    // Offsets count from the end of the previous replacement, and the bytes skipped keep their
    // seed values.
    at += offset;
    if (i + length > n || at + length > out.size()) return std::nullopt;
    for (size_t k = 0; k < length; ++k) out[at + k] = p[i + k];
    i += length;
    at += length;
  }
  return out;
}

// What a delta row at the start of a method-5 block is applied to:
// interpreters differ, some restart at zeros, others keep the last row.
enum class BlockSeed { Zeros, LastRow };

// Decodes method-5 blocks into rows of rowBytes.
inline std::optional<std::vector<Row>> DecodeAdaptive(const std::vector<std::vector<uint8_t>>& blocks,
                                                      size_t rowBytes, BlockSeed blockSeed = BlockSeed::Zeros) {
  std::vector<Row> rows;
  Row seed(rowBytes, 0);
  for (const auto& block : blocks) {
    // With LastRow the seed carries over from the previous block instead.
    if (blockSeed == BlockSeed::Zeros) seed.assign(rowBytes, 0);
    size_t i = 0;
    while (i < block.size()) {
      if (i + 3 > block.size()) return std::nullopt;
      uint8_t method = block[i];
      size_t size = size_t(block[i + 1]) << 8 | block[i + 2];
      i += 3;
      // Here the size field is a repeat count, not a data length. The seed needs no update, since
      // the repeated row already is the seed within a block.
      if (method == 5) {
        if (rows.empty()) return std::nullopt;
        for (size_t k = 0; k < size; ++k) rows.push_back(rows.back());
        continue;
      }
      if (i + size > block.size()) return std::nullopt;
      std::optional<Row> row;
      if (method == 1) row = DecodeRunLength(&block[i], size);
      else if (method == 2) row = DecodePackBits(&block[i], size);
      else if (method == 3) row = DecodeDeltaRow(&block[i], size, seed);
      // A method other than 1, 2, 3 or 5 leaves the row unset and ends here too, as does a row of
      // the wrong length.
      if (!row || row->size() != rowBytes) return std::nullopt;
      i += size;
      seed = *row;
      rows.push_back(*row);
    }
  }
  return rows;
}

}  // namespace orv::plotkm::testing
