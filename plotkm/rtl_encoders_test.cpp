/*
 * Checks the row encoders byte by byte, and the adaptive encoder both by exact blocks and by
 * decoding them again. Tables of rows with hand-worked output cover the limits of run length,
 * PackBits and delta row. For whole streams, generated rows pass through one AdaptiveEncoder whose
 * blocks are recorded, then decoded with the testing helper or parsed entry by entry and compared
 * with the input. The generators start from fixed states, so each run sees the same data.
 */
#include "plotkm/rtl_encoders.h"

#include <gtest/gtest.h>

#include <vector>

#include "plotkm/testing/rtl_decode.h"

namespace orv::plotkm {
namespace {

using Row = std::vector<uint8_t>;

Row Repeat(size_t n, uint8_t value) { return Row(n, value); }
Row Concat(std::initializer_list<Row> parts) {
  Row out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Row Distinct(size_t n, uint8_t from = 0) {
  Row out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(from + i);
  return out;
}

template <typename F>
Row Encode(F encode, const Row& row) {
  Row out(2 * row.size() + 16);
  auto n = encode(out);
  EXPECT_TRUE(n.has_value());
  out.resize(n.value_or(0));
  return out;
}

struct RowCase {
  const char* name;
  Row row;
  Row expected;
};

// The count byte holds the run length minus one: 256 equal bytes give 255, and the 257th starts a
// new pair with count 0.
TEST(RunLengthEncoding, RunsOf1To256Bytes) {
  std::vector<RowCase> cases = {
      {"single bytes", {1, 2, 2}, {0, 1, 1, 2}},
      {"run of 256", Repeat(256, 0xAA), {255, 0xAA}},
      {"run of 257 splits", Repeat(257, 0xAA), {255, 0xAA, 0, 0xAA}},
      {"empty row", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode([&](std::span<uint8_t> out) { return EncodeRunLength(c.row, out); }, c.row), c.expected);
  }
}

// A run's control byte is 1 minus its length, so 128 gives -127, or 0x81, and 2 gives 0xFF; a
// literal's is its length minus one. A pair becomes a run only where a new item begins, because it
// takes three equal bytes to end a literal.
TEST(PackBitsEncoding, RunsAndLiteralsAtTheirLimits) {
  Row literal130 = Distinct(130);
  std::vector<RowCase> cases = {
      {"run of 128", Repeat(128, 7), {0x81, 7}},
      {"run of 129 splits into 128 and a literal", Repeat(129, 7), {0x81, 7, 0, 7}},
      {"run of two", {4, 4}, {0xFF, 4}},
      {"literal", {1, 2, 3}, {2, 1, 2, 3}},
      {"pair inside a literal stays literal", {1, 2, 2, 3}, {3, 1, 2, 2, 3}},
      {"literal stops before three equal bytes", {1, 5, 5, 5}, {0, 1, 0xFE, 5}},
      {"literal of 130 splits at 128", literal130,
       Concat({{127}, Row(literal130.begin(), literal130.begin() + 128), {1, 128, 129}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode([&](std::span<uint8_t> out) { return EncodePackBits(c.row, out); }, c.row), c.expected);
  }
}

// The command byte holds the length minus one in its top 3 bits and the offset in the low 5, where
// 31 announces more bytes. Offset 285 leaves 254 for one extra byte; 286 leaves 255, which needs a
// closing 0 after it. Eight changed bytes give 7 << 5, or 0xE0.
TEST(DeltaRowEncoding, OffsetBytesAndRunLimits) {
  auto one = [](size_t size, size_t at) {
    Row r(size, 0);
    r[at] = 9;
    return r;
  };
  std::vector<RowCase> cases = {
      {"row equal to its seed", Row(40, 0), {}},
      {"offset 30 fits the command", one(40, 30), {30, 9}},
      {"offset 31 takes a zero byte", one(40, 31), {31, 0, 9}},
      {"offset 285", one(300, 285), {31, 254, 9}},
      {"offset 286", one(300, 286), {31, 255, 0, 9}},
      {"nine changed bytes make runs of 8 and 1", Distinct(9, 1), {0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9}},
      {"second offset counts from the end of the first run", {0, 0, 7, 0, 0, 8}, {2, 7, 2, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row seed(c.row.size(), 0);
    EXPECT_EQ(Encode([&](std::span<uint8_t> out) { return EncodeDeltaRow(c.row, seed, out); }, c.row), c.expected);
  }
}

TEST(RowEncoders, ReportOverflowWithoutWritingPastTheBuffer) {
  Row row = Distinct(10);
  Row out(12, 0xEE);
  // Five bytes are too few for each method, since this row takes 20 as run length and 11 in either
  // of the others. The 0xEE bytes behind them would show a stray write.
  std::span<uint8_t> small(out.data(), 5);
  EXPECT_FALSE(EncodeRunLength(row, small).has_value());
  EXPECT_FALSE(EncodePackBits(row, small).has_value());
  EXPECT_FALSE(EncodeDeltaRow(row, Row(10, 0), small).has_value());
  for (size_t i = 5; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
}

using Blocks = std::vector<std::vector<uint8_t>>;

// The blocks an adaptive encoder of that row width writes for the rows.
Blocks EncodedBlocks(const std::vector<Row>& rows, size_t width) {
  struct Recorder : AdaptiveEncoder::Sink {
    Blocks blocks;
    // The block is copied because the span views the encoder's own buffer, which later rows
    // overwrite.
    void Block(Bytes block) override { blocks.emplace_back(block.begin(), block.end()); }
  } sink;
  AdaptiveEncoder encoder(width, sink);
  for (const Row& r : rows) encoder.AddRow(r);
  encoder.Finish();
  return sink.blocks;
}

TEST(AdaptiveEncoding, ChoosesTheSmallestMethodAndCollapsesDuplicates) {
  Row a = {1, 1, 1, 1};
  Row b = {1, 1, 1, 2};
  // Each entry starts with the method and a two-byte size or count, high byte first. For the last
  // row PackBits needs 4 bytes and delta row 2.
  const Blocks blocks = EncodedBlocks({a, a, a, b}, 4);
  // Row 1: PackBits (ties with run length); two duplicates; row 4: delta row
  // against row 1 (one changed byte at offset 3).
  EXPECT_EQ(blocks, (Blocks{{2, 0, 2, 0xFD, 1, 5, 0, 2, 3, 0, 2, 3, 2}}));
}

Row Noise(size_t n, uint32_t& state) {
  Row r(n);
  for (auto& b : r) {
    // The top byte is used because the low bits of such a generator repeat after short periods.
    // The caller keeps the state, so successive calls continue the sequence.
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return r;
}

TEST(AdaptiveEncoding, BlocksStopAt31999BytesAndRestartTheSeed) {
  const size_t width = 1000;
  uint32_t state = 1;
  std::vector<Row> rows;
  // 31 entries of 1011 bytes make 31341, and the duplicate entry brings 31344. Another 1011 would
  // pass 31999, so the next new row opens the second block.
  for (int i = 0; i < 31; ++i) rows.push_back(Noise(width, state));
  // Two duplicates of the 31st row end up behind it, in the first block.
  rows.push_back(rows.back());
  rows.push_back(rows.back());
  for (int i = 0; i < 5; ++i) rows.push_back(Noise(width, state));
  const Blocks blocks = EncodedBlocks(rows, width);

  ASSERT_EQ(blocks.size(), 2u);
  // Incompressible rows take PackBits literals: 1000 + 8 control bytes + 3.
  EXPECT_EQ(blocks[0].size(), 31u * 1011u + 3u);
  EXPECT_EQ(std::vector<uint8_t>(blocks[0].end() - 3, blocks[0].end()), (std::vector<uint8_t>{5, 0, 2}));
  EXPECT_EQ(blocks[1][0], 2);  // a fresh seed of zeros makes delta row no better
  for (const auto& block : blocks) EXPECT_LE(block.size(), AdaptiveEncoder::kAdaptiveBlockLimit + 3);

  auto decoded = testing::DecodeAdaptive(blocks, width);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, rows);
}

// Against zeros a row costs about 200 bytes as a delta row, against the row before it about 300,
// and as PackBits about 400. Delta row would therefore win at the start of a block too if AddRow
// tried it there.
TEST(AdaptiveEncoding, FirstRowOfABlockDecodesTheSameUnderEitherSeed) {
  // Sparse rows (every tenth byte set, at a place that moves from row to
  // row) are cheapest as delta rows against zeros; enough of them fill
  // several blocks.
  const size_t width = 1000;
  uint32_t state = 3;
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i) {
    Row noise = Noise(width, state);
    Row row(width, 0);
    // Setting the low bit keeps the byte from being zero, so the spacing of the set bytes stays
    // regular.
    for (size_t k = static_cast<size_t>(i % 10); k < width; k += 10) row[k] = static_cast<uint8_t>(noise[k] | 1);
    rows.push_back(row);
  }
  const Blocks blocks = EncodedBlocks(rows, width);
  ASSERT_GT(blocks.size(), 1u);
  for (const auto& block : blocks) EXPECT_NE(block[0], 3);
  for (auto seed : {testing::BlockSeed::Zeros, testing::BlockSeed::LastRow}) {
    auto decoded = testing::DecodeAdaptive(blocks, width, seed);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, rows);
  }
}

TEST(AdaptiveEncoding, RoundTripsRowsOfMixedContent) {
  uint32_t state = 7;
  for (size_t width : {1u, 2u, 3u, 64u, 300u}) {
    SCOPED_TRACE(width);
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i) {
      Row r = Noise(width, state);
      // Long runs, repeats and small changes from the previous row.
      for (size_t k = 0; k < width; ++k)
        if (r[k] < 160) r[k] = 0;
      if (!rows.empty() && r[0] % 3 == 0) r = rows.back();
      if (!rows.empty() && r[0] % 5 == 1) {
        r = rows.back();
        // The XOR always changes the byte, so this row differs from the one before it.
        r[r.size() / 2] ^= 0x55;
      }
      rows.push_back(r);
    }
    auto decoded = testing::DecodeAdaptive(EncodedBlocks(rows, width), width);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, rows);
  }
}

// Every row entry is the shortest of the three encodings made in full, delta
// row first and PackBits second on a tie, whatever the methods stop early on.
TEST(AdaptiveEncoding, EveryRowTakesItsShortestMethodTiesToDeltaThenPackBits) {
  uint32_t state = 3;
  for (size_t width : {4u, 40u, 700u}) {
    SCOPED_TRACE(width);
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i) {
      Row r = Noise(width, state);
      // Kinds 4 and 5 stay plain noise, which favours PackBits literals.
      const int kind = r[0] % 6;
      for (size_t k = 0; k < width; ++k) {
        if (kind == 0) r[k] = 0;                                          // runs: RLE and PackBits tie
        if (kind == 1) r[k] = static_cast<uint8_t>(r[k] < 128 ? 0 : r[k]);  // runs and literals
        if (kind == 2) r[k] = static_cast<uint8_t>(k / 3);                  // short runs
      }
      if (kind == 3 && !rows.empty()) {  // a few changed bytes
        Row changed = rows.back();
        changed[r[1] % width] ^= 1;
        r = changed;
      }
      rows.push_back(r);
    }
    // As large as the encoder's own buffers, so the full encodings fit and their results can be
    // dereferenced unchecked.
    std::vector<uint8_t> big(2 * width + 2);
    size_t next = 0;  // the row of the next entry
    Row seed;
    for (const auto& block : EncodedBlocks(rows, width)) {
      bool firstInBlock = true;
      for (size_t at = 0; at < block.size();) {
        const uint8_t method = block[at];
        if (method == 5) {
          // A duplicate entry has a count and no data; the seed stays, as the skipped rows equal
          // it.
          next += static_cast<size_t>(block[at + 1] << 8 | block[at + 2]);
          at += 3;
          continue;
        }
        const size_t size = static_cast<size_t>(block[at + 1] << 8 | block[at + 2]);
        ASSERT_LT(next, rows.size());
        const Row& row = rows[next];
        const size_t s1 = *EncodeRunLength(row, big);
        const size_t s2 = *EncodePackBits(row, big);
        // Mirrors the rule that a block's first row is not tried as a delta row.
        const size_t s3 = firstInBlock ? SIZE_MAX : *EncodeDeltaRow(row, seed, big);
        const uint8_t best = s3 <= s2 && s3 <= s1 ? 3 : s2 <= s1 ? 2 : 1;
        EXPECT_EQ(method, best) << "row " << next;
        EXPECT_EQ(size, std::min({s1, s2, s3})) << "row " << next;
        seed = row;
        firstInBlock = false;
        ++next;
        at += 3 + size;
      }
    }
    // Catches rows lost at the end, where Finish writes the pending duplicates.
    EXPECT_EQ(next, rows.size());
  }
}

}  // namespace
}  // namespace orv::plotkm
