/*
 * Checks the bytes DrawImage writes, either against literal escape sequences or by decoding the
 * compressed rows back into pixels. The fixture owns the printer settings, and its Draw helper
 * sends one image through a fresh writer into memory, so a test changes a setting first and draws
 * afterwards. Tests that keep one writer across two images, or pass a buffer size of their own,
 * build the stream and writer themselves. The expected coordinates rest on the default settings
 * giving 400 dpi at 100 % scale.
 */
#include "plotkm/rtl_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plotkm/testing/rtl_decode.h"
#include "plotkm/testing/memory_stream.h"
#include "testing/stream_matchers.h"
#include "settings/devmode.h"

namespace orv::plotkm {
namespace {

using testing::MemoryStream;

// Appending one char at a time keeps zero bytes, where a string made from a plain literal would
// end at the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

class Raster : public ::testing::Test {
 protected:
  settings::DMEXTRA& dmx() { return *wrapper.Extra(); }
  // Passing wordAligned as false means rows padded to 4 bytes: an 8-pixel 1-bit row needs one byte
  // but takes four in bits. Each call's new writer starts with its cursor at zero and with opaque
  // source pixels.
  std::string Draw(const RECTL& dest, const RECTL& src, const std::vector<uint8_t>& bits, const RasterImageInfo& info,
                   bool bottomUp = false, int* result = nullptr) {
    MemoryStream out;
    RtlWriter writer(out, *wrapper.Devmode());
    int r = writer.DrawImage(dest, src, bits.data(), bits.size(), info, bottomUp, false);
    if (result != nullptr) *result = r;
    return out.bytes;
  }
  // The writer keeps a reference to these settings and reads them again while drawing. GoogleTest
  // builds a new fixture for each test, so changes do not carry over.
  settings::DevmodeWrapper wrapper;
};

// Colour 0 stays black from the zeroed table; colour 1 becomes white.
RasterImageInfo OneBit(int32_t w, int32_t h) {
  RasterImageInfo info;
  info.width = w;
  info.height = h;
  info.bitCount = 1;
  info.colors[1] = {255, 255, 255, 0};
  return info;
}

const std::string kEnd = "\x1b*rC\x1b*p1P\x1b%0B";

// With both sides at 64 pixels or less the writer picks method 0. Only the one byte that holds the
// 8 pixels is sent from each 4-byte row, hence the count of 1.
TEST_F(Raster, SmallOneBitImageGoesUncompressedRowByRow) {
  std::vector<uint8_t> bits(4 * 8);
  for (int r = 0; r < 8; ++r) bits[4 * r] = static_cast<uint8_t>(0x80 >> r);
  std::string expected = "\x1b%0A\x1b*p0P\x1b*t400R\x1b*v6W" + Bytes({0, 1, 1, 8, 8, 8}) +
                         "\x1b*v0a0b0c0i255a255b255c1I"
                         "\x1b*v1N"  // opaque: white pixels cover what is beneath
                         "\x1b*p0x0Y\x1b*p+100x+50Y"
                         "\x1b*r8s8T\x1b*r1A\x1b*t0J\x1b*b0M";
  for (int r = 0; r < 8; ++r) expected += "\x1b*b1W" + Bytes({0x80 >> r});
  EXPECT_STREAM_EQ(Draw({100, 50, 108, 58}, {0, 0, 8, 8}, bits, OneBit(8, 8)), expected + kEnd);
}

// The rectangle covers memory rows 1 and 2. Bottom-up, the first row sent is 3 - 1 - 0 = 2, which
// holds the value 3, and then row 1, which holds 2.
TEST_F(Raster, BottomUpRowsGoFromTheBottomOfTheRectangleUp) {
  std::vector<uint8_t> bits(4 * 4);
  for (int r = 0; r < 4; ++r) bits[4 * r] = static_cast<uint8_t>(r + 1);
  std::string s = Draw({0, 0, 8, 2}, {0, 1, 8, 3}, bits, OneBit(8, 4), true);
  EXPECT_NE(s.find("\x1b*b0M\x1b*b1W" + Bytes({3}) + "\x1b*b1W" + Bytes({2}) + kEnd), std::string::npos);
}

TEST_F(Raster, ScaledImageDeclaresItsSizeInDecipoints) {
  std::vector<uint8_t> bits(4 * 8, 0);
  std::string s = Draw({0, 0, 16, 16}, {0, 0, 8, 8}, bits, OneBit(8, 8));
  // 16 pixels at 400 dpi: 16 × 720 / 400 = 28 decipoints.
  EXPECT_NE(s.find("\x1b*r8s8T\x1b*t28h28V\x1b*r3A\x1b*t0J"), std::string::npos);
  // Starts at a value DrawImage does not return, so the 0 checked below must come from the call.
  int result = -1;
  // Too large to scale: 40000 pixels are 72000 decipoints.
  EXPECT_EQ(Draw({0, 0, 40000, 16}, {0, 0, 8, 8}, bits, OneBit(8, 8), false, &result), "");
  EXPECT_EQ(result, 0);
}

// At 400 dpi with native resolution one pixel is one raster unit. The far position splits as 3 ×
// 32767 + 1699 = 100000, and a margin of 500 becomes (500 × 400 + 500) / 1000 = 200 units.
TEST_F(Raster, CursorMovesInRasterUnitsWithMarginsAndSplits) {
  std::vector<uint8_t> bits(4, 0);
  struct Case {
    const char* name;
    int32_t left, top;
    LONG leftMargin, topMargin;
    BOOL native;
    std::string moves;
  } cases[] = {
      {"far right splits at 32767", 100000, 0, 0, 0, 1,
       "\x1b*p0x0Y\x1b*p+32767x+0Y\x1b*p+32767x+0Y\x1b*p+32767x+0Y\x1b*p+1699x+0Y"},
      // The left margin moves along device x, the top margin along device y,
      // as the HP-GL/2 mapping shifts vectors.
      {"margins", 0, 0, 500, 250, 1, "\x1b*p0x0Y\x1b*p+200x+100Y"},
      {"300 units an inch without native resolution", 400, 800, 0, 0, 0, "\x1b*p0x0Y\x1b*p+300x+600Y"},
      {"negative position", -40, 0, 0, 0, 1, "\x1b*p0x0Y\x1b*p-40x+0Y"},
      {"origin", 0, 0, 0, 0, 1, "\x1b*p0x0Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dmx().dmxLeftMargin = c.leftMargin;
    dmx().dmxTopMargin = c.topMargin;
    dmx().dmxNativeRes = c.native;
    std::string s = Draw({c.left, c.top, c.left + 1, c.top + 1}, {0, 0, 1, 1}, bits, OneBit(1, 1));
    // The cut runs from the absolute move to the origin up to the source size, which begins with
    // ESC*r1s because the image is one pixel wide.
    size_t from = s.find("\x1b*p0x");
    EXPECT_EQ(orv::testing::Escaped(s.substr(from, s.find("\x1b*r1s") - from)), orv::testing::Escaped(c.moves));
  }
}

// The adaptive blocks of a stream, in order.
std::vector<std::vector<uint8_t>> Blocks(const std::string& s) {
  std::vector<std::vector<uint8_t>> blocks;
  size_t at = s.find("\x1b*b5M");
  if (at == std::string::npos) return blocks;
  at += 5;
  // Stops at the first command that is not a block, normally the ESC*rC that ends the image.
  while (s.compare(at, 3, "\x1b*b") == 0) {
    size_t w = s.find('W', at);
    // The count decides where a block ends; its data may hold any byte, even ESC or W, so it must
    // not be searched.
    size_t n = std::stoul(s.substr(at + 3, w - at - 3));
    blocks.emplace_back(s.begin() + static_cast<ptrdiff_t>(w + 1), s.begin() + static_cast<ptrdiff_t>(w + 1 + n));
    at = w + 1 + n;
  }
  return blocks;
}

TEST_F(Raster, LargeColourImageUsesAdaptiveCompressionWithRgbRows) {
  const int w = 100, h = 100;
  const size_t stride = 300;
  std::vector<uint8_t> bits(stride * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      uint8_t* p = &bits[r * stride + 3 * c];
      p[0] = static_cast<uint8_t>(r / 10);  // blue
      p[1] = 0x80;                          // green
      p[2] = 0xFF;                          // red
    }
  RasterImageInfo info;
  info.width = w;
  info.height = h;
  info.bitCount = 24;
  std::string s = Draw({0, 0, w, h}, {0, 0, w, h}, bits, info);
  // No palette: straight from the colour space to the opaque source mode.
  EXPECT_NE(s.find("\x1b*v6W" + Bytes({0, 3, 3, 8, 8, 8}) + "\x1b*v1N\x1b*p0x0Y"), std::string::npos);
  auto blocks = Blocks(s);
  ASSERT_EQ(blocks.size(), 1u);
  // Ten distinct rows, each followed by one duplicate entry for its nine repeats.
  int duplicates = 0;
  // An entry has a method byte and a 16-bit count, high byte first. For method 5 the count is a
  // number of repeats with no data behind it, so only the three header bytes are skipped.
  for (size_t i = 0; i + 2 < blocks[0].size();) {
    if (blocks[0][i] == 5) ++duplicates;
    i += 3 + (blocks[0][i] == 5 ? 0 : (blocks[0][i + 1] << 8 | blocks[0][i + 2]));
  }
  EXPECT_EQ(duplicates, 10);
  auto rows = testing::DecodeAdaptive(blocks, stride);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 100u);
  EXPECT_EQ((*rows)[37][0], 0xFF);  // red first
  EXPECT_EQ((*rows)[37][1], 0x80);
  EXPECT_EQ((*rows)[37][2], 3);
  EXPECT_EQ(s.substr(s.size() - kEnd.size()), kEnd);
  EXPECT_EQ(bits[37 * stride], 3);  // the caller's bitmap is untouched
}

// Darkening rules out the adaptive method even at this size, and 24-bit rows then go by method 3.
// In 0x43 the top three bits give 2 + 1 = 3 bytes to replace and the low five an offset of 3,
// which is pixel 1.
TEST_F(Raster, DarkeningSendsColourRowsByDeltaRowInBlackAndWhite) {
  dmx().dmxColorDarkening = 1;
  const int w = 100, h = 100;
  std::vector<uint8_t> bits(300 * h, 0xFF);
  bits[300 * 5 + 3] = 0x10;  // one pixel of row 5 not white
  RasterImageInfo info;
  info.width = w;
  info.height = h;
  info.bitCount = 24;
  std::string s = Draw({0, 0, w, h}, {0, 0, w, h}, bits, info);
  ASSERT_NE(s.find("\x1b*b3M"), std::string::npos);
  EXPECT_EQ(s.find("\x1b*b5M"), std::string::npos);
  // Row 0 against zeros: 300 changed bytes in runs of 8; rows 1-4 repeat it;
  // row 5 changes pixel 1 to black; row 6 changes it back.
  EXPECT_NE(s.find("\x1b*b0W\x1b*b0W\x1b*b0W\x1b*b0W\x1b*b4W" + Bytes({0x43, 0, 0, 0}) + "\x1b*b4W" +
                   Bytes({0x43, 255, 255, 255}) + "\x1b*b0W"),
            std::string::npos);
}

// Bit 3 of the first byte is the first pixel wanted, so the row is shifted left by 3: 0x1F becomes
// 0xF8, and the top bit of 0x80 moves in as 0x04, giving 0xFC.
TEST_F(Raster, MisalignedOneBitRectangleIsShiftedToItsFirstPixel) {
  std::vector<uint8_t> bits(4, 0);
  bits[0] = 0x1F;  // pixels 3-7 set
  bits[1] = 0x80;  // pixel 8 set
  std::string s = Draw({0, 0, 8, 1}, {3, 0, 11, 1}, bits, OneBit(16, 1));
  EXPECT_NE(s.find("\x1b*b0M\x1b*b1W" + Bytes({0xFC}) + kEnd), std::string::npos);  // pixels 3-8
}

// Each case spoils one property of an 8 by 8 draw that would otherwise be accepted. The empty
// output matters as much as the 0: a refusal after the mode switch would leave the printer in
// raster mode.
TEST_F(Raster, RefusesWhatItCannotSendWithoutWriting) {
  std::vector<uint8_t> bits(4 * 8, 0);
  struct Case {
    const char* name;
    RECTL dest, src;
    int bitCount, compression;
    size_t size;
  } cases[] = {
      {"empty source", {0, 0, 8, 8}, {0, 0, 0, 8}, 1, 0, bits.size()},
      {"compressed", {0, 0, 8, 8}, {0, 0, 8, 8}, 1, 1, bits.size()},
      {"16 bits", {0, 0, 8, 8}, {0, 0, 8, 8}, 16, 0, bits.size()},
      {"source outside the bitmap", {0, 0, 8, 9}, {0, 0, 8, 9}, 1, 0, bits.size()},
      {"bits shorter than the bitmap", {0, 0, 8, 8}, {0, 0, 8, 8}, 1, 0, bits.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImageInfo info = OneBit(8, 8);
    info.bitCount = c.bitCount;
    info.compression = c.compression;
    MemoryStream out;
    RtlWriter writer(out, *wrapper.Devmode());
    EXPECT_EQ(writer.DrawImage(c.dest, c.src, bits.data(), c.size, info, false, false), 0);
    EXPECT_EQ(out.bytes, "");
  }
}

TEST_F(Raster, TransparentSourceModeIsSentForTransparentImagesOnly) {
  std::vector<uint8_t> bits(4, 0);
  MemoryStream out;
  RtlWriter writer(out, *wrapper.Devmode());
  const auto mode = [&] {
    const std::string s = out.Take();
    const size_t at = s.find("\x1b*v", s.find("I\x1b*v") + 1);
    return s.substr(at, 5);
  };
  writer.SetSourceTransparent(true);
  ASSERT_EQ(writer.DrawImage({0, 0, 1, 1}, {0, 0, 1, 1}, bits.data(), bits.size(), OneBit(1, 1), false, false), 1);
  EXPECT_EQ(mode(), "\x1b*v0N");
  writer.SetSourceTransparent(false);
  ASSERT_EQ(writer.DrawImage({0, 0, 1, 1}, {0, 0, 1, 1}, bits.data(), bits.size(), OneBit(1, 1), false, false), 1);
  EXPECT_EQ(mode(), "\x1b*v1N");
}

// The whole 32-bit value is compared, so a code with high bits set does not match by its low word.
TEST_F(Raster, RasterRopCodes) {
  EXPECT_EQ(RtlWriter::MapRasterRop(0xCCCC), 0);
  EXPECT_EQ(RtlWriter::MapRasterRop(0xF0F0), 0);
  EXPECT_EQ(RtlWriter::MapRasterRop(0xFBFB), 0);
  EXPECT_EQ(RtlWriter::MapRasterRop(0x8888), 0x01000000);
  EXPECT_EQ(RtlWriter::MapRasterRop(0x00EE0086), 0x01000000);
}

}  // namespace
}  // namespace orv::plotkm
