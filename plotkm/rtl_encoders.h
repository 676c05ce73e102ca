// HP-RTL row compression: method 1 (run length), 2 (TIFF PackBits),
// 3 (delta row) and the block format of method 5 (adaptive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::plotkm {

using Bytes = std::span<const uint8_t>;

// Each encoder writes into out and returns the byte count, or nothing when out
// is too small (the driver's error 122); nothing is written past out.
std::optional<size_t> EncodeRunLength(Bytes row, std::span<uint8_t> out);
std::optional<size_t> EncodePackBits(Bytes row, std::span<uint8_t> out);
std::optional<size_t> EncodeDeltaRow(Bytes row, Bytes seed, std::span<uint8_t> out);

// Adaptive compression (method 5). Rows go in one at a time; finished blocks,
// each at most kAdaptiveBlockLimit bytes plus one trailing duplicate entry,
// go to the sink, which writes "ESC*b<n>W" and the block.
class AdaptiveEncoder {
 public:
  static constexpr size_t kAdaptiveBlockLimit = 31999;
  static constexpr size_t kBlockBuffer = 32767;
  // The longest row whose worst entry still fits an empty block.
  static constexpr size_t kMaxRowBytes = 31000;

  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void Block(Bytes block) = 0;
  };

  // rowBytes must not exceed kMaxRowBytes.
  AdaptiveEncoder(size_t rowBytes, Sink& sink);
  void AddRow(Bytes row);
  // Writes the pending duplicate entry and the last block.
  void Finish();

 private:
  void Append(const uint8_t* data, size_t count);
  void FlushDuplicates();
  void FlushBlock();

  size_t rowBytes;
  Sink& sink;
  std::vector<uint8_t> block;
  size_t used = 0;
  std::vector<uint8_t> previous;  // the last row sent; the seed unless seedIsZero
  bool seedIsZero = true;
  std::vector<uint8_t> out1, out2, out3;
  bool first = true;
  uint32_t duplicates = 0;
};

}  // namespace orv::plotkm
