// The test page laid out and drawn on pages of the papers it is printed on,
// portrait and landscape: each box's drawing, rendered by the engine into a
// bitmap of the page, inks only inside that box.
#include "tools/orv/test_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/include/host/test_root.h"
#include "platform/include/wingdi.h"

namespace orv::tool {
namespace {

struct Paper {
  const char* name;
  double widthMm, heightMm;
  int dpi;  // low enough for a whole page in memory; the layout is in fractions of the page
};

// The ink of a 24-bit top-down page: the smallest rectangle around every
// pixel that is not white, right and bottom exclusive; empty when none.
RECT InkBounds(const BYTE* bits, int width, int height, int stride) {
  RECT ink{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    const BYTE* row = bits + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (row[3 * x] == 255 && row[3 * x + 1] == 255 && row[3 * x + 2] == 255) continue;
      ink.left = std::min<LONG>(ink.left, x);
      ink.top = std::min<LONG>(ink.top, y);
      ink.right = std::max<LONG>(ink.right, x + 1);
      ink.bottom = std::max<LONG>(ink.bottom, y + 1);
    }
  }
  return ink;
}

TEST(TestPage, EveryDrawingStaysInsideItsBoxOnEveryPaperAndOrientation) {
  platform::files::ScopedTestRoot root;
  const Paper papers[] = {{"A4", 210, 297, 150}, {"A3", 297, 420, 100}, {"Letter", 215.9, 279.4, 150},
                          {"A0", 841, 1189, 40}};
  for (const Paper& paper : papers) {
    for (bool landscape : {false, true}) {
      int width = static_cast<int>(paper.widthMm / 25.4 * paper.dpi);
      int height = static_cast<int>(paper.heightMm / 25.4 * paper.dpi);
      if (landscape) std::swap(width, height);
      SCOPED_TRACE(std::string(paper.name) + (landscape ? " landscape" : " portrait"));
      HDC dc = CreateCompatibleDC(nullptr);
      ASSERT_NE(dc, nullptr);
      BITMAPINFO info{};
      info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      HBITMAP page = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(page, nullptr);
      HGDIOBJ old = SelectObject(dc, page);
      ASSERT_EQ(GetDeviceCaps(dc, HORZRES), width);
      const int stride = (width * 3 + 3) & ~3;
      const std::vector<RECT> boxes = TestPageBoxes(width, height);
      ASSERT_EQ(boxes.size(), 9u);
      for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i));
        PatBlt(dc, 0, 0, width, height, WHITENESS);
        DrawTestPageBox(dc, i, u"A printer with a rather long name", u"Lumeno Print System V9 Pro", u"2024-05-17");
        const RECT ink = InkBounds(static_cast<const BYTE*>(bits), width, height, stride);
        const RECT& box = boxes[i];
        ASSERT_LT(ink.left, ink.right);  // something was drawn
        EXPECT_GE(ink.left, box.left);
        EXPECT_GE(ink.top, box.top);
        EXPECT_LE(ink.right, box.right);
        EXPECT_LE(ink.bottom, box.bottom);
        // Boxes do not overlap: the cells follow the title, side by side.
        for (size_t k = 0; k < i; ++k) {
          const RECT& other = boxes[k];
          const bool apart = box.left >= other.right || other.left >= box.right || box.top >= other.bottom ||
                             other.top >= box.bottom;
          EXPECT_TRUE(apart) << "boxes " << k << " and " << i;
        }
      }
      SelectObject(dc, old);
      DeleteObject(page);
      DeleteDC(dc);
    }
  }
}

}  // namespace
}  // namespace orv::tool
