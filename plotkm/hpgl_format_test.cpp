/*
 * Pins the bytes and text that the two HP-GL/2 number formatters give for known values. The
 * encoding cases cover zero, both signs, the steps from one byte to two and three, and the 32-bit
 * limits.
 */
#include "plotkm/hpgl_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::plotkm {
namespace {

std::vector<uint8_t> Pe(int32_t v) {
  uint8_t out[8];
  size_t n = EncodePeNumber(v, out);
  return std::vector<uint8_t>(out, out + n);
}

// INT32_MIN needs a 64-bit intermediate: it becomes 2^32 + 1, whose base-64 digits, lowest first,
// are 1, 0, 0, 0, 0 and 4, so the last byte is 191 + 4 = 195.
TEST(PolylineEncodedNumbers, Base64WithTheSignInBitZero) {
  struct Case {
    int32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {191}},
      {-1, {194}},
      {1, {193}},
      {31, {253}},           // e = 62: one terminal byte
      {32, {63, 192}},       // e = 64
      {64, {63, 193}},       // e = 128
      {-32, {64, 192}},      // e = 65
      {2047, {125, 254}},    // e = 4094 = 63·64 + 62
      {2048, {63, 63, 192}}, // e = 4096
      {INT32_MAX, {125, 126, 126, 126, 126, 194}},
      {INT32_MIN, {64, 63, 63, 63, 63, 195}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pe(c.value), c.bytes) << c.value;
}

TEST(PenWidthText, MillimetresRoundedToTwoDecimals) {
  // 5000 px makes the doubled product 2,540,000,000, beyond a signed 32-bit integer.
  struct Case {
    int32_t pixels, dpi;
    const char* text;
  } cases[] = {
      {0, 400, "0.00"},  {1, 400, "0.06"},  {16, 400, "1.02"}, {2, 400, "0.13"},  // 0.127 rounds up
      {1, 200, "0.13"},  {1, 600, "0.04"},  {100, 300, "8.47"},
      {5000, 400, "317.50"},  // wide geometric pens stay exact
  };
  for (const auto& c : cases) {
    char text[24];
    int n = FormatPenWidth(c.pixels, c.dpi, text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), c.text) << c.pixels << " px at " << c.dpi;
  }
}

}  // namespace
}  // namespace orv::plotkm
