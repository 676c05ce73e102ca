/*
 * Feeds hand-written printer replies to ParseReplies and checks which tokens come out, in order.
 * Parse turns the token list into Seen values, so a test can state its expected result as a
 * literal; IsText tells it whether a token's value is a number or an offset into the input. The
 * tests go from well-formed replies, through faults that stop parsing and odd forms that must not
 * stop it, to the token limit and a directory of malformed files. Many inputs end with a further
 * reply whose token shows whether parsing went on.
 */
#include "pjlmon/reply_parser.h"
#include "testing/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orv::pjlmon {
namespace {

// The span borrows the string's memory, so the string must outlive every use of the span.
std::span<const BYTE> Bytes(const std::string& s) {
  return {reinterpret_cast<const BYTE*>(s.data()), s.size()};
}

// A token in a readable form: the identifier and the number, or for text
// tokens the rest of the line the offset points at.
struct Seen {
  DWORD id;
  // 0 for text tokens, so a test need not work out offsets.
  DWORD number;
  // Empty for number tokens.
  std::string text;
  // EXPECT_EQ on vectors of Seen needs this; all three fields count.
  bool operator==(const Seen&) const = default;
};

// Lists the ids whose value is an offset into the input. An id missing here would have its offset
// compared as if it were a number read from the reply.
bool IsText(DWORD id) {
  return id == kTokenFirmware || id == kTokenScanner || id == kTokenModem ||
         id == kTokenFinisherType || id == kTokenAccountingMode || id == kTokenFontTable ||
         id == kTokenStampTable || id == kTokenFinisherModel || id == kTokenFinisherVersion ||
         id == kTokenProgramTable;
}

// Runs the parser over all the replies as one input and resolves each text token against that same
// input, since the token holds just an offset.
std::vector<Seen> Parse(const std::string& replies) {
  std::vector<Seen> seen;
  const TokenList tokens = ParseReplies(Bytes(replies));
  for (const PJLTOKEN& t : tokens.View()) {
    if (IsText(t.id)) {
      // An offset equal to the size is allowed and gives an empty text. This check does not end
      // the function, so the next line clamps the offset: substr throws when its start lies past
      // the end.
      EXPECT_LE(t.value, replies.size());
      std::string rest = replies.substr(std::min<size_t>(t.value, replies.size()));
      // With no line end or form feed left, find_first_of gives npos and the whole rest is kept.
      seen.push_back({t.id, 0, rest.substr(0, rest.find_first_of("\r\n\f"))});
    } else {
      seen.push_back({t.id, t.value, ""});
    }
  }
  return seen;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// The switch back to std::dec matters because std::hex stays set on the stream.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{0x" << std::hex << s.id << std::dec << ", " << s.number << ", \"" << s.text << "\"}";
}

TEST(ReplyParser, ReadsConfigRowsAndSkipsUnknownLinesWithTheirTabRows) {
  const std::string reply =
      "@PJL INFO CONFIG\r\n"
      "MEMORY=8388608\r\n"
      "IN TRAYS [1 ENUMERATED]\r\n"
      "\tESS SW REV=not a value: a continuation row of the line above\r\n"
      "ESS SW REV=7.5.2 build 4\r\n"
      "SCANNER TYPE=NONE\r\n"
      "FINISHER TYPE=GFI\r\n"
      "\f";
  // The tab row repeats the name ESS SW REV, so reading it as a row of its own would show up here
  // as a second firmware token.
  EXPECT_EQ(Parse(reply), (std::vector<Seen>{{kConfigBase + 0, 8388608, ""},
                                             {kTokenFirmware, 0, "7.5.2 build 4"},
                                             {kTokenScanner, 0, "NONE"},
                                             {kTokenFinisherType, 0, "GFI"}}));
}

TEST(ReplyParser, ReadsVariablesChoicesAndSkipsTheInfoIdReply) {
  // ROLL_A0 and ROLL_A0+ are both prefixes of ROLL_A0++, so a match that stopped at the shorter
  // name would give the wrong size. The tab rows listing the choices make no tokens, nor does the
  // empty media name of roll 2.
  const std::string replies =
      "@PJL INFO ID\r\n\"T50\"\r\n\f"
      "@PJL INFO VARIABLES\r\n"
      "INROLL1SIZE = ROLL_A0++ [3 ENUMERATED]\r\n\tROLL_A0\r\n\tROLL_A0+\r\n\tROLL_A0++\r\n"
      "INROLL1TYPE =  \"DISPLAY_PAPER_360\"\r\n"
      "INROLL2TYPE =  \"\"\r\n"
      "INROLL2STAT = EMPTY\r\n"
      "MANUALSIZE = LETTER\r\n"
      "PRTACCTMODE = ENABLED [3 ENUMERATED]\r\n"
      "\f";
  // Ids for the rolls are consecutive: roll 2 has the id of roll 1 plus 1. The accounting mode is
  // a text token and so keeps the bracketed part up to the line end.
  EXPECT_EQ(Parse(replies), (std::vector<Seen>{{kTokenRoll1Size, 10, ""},  // Roll 880mm
                                               {kTokenRoll1Type, 3, ""},   // DISPLAY_PAPER_720
                                               {kTokenRoll1Stat + 1, 3, ""},
                                               {kTokenManualSize, 0, ""},  // the paper Letter
                                               {kTokenAccountingMode, 0, "ENABLED [3 ENUMERATED]"}}));
  // The size and media numbers are indexes into these tables, so reordering a table changes what a
  // token means.
  EXPECT_EQ(std::u16string_view(kRollSizeNames[10]), u"Roll 880mm");
  EXPECT_EQ(std::u16string_view(kMediaNames[3]), u"DISPLAY_PAPER_720");
}

TEST(ReplyParser, ReadsTheValuesItDoesNotUse) {
  // One input holds eight replies, each closed by a form feed. The INQUIRE and USTATUS replies and
  // the DISPLAY row make no token, which is why 10001 is expected just once.
  const std::string replies =
      "@PJL ECHO ORVSYNC 7\r\n\f"
      "@PJL INFO MEMORY\r\nTOTAL=100\r\nLARGEST=50\r\n\f"
      "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"
      "@PJL INFO ORV_SYS_STAT\r\nUSERJOBID=42\r\n\f"
      "@PJL INQUIRE INROLL1SIZE\r\nISO_A0\r\n\f"
      "@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f"
      "@PJL INFO VARIABLES\r\nINTRAY1SIZE = A4\r\n\f"
      "@PJL INFO CONFIG\r\nMODEM TYPE=MODEM\r\n\f";
  EXPECT_EQ(Parse(replies), (std::vector<Seen>{{kTokenEchoOrvSync, 7, ""},
                                               {kTokenMemoryTotal, 100, ""},
                                               {kTokenMemoryLargest, 50, ""},
                                               {kTokenStatusCode, 10001, ""},
                                               {kTokenStatusOnline, 1, ""},
                                               {kTokenUserJobId, 42, ""},
                                               {kTokenTray1Size, 2, ""},
                                               {kTokenModem, 0, "MODEM"}}));
}

// A reply that leaves the grammar ends all parsing; what came before stays.
struct StopCase {
  // Becomes part of the generated test's name, so it must be unique and hold no spaces or
  // punctuation.
  const char* name;
  std::string replies;
  // Counts the tokens from before the fault; a larger result means that parsing went on.
  size_t tokensKept;
};

class ReplyParserStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ReplyParserStops, KeepsTheTokensMadeBeforeTheFault) {
  const StopCase& c = GetParam();
  // Just the number of tokens is compared, though Parse also checks the offset of each text token.
  std::vector<Seen> seen = Parse(c.replies);
  EXPECT_EQ(seen.size(), c.tokensKept);
}

