// The window system's symbol face: found by name, and each arrow drawn as
// the triangle it names, pointing the way it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/wingdi.h"

namespace {

// The inked pixels of one character drawn black on white in a 40 × 40 DIB.
struct Ink {
  std::vector<bool> on;
  int count = 0;
  bool At(int x, int y) const { return on[static_cast<size_t>(y * 40 + x)]; }
  // Inked pixels in a column or a row.
  int Column(int x) const {
    int n = 0;
    for (int y = 0; y < 40; ++y) n += At(x, y);
    return n;
  }
  int Row(int y) const {
    int n = 0;
    for (int x = 0; x < 40; ++x) n += At(x, y);
    return n;
  }
};

Ink Draw(const char16_t* face, char16_t character) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 40;
  bmi.bmiHeader.biHeight = -40;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  platform::engine::UniqueDc dc(CreateCompatibleDC(nullptr));
  void* bits = nullptr;
  platform::engine::UniqueGdiObject<HBITMAP> bitmap(CreateDIBSection(dc.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  EXPECT_TRUE(bitmap && bits);
  Ink ink;
  if (!bitmap || !bits) return ink;
  HGDIOBJ previousBitmap = SelectObject(dc.get(), bitmap.get());
  RECT all{0, 0, 40, 40};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc.get(), &all, white);
  DeleteObject(white);
  platform::engine::UniqueGdiObject<HFONT> font(
      CreateFontW(36, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face));
  HGDIOBJ previousFont = SelectObject(dc.get(), font.get());
  SetBkMode(dc.get(), TRANSPARENT);
  SetTextColor(dc.get(), RGB(0, 0, 0));
  const WCHAR text[1] = {character};
  EXPECT_TRUE(TextOutW(dc.get(), 2, 2, text, 1));
  const BYTE* p = static_cast<const BYTE*>(bits);
  for (int i = 0; i < 40 * 40; ++i, p += 4) {
    bool inked = p[0] < 128 && p[1] < 128 && p[2] < 128;
    ink.on.push_back(inked);
    ink.count += inked;
  }
  SelectObject(dc.get(), previousFont);
  SelectObject(dc.get(), previousBitmap);
  return ink;
}

// The first and last columns (or rows) with ink.
std::pair<int, int> Span(const Ink& ink, bool columns) {
  int first = -1, last = -1;
  for (int i = 0; i < 40; ++i)
    if ((columns ? ink.Column(i) : ink.Row(i)) > 0) {
      if (first < 0) first = i;
      last = i;
    }
  return {first, last};
}

TEST(SymbolFace, EachArrowIsATrianglePointingItsWay) {
  // Which way the triangle's point lies: its widest side is at the other end.
  const struct {
    char16_t character;
    bool horizontal;  // points left or right: columns shrink towards the point
    bool towardsEnd;  // right or down
  } cases[] = {{u'3', true, false}, {u'4', true, true}, {u'5', false, false}, {u'6', false, true}, {u'8', true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.character)));
    Ink ink = Draw(u"Marlett", c.character);
    ASSERT_GT(ink.count, 20);
    auto [first, last] = Span(ink, c.horizontal);
    ASSERT_LT(first + 3, last);
    auto across = [&](int i) { return c.horizontal ? ink.Column(i) : ink.Row(i); };
    const int base = c.towardsEnd ? first : last, point = c.towardsEnd ? last : first;
    EXPECT_GT(across(base), 3 * across(point)) << "base " << across(base) << ", point " << across(point);
    // Filled: no gaps between the base and the point.
    for (int i = first; i <= last; ++i) EXPECT_GT(across(i), 0) << i;
  }
  // The menu arrow is the smaller right arrow; characters the face lacks draw nothing.
  EXPECT_LT(Draw(u"marlett", u'8').count, Draw(u"Marlett", u'4').count);
  EXPECT_EQ(Draw(u"Marlett", u'A').count, 0);
}

}  // namespace
