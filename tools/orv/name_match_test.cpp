/*
 * Checks the name matching through its public functions: the distance in both directions, then the
 * ranked suggestions and the hint text.
 */
#include "tools/orv/name_match.h"

#include <gtest/gtest.h>

namespace orv::tool {
namespace {

TEST(NameMatch, DistanceIgnoresCaseAndSeparators) {
  struct Case {
    const char *a, *b;
    size_t distance;
  } cases[] = {
      {"ISO_A0", "iso-a0", 0}, {"Roll 36in", "ROLL36IN", 0}, {"printer", "prnter", 1},
      {"printer", "pirnter", 1},  // two neighbours swapped
      {"BOND", "BAND", 1},     {"", "abc", 3},           {"status", "", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(NameDistance(c.a, c.b), c.distance);
    EXPECT_EQ(NameDistance(c.b, c.a), c.distance);
  }
}

TEST(NameMatch, NearNamesAreTheCloseOnesNearestFirst) {
  const std::vector<std::string> commands = {"install", "port", "printer", "print", "paper", "job", "reg"};
  EXPECT_EQ(NearNames("prnter", commands), (std::vector<std::string>{"printer"}));
  // One swap turns JBO into JOB: distance 1, just the limit for three letters. Counted as two
  // substitutions it would be too far.
  EXPECT_EQ(NearNames("jbo", commands), (std::vector<std::string>{"job"}));
  EXPECT_TRUE(NearNames("xyzzy", commands).empty());
  // Part of a longer name counts: "A0" for the ISO name, "Roll 36" for the roll.
  const std::vector<std::string> papers = {"ISO_A0", "ISO_A1", "Roll 36in", "Roll A0"};
  // Only the front is checked because "Roll A0" is within reach too: ROLL36 and ROLLA0 differ by
  // two substitutions, the limit for six characters.
  EXPECT_EQ(NearNames("Roll 36", papers).front(), "Roll 36in");
  EXPECT_EQ(DidYouMean("xyzzy", commands), "");
  EXPECT_EQ(DidYouMean("BAND", {"Bond", "Vellum", "Film"}), "; did you mean \"Bond\"?");
}

}  // namespace
}  // namespace orv::tool