// Its MODEM row would add one token, so a parser that resumed at the next reply would exceed
// tokensKept.
const std::string kTail = "@PJL INFO CONFIG\r\nMODEM TYPE=MODEM\r\n\f";  // never reached

// In UnknownRollSize, ISO_A0 makes one token and ROLL_99 stops the parser, so neither the valid
// INROLL3SIZE row nor the tail counts. A token is made as soon as its value is read: "DISPLAY
// LINES=2 " keeps its number although the space after it is the fault.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyParserStops,
    ::testing::Values(
        StopCase{"UnknownRollSize",
                 "@PJL INFO VARIABLES\r\nINROLL1SIZE = ISO_A0\r\nINROLL2SIZE = ROLL_99\r\n"
                 "INROLL3SIZE = ISO_A1\r\n\f" + kTail,
                 1},
        StopCase{"MissingDigit", "@PJL INFO CONFIG\r\nESS SW REV=1\r\nMEMORY=lots\r\n\f" + kTail, 1},
        StopCase{"TextThatDoesNotFollow", "@PJL INFO CONFIG\r\nDISPLAY LINES=2 \r\n\f" + kTail, 1},
        StopCase{"FormFeedInTheInfoTable", "@PJL INFO\f" + kTail, 0},
        StopCase{"FormFeedWhereALineEndWasDue", "@PJL ECHO MSSYNC 5\f" + kTail, 1},
        StopCase{"LineNotFollowedByTheFormFeed", "@PJL ECHO MSSYNC 5\r\nmore\r\n\f" + kTail, 1},
        StopCase{"UnknownState",
                 "@PJL INFO VARIABLES\r\nINROLL1STAT = FULL\r\nINROLL2STAT = HALF\r\n\f" + kTail, 1},
        StopCase{"BadFlag", "@PJL INFO STATUS\r\nCODE=1\r\nDISPLAY=x\r\nONLINE=MAYBE\r\n\f" + kTail, 1},
        StopCase{"ReplyWithoutPjl",
                 "@PJL INFO CONFIG\r\nMODEM TYPE=X\r\n\fno reply here\f" + kTail, 1},
        StopCase{"CutMidLine", "@PJL INFO VARIABLES\r\nINROLL1STAT = FULL\r\nINROLL2ST", 1},
        StopCase{"CutAfterAText", "@PJL INFO CONFIG\r\nESS SW REV=", 1},
        StopCase{"Empty", "", 0},
        StopCase{"OnlyAFormFeed", "\f" + kTail, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Forms printers write that differ from the usual reply: each is read as
// meant, and the replies after it (the fonts here) are still parsed.
TEST(ReplyParser, AcceptsTheFormsPrintersWriteAndReadsOnPastThem) {
  // Appended to the first three cases as proof that parsing got past them. The token points at the
  // first row after the column headings.
  const std::string fonts =
      "@PJL INFO ORVFONTS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\nR\tN\t1024\t\"Stick\"\tStick\r\n\f";
  const Seen fontTable{kTokenFontTable, 0, "R\tN\t1024\t\"Stick\"\tStick"};
  const struct {
    const char* name;
    std::string replies;
    // Roll ids can skip: an empty type for roll 2 makes no token, so roll 1 is followed by roll 3,
    // the base id plus 2.
    std::vector<Seen> tokens;
  } cases[] = {
      {"a tray line before the roll lines",
       "@PJL INFO VARIABLES\r\nINTRAY1SIZE = LETTER\r\nINROLL1STAT = FULL\r\n\f" + fonts,
       {{kTokenTray1Size, 0, ""}, {kTokenRoll1Stat, 1, ""}, fontTable}},
      {"one space before a quoted media name",
       "@PJL INFO VARIABLES\r\nINROLL1TYPE = \"PRESENTATION_360\"\r\nINROLL2TYPE = \"\"\r\n"
       "INROLL3TYPE =  \"FILM\"\r\n\f" + fonts,
       {{kTokenRoll1Type, 4, ""}, {kTokenRoll1Type + 2, 1, ""}, fontTable}},  // PRESENTATION_360, Film
      {"lower-case values",
       "@PJL INFO VARIABLES\r\nINROLL1STAT = full\r\nINROLL2STAT = Low\r\nINROLL1SIZE = iso_a0\r\n\f" + fonts,
       {{kTokenRoll1Stat, 1, ""}, {kTokenRoll1Stat + 1, 2, ""}, {kTokenRoll1Size, 1, ""}, fontTable}},
      {"LF line ends",
       "@PJL INFO CONFIG\nMEMORY=64\nESS SW REV=7.5\n\f@PJL INFO VARIABLES\nINROLL1STAT = EMPTY\n\f"
       "@PJL ECHO ORVSYNC 3\n\f@PJL INFO ORVFONTS\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\n"
       "R\tN\t1024\t\"Stick\"\tStick\n\f",
       {{kConfigBase + 0, 64, ""}, {kTokenFirmware, 0, "7.5"}, {kTokenRoll1Stat, 3, ""},
        {kTokenEchoOrvSync, 3, ""}, fontTable}},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT_EQ, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.replies), c.tokens);
  }
  EXPECT_EQ(std::u16string_view(kMediaNames[4]), u"PRESENTATION_360");
}

