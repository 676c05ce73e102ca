// libFuzzer target: every row the HP-RTL encoders write decodes back to the
// row given, alone (methods 1, 2, 3) and in adaptive blocks (method 5).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plotkm/rtl_encoders.h"
#include "plotkm/testing/rtl_decode.h"

namespace {

using orv::plotkm::Bytes;

struct Blocks : orv::plotkm::AdaptiveEncoder::Sink {
  std::vector<std::vector<uint8_t>> blocks;
  void Block(Bytes block) override {
    if (block.size() > orv::plotkm::AdaptiveEncoder::kAdaptiveBlockLimit + 3) std::abort();
    blocks.emplace_back(block.begin(), block.end());
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the row width; the rest are the rows.
  size_t width = (size_t{data[0]} << 8 | data[1]) % 2048 + 1;
  data += 2;
  size -= 2;
  std::vector<std::vector<uint8_t>> rows;
  for (size_t at = 0; at + width <= size && rows.size() < 512; at += width) rows.emplace_back(data + at, data + at + width);
  if (rows.empty()) return 0;

  using namespace orv::plotkm;
  std::vector<uint8_t> out(2 * width + 2);
  std::vector<uint8_t> seed(width, 0);
  for (const auto& row : rows) {
    auto n1 = EncodeRunLength(row, out);
    Check(n1.has_value());
    Check(testing::DecodeRunLength(out.data(), *n1) == row);
    auto n2 = EncodePackBits(row, out);
    Check(n2.has_value());
    Check(testing::DecodePackBits(out.data(), *n2) == row);
    auto n3 = EncodeDeltaRow(row, seed, out);
    Check(n3.has_value());
    Check(testing::DecodeDeltaRow(out.data(), *n3, seed) == row);
    seed = row;
  }
  Blocks sink;
  AdaptiveEncoder encoder(width, sink);
  for (const auto& row : rows) encoder.AddRow(row);
  encoder.Finish();
  Check(testing::DecodeAdaptive(sink.blocks, width) == rows);
  return 0;
}
