// Page selections and paper choices of orv print.
#include "tools/orv/print_layout.h"

#include <gtest/gtest.h>

#include "tools/orv/commands.h"

namespace orv::tool {
namespace {

TEST(PageRanges, ListsAndRangesInTheirOrder) {
  EXPECT_EQ(ParsePageRanges("", 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ParsePageRanges("1-3,7", 9), (std::vector<int>{0, 1, 2, 6}));
  EXPECT_EQ(ParsePageRanges("4,2-2", 4), (std::vector<int>{3, 1}));
  for (const char* bad : {"0", "3-1", "1,", ",1", "1--2", "a", "1-3;7", "1234567890"})
    EXPECT_THROW(ParsePageRanges(bad, 9), UsageError) << bad;
  EXPECT_THROW(ParsePageRanges("2-4", 3), CommandError);
}

TEST(Paper, NamesAndCodes) {
  const struct {
    const char* text;
    int code;
  } cases[] = {{"270", 270}, {"ISO_A0", 270}, {"a0", 270}, {"arch-d", 267}, {"Letter", 257}, {"iso a4", 274}};
  for (const auto& c : cases) {
    auto paper = PaperByName(c.text);
    ASSERT_TRUE(paper) << c.text;
    EXPECT_EQ(paper->code, c.code) << c.text;
  }
  for (const char* bad : {"", "256", "12", "A9", "auto"}) EXPECT_FALSE(PaperByName(bad)) << bad;
}

TEST(Paper, AutoTakesTheSmallestThatHoldsThePageElseARoll) {
  // A4 is 595.3 × 841.9 points (210 × 297 mm), often written 595 × 842;
  // 3 mm more does not fit it.
  EXPECT_EQ(PaperForPage(595.28, 841.89).code, 274);
  EXPECT_EQ(PaperForPage(842, 595).code, 274);
  EXPECT_NE(PaperForPage(595, 850.5).code, 274);
  // ARCH D is 24 × 36 inches; a page a point wider than A1 across needs
  // more than A1 (594 mm): ARCH D (609.6 mm) is the next smallest.
  EXPECT_EQ(PaperForPage(24 * 72, 36 * 72).code, 267);
  // 3 m long: no sheet holds it; a roll paper of the page's size (tenths of a mm).
  const Paper roll = PaperForPage(36 * 72, 3000 / 25.4 * 72);
  EXPECT_EQ(roll.code, 256);
  EXPECT_EQ(roll.width, 9144);
  EXPECT_EQ(roll.length, 30000);
}

}  // namespace
}  // namespace orv::tool