TEST(ReplyParser, MakesAtMost40TokensAndStopsThere) {
  std::string replies = "@PJL INFO VARIABLES\r\n";
  // 50 rows exceed the limit of 40, so the parser must stop in the middle of a valid reply.
  for (int i = 0; i < 50; ++i) replies += "INROLL1STAT = FULL\r\n";
  replies += "\f" + kTail;
  TokenList tokens = ParseReplies(Bytes(replies));
  ASSERT_EQ(tokens.count, kMaxTokens);
  // The modem token of the tail has another id and would fail here if it had replaced an earlier
  // token.
  for (const PJLTOKEN& t : tokens.View()) EXPECT_EQ(t.id, kTokenRoll1Stat);
}

// Unlike the faults above, a form feed that cuts a text row ends just that reply.
TEST(ReplyParser, AFormFeedInsideALineEndsTheReplyWithoutBeingSkipped) {
  // The text row's line has no line end before the form feed; the next
  // reply must still be found.
  EXPECT_EQ(Parse("@PJL INFO CONFIG\r\nESS SW REV=7.0\f" + kTail),
            (std::vector<Seen>{{kTokenFirmware, 0, "7.0"}, {kTokenModem, 0, "MODEM"}}));
}

// Replies kept as files: cut, garbled and oversized forms seen from faulty
// peers. None may make the parser read past its input or crash.
TEST(ReplyParser, SurvivesTheMalformedReplies) {
  std::filesystem::path dir = orv::testing::SourceFile("pjlmon/testdata/malformed");
  // Counted so that an empty directory fails the test instead of passing with nothing checked.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly sized, so AddressSanitizer sees any read past the end.
    auto copy = std::make_unique<BYTE[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    TokenList tokens = ParseReplies({copy.get(), bytes.size()});
    EXPECT_LE(tokens.count, kMaxTokens) << entry.path();
    for (const PJLTOKEN& t : tokens.View()) {
      if (IsText(t.id)) {
        // The files have no expected tokens; the checks are the limit on the count and that text
        // offsets stay within the input.
        EXPECT_LE(t.value, bytes.size()) << entry.path();
      }
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace orv::pjlmon
