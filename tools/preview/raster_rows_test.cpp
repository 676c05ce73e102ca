// HP-RTL row decompression, with rows worked out from the compression rules.
#include "tools/preview/raster_rows.h"

#include <gtest/gtest.h>

namespace orv::preview {
namespace {

// Takes ints so that a test can write values above 127, such as 0xFE, without a narrowing error;
// each is cut to one byte.
Row Bytes(std::initializer_list<int> v) {
  Row r;
  for (int b : v) r.push_back(static_cast<uint8_t>(b));
  return r;
}

TEST(RasterRows, EachMethodDecodesItsRow) {
  // The seed's bytes all differ, so a delta row that leaves a byte alone shows which seed byte
  // stayed there.
  const Row seed = Bytes({0, 1, 2, 3, 4, 5, 6, 7});
  struct Case {
    const char* name;
    int method;
    Row data;
    Row expected;
  } cases[] = {
      {"unencoded, short rows end in zeros", 0, Bytes({9, 8}), Bytes({9, 8, 0, 0, 0, 0, 0, 0})},
      {"run length: count 2 is three bytes", 1, Bytes({2, 0xAA, 0, 0x55}), Bytes({0xAA, 0xAA, 0xAA, 0x55, 0, 0, 0, 0})},
      {"PackBits: -2 repeats three times, 1 copies two, -128 is a no-op", 2, Bytes({0xFE, 0x11, 0x01, 0x22, 0x33, 0x80}),
       Bytes({0x11, 0x11, 0x11, 0x22, 0x33, 0, 0, 0})},
      // Two bytes at offset 2, then one byte one past the end of that run.
      {"delta row changes the seed", 3, Bytes({0x22, 0xAA, 0xBB, 0x01, 0xCC}), Bytes({0, 1, 0xAA, 0xBB, 4, 0xCC, 6, 7})},
      {"delta row with no data is the seed", 3, Row{}, seed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0xEE filling makes a byte that the decoder failed to write stand out from a decoded
    // zero.
    Row row(8, 0xEE);
    EXPECT_EQ(DecodeRow(c.method, c.data.data(), c.data.size(), seed, row), "");
    EXPECT_EQ(row, c.expected);
  }
}

TEST(RasterRows, DeltaRowOffsetsOf31AndMoreContinueInFurtherBytes) {
  // 31 + 255 + 2 = 288; a continuation of exactly 0 after 31 means 31.
  Row seed(300, 0), row(300);
  // The first command lands on 288 and leaves the position at 289. The second adds 31, which gives
  // 320; that is past the 300-byte row, so 0x66 is read but not stored.
  const Row data = Bytes({0x1F, 0xFF, 0x02, 0x77, 0x1F, 0x00, 0x66});
  ASSERT_EQ(DecodeRow(3, data.data(), data.size(), seed, row), "");
  Row expected(300, 0);
  expected[288] = 0x77;
  EXPECT_EQ(row, expected);
}

// In order: a literal of four bytes with two present, a repeat without its byte, three
// replacements with one present, an offset that never ends, an odd run-length size, and method 4,
// which DecodeRow does not take.
TEST(RasterRows, DataThatRunsPastItsEndIsReported) {
  Row seed(8, 0), row(8);
  const struct {
    int method;
    Row data;
  } cases[] = {{2, Bytes({0x03, 1, 2})}, {2, Bytes({0xFD})}, {3, Bytes({0x40, 1})}, {3, Bytes({0x1F, 0xFF})}, {1, Bytes({1})},
               {4, Bytes({})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_NE(DecodeRow(c.method, c.data.data(), c.data.size(), seed, row), "");
  }
}

TEST(RasterRows, AdaptiveBlockEntries) {
  // A run-length row, the same row twice more, an empty row, and a delta
  // row against that empty row.
  const Row block = Bytes({1, 0, 2, 3, 0x77, 5, 0, 2, 4, 0, 1, 3, 0, 2, 0x01, 0x99});
  Row seed;
  std::vector<Row> rows;
  ASSERT_EQ(DecodeAdaptiveBlock(block.data(), block.size(), 4, seed, [&](const Row& r) { rows.push_back(r); }), "");
  const Row full = Bytes({0x77, 0x77, 0x77, 0x77});
  EXPECT_EQ(rows, (std::vector<Row>{full, full, full, Row(4, 0), Bytes({0, 0x99, 0, 0})}));
}

TEST(RasterRows, AdaptiveSeedCarriesIntoTheNextBlock) {
  Row seed;
  std::vector<Row> rows;
  auto emit = [&](const Row& r) { rows.push_back(r); };
  const Row first = Bytes({0, 0, 4, 0x11, 0x22, 0x33, 0x44});
  // 0x02 is one replacement at offset 2, so the other three bytes must come from the first block's
  // row.
  const Row second = Bytes({3, 0, 2, 0x02, 0xEE});
  ASSERT_EQ(DecodeAdaptiveBlock(first.data(), first.size(), 4, seed, emit), "");
  ASSERT_EQ(DecodeAdaptiveBlock(second.data(), second.size(), 4, seed, emit), "");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], Bytes({0x11, 0x22, 0xEE, 0x44}));
}

TEST(RasterRows, AdaptiveBlockRules) {
  Row seed;
  auto ignore = [](const Row&) {};
  const Row pastEnd = Bytes({0, 0, 5, 1, 2});
  EXPECT_NE(DecodeAdaptiveBlock(pastEnd.data(), pastEnd.size(), 4, seed, ignore), "");
  const Row cutHeader = Bytes({0, 0});
  EXPECT_NE(DecodeAdaptiveBlock(cutHeader.data(), cutHeader.size(), 4, seed, ignore), "");
  const Row badEntry = Bytes({6, 0, 0});
  EXPECT_NE(DecodeAdaptiveBlock(badEntry.data(), badEntry.size(), 4, seed, ignore), "");
  // One byte over the limit; the size is checked before any entry is read.
  const Row tooLarge(kAdaptiveBlockLimit + 1, 4);
  EXPECT_NE(DecodeAdaptiveBlock(tooLarge.data(), tooLarge.size(), 4, seed, ignore), "");
}

}  // namespace
}  // namespace orv::preview
