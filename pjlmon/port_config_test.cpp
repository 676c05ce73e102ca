/*
 * Feeds printer replies, written out as literal text, through ParseReplies and ApplyTokens into a
 * PORTCONFIG and checks what it learnt. The first tests read the fields directly; those on the
 * Answers fixture ask AnswerValue by name and check the bytes, size and error that come back.
 * Tests share no state: each builds its own config, and the table-driven ones over replies build
 * one for every row. Where a reply must leave a value alone, or must visibly replace it, the field
 * is first given a value the constructor would not have set.
 */
#include "pjlmon/port_config.h"
#include "platform/include/host/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orv::pjlmon {
namespace {

// Tokens for texts and tables carry offsets into the reply, so ApplyTokens must get the very bytes
// that ParseReplies read. Nothing is reset first: a second call on the same config lays its values
// over the earlier ones, which several tests rely on.
void Apply(PORTCONFIG& config, const std::string& replies) {
  std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(replies.data()), replies.size());
  TokenList tokens = ParseReplies(bytes);
  ApplyTokens(config, tokens.View(), bytes);
}

// A null name becomes a printable marker, because building a string from a null pointer is
// undefined; it also lets one table column expect both names and unset values.
std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : u"<unset>"; }

// The form feed closes the reply. Lines bring their own CR LF, and a last line without one ends at
// the form feed instead, as the long firmware case needs.
std::string Variables(const std::string& lines) { return "@PJL INFO VARIABLES\r\n" + lines + "\f"; }
std::string Config(const std::string& lines) { return "@PJL INFO CONFIG\r\n" + lines + "\f"; }

TEST(PortConfig, StartsWithTheDefaultsAndThePortKind) {
  PORTCONFIG lpt(u"LPT1:");
  EXPECT_EQ(lpt.isLpt, 1u);
  EXPECT_EQ(lpt.isNetwork, 0u);
  EXPECT_EQ(lpt.valid, 0u);
  // The last index shows that the constructor's loop fills all six rolls; an entry it skipped
  // would be an uninitialised pointer.
  EXPECT_EQ(Text(lpt.rollSize[5]), u"Roll 36in");
  EXPECT_EQ(Text(lpt.rollType[0]), u"Paper");
  EXPECT_EQ(Text(lpt.manualStat), u"None");
  // Whether a port is a network port its monitor tells, not its name.
  PORTCONFIG ne(u"NE01:");
  EXPECT_EQ(ne.isNetwork, 0u);
  EXPECT_EQ(ne.notNetwork, 1u);
  // Compared case-sensitively.
  PORTCONFIG lower(u"lpt1:");
  EXPECT_EQ(lower.isLpt, 0u);
}

// The last rows expect Roll 36in, which is also the constructor's default, so an ignored keyword
// would look like a mapped one on a fresh config.
TEST(PortConfig, MapsEveryKindOfRollSizeKeyword) {
  const std::pair<const char*, std::u16string_view> cases[] = {
      {"ISO_A0", u"Roll A0"},        {"ROLL_A0", u"Roll A0"},     {"ROLL_A0+", u"Roll 860mm"},
      {"ROLL_A0++", u"Roll 880mm"},  {"ROLL_A1+", u"Roll 620mm"}, {"ROLL_A1", u"Roll A1"},
      {"ISO_B3", u"Roll B3"},        {"ROLL_750", u"Roll 750mm"}, {"ROLL_900", u"Roll 900mm"},
      {"LETTER", u"Roll 11in"},      {"LEGAL", u"Roll 11in"},     {"ROLL_11", u"Roll 11in"},
      {"ROLL_12", u"Roll 12in"},     {"ROLL_34", u"Roll 34in"},   {"ROLL_54", u"Roll 54in"},
      {"ROLL_21", u"Roll 36in"},     {"ANY_ISO", u"Roll 36in"},   {"ROLL_JIS_B2", u"Roll 36in"},
      {"ISO_A4", u"Roll 36in"},      {"LEDGER", u"Roll 36in"},    {"ARCH_30", u"Roll 36in"},
  };
  for (const auto& [keyword, name] : cases) {
    PORTCONFIG config(u"TCP_1");
    // Roll 24in is the expected name of no row, so a row passes only when the reply has replaced
    // it.
    config.rollSize[2] = u"Roll 24in";
    // The bracketed note after the keyword and the indented choice on the next line must not
    // affect the result, even though that choice is itself a known keyword, ISO_A0.
    Apply(config, Variables(std::string("INROLL3SIZE = ") + keyword + " [4 ENUMERATED]\r\n\tISO_A0\r\n"));
    EXPECT_EQ(Text(config.rollSize[2]), name) << keyword;
  }
}

TEST(PortConfig, MapsMediaAndLeavesTheTypeForTheEmptyForm) {
  const std::pair<const char*, std::u16string_view> cases[] = {
      {"PAPER", u"Paper"},
      {"BOND", u"Paper"},
      {" \"BOND\"", u"Paper"},
      {"FILM", u"Film"},
      {" \"VELLUM\"", u"Vellum"},
      {" \"DISPLAY_PAPER_360\"", u"DISPLAY_PAPER_720"},
      {" \"BACKLIT_FILM_360/720\"", u"BACKLIT_FILM_360/720"},
      {" \"BACKLIT_FILM_360\"", u"BACKLIT_FILM_360"},
      {" \"90_GM_GA_PAPER_360\"", u"90_GM_GA_PAPER_360"},
      {" \"LINE_ART_360\"", u"LINE_ART_360"},
      {" \"\"", u"Vellum"},  // the empty form: as it was
  };
  for (const auto& [value, name] : cases) {
    PORTCONFIG config(u"TCP_1");
    // The constructor sets Paper, so starting from Vellum makes the Paper rows prove a write and
    // the empty form prove that none took place.
    config.manualType = u"Vellum";
    Apply(config, Variables(std::string("MANUALTYPE = ") + value + "\r\n"));
    EXPECT_EQ(Text(config.manualType), name) << value;
  }
}

// ApplyTokens handles each token by itself, so the effect on later rolls comes from the parser,
// which yields no usable size token for roll 3 once ROLL_99 has failed. Roll 1, read ahead of it,
// still changes.
TEST(PortConfig, AnUnknownRollSizeKeepsTheRollsAfterItAsTheyWere) {
  PORTCONFIG config(u"TCP_1");
  // Gives all three rolls A1, a size the second reply does not use, so a kept value can be told
  // from a new one.
  Apply(config, Variables("INROLL1SIZE = ISO_A1\r\nINROLL2SIZE = ISO_A1\r\nINROLL3SIZE = ISO_A1\r\n"));
  Apply(config, Variables("INROLL1SIZE = ISO_A0\r\nINROLL2SIZE = ROLL_99\r\nINROLL3SIZE = ISO_A2\r\n"));
  EXPECT_EQ(Text(config.rollSize[0]), u"Roll A0");
  EXPECT_EQ(Text(config.rollSize[1]), u"Roll A1");
  EXPECT_EQ(Text(config.rollSize[2]), u"Roll A1");
}

// A missing line and an unrecognised value differ: without the line the field stays unset, while
// any other text, even an empty one, reads as Not Installed. Scanner and modem values are compared
// whole and case-sensitively, so S9000 and Modem do not match.
TEST(PortConfig, ReadsTheConfigTexts) {
  struct Case {
    std::string lines;
    std::u16string firmware, scanner, modem, finisher;
  } cases[] = {
      {"ESS SW REV=7.5\r\nSCANNER TYPE=S900\r\nMODEM TYPE=MODEM\r\nFINISHER TYPE=GFI\r\n", u"7.5",
       u"S900", u"Modem", u"GFI Finisher"},
      {"ESS SW REV=8.0\r\nSCANNER TYPE=NONE\r\nMODEM TYPE=NONE\r\nFINISHER TYPE=GERA_ISO\r\n", u"8.0",
       u"Not Installed", u"Not Installed", u"Gera Iso"},
      {"SCANNER TYPE=S9000\r\nMODEM TYPE=Modem\r\nFINISHER TYPE=GERA_ANSI\r\n", u"<unset>",
       u"Not Installed", u"Not Installed", u"Gera Ansi"},
      {"FINISHER TYPE=GERA_ANSI_SPECIAL\r\n", u"<unset>", u"<unset>", u"<unset>", u"Gera Ansi Special"},
      {"FINISHER TYPE=\r\n", u"<unset>", u"<unset>", u"<unset>", u"Not Installed"},
      // Firmware texts are cut at 31 characters; the value ends at the form feed.
      {"ESS SW REV=0123456789012345678901234567890123456789", u"0123456789012345678901234567890",
       u"<unset>", u"<unset>", u"<unset>"},
  };
  for (const Case& c : cases) {
    PORTCONFIG config(u"TCP_1");
    Apply(config, Config(c.lines));
    EXPECT_EQ(config.firmware.value_or(u"<unset>"), c.firmware) << c.lines;
    EXPECT_EQ(Text(config.scanner), c.scanner) << c.lines;
    EXPECT_EQ(Text(config.modem), c.modem) << c.lines;
    EXPECT_EQ(Text(config.finisher), c.finisher) << c.lines;
  }
}

// The word ends at the first space or opening bracket, so DISABLED[x] gives DISABLED. ENABLEDX has
// neither, is compared whole and falls to OPTIONAL, as does an empty value.
TEST(PortConfig, ReadsTheAccountingModeFromItsFirstWord) {
  const std::pair<const char*, std::u16string_view> cases[] = {
      {"ENABLED [3 ENUMERATED]", u"ENABLED"}, {"DISABLED", u"DISABLED"}, {"DISABLED[x]", u"DISABLED"},
      {"OPTIONAL", u"OPTIONAL"},             {"ENABLEDX", u"OPTIONAL"}, {"", u"OPTIONAL"},
  };
  for (const auto& [value, mode] : cases) {
    PORTCONFIG config(u"TCP_1");
    Apply(config, Variables(std::string("PRTACCTMODE = ") + value + "\r\n\tENABLED\r\n"));
    EXPECT_EQ(Text(config.accounting), mode) << value;
  }
}

TEST(PortConfig, ListsTheObjectNamesOfFontsAndStamps) {
  PORTCONFIG config(u"TCP_1");
  // A stale list shows that a new table replaces the names instead of adding to them.
  config.fonts = {u'o', u'l', u'd', 0};
  Apply(config,
        "@PJL INFO ORVFONTS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\n"
        "RW\tYES\t1024\t\"Stick\"\t\"Stick Font\"\r\n"
        "R\tNO\t2048\t\"Roman\xe9\"\t\"Roman\"\r\n"
        "\f"
        "@PJL INFO ORVRASTERSTAMPS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\r\n"
        "RW\tYES\t99\t\"APPROVED\"\r\n"
        "\f");
  // The length is explicit because a literal with embedded NULs would otherwise stop at the first:
  // Stick and its NUL are 6 units, Roman with the accented letter and its NUL are 7.
  const std::u16string fonts(u"Stick\0Roman\u00e9\0", 13);
  EXPECT_EQ(std::u16string(config.fonts.begin(), config.fonts.end()), fonts);
  EXPECT_EQ(std::u16string(config.stamps.begin(), config.stamps.end()), std::u16string(u"APPROVED\0", 9));
}

// Each row is 60 bytes, so the 4096-byte limit would leave 68 whole rows, or 2924 units. The
// 2048-unit limit therefore acts first: 47 names of 43 units make 2021, and a 48th would need
// 2064.
TEST(PortConfig, EndsANameListAtTheFirstNameThatDoesNotFit) {
  // 400 rows of 42-character names: far more than a list holds, and more
  // than the 4096 bytes read after the header.
  std::string rows;
  for (int i = 0; i < 400; ++i) {
    char name[64];
    // Forty zeros and two digits; the modulo keeps every name at 42 characters, on which the check
    // for whole names depends.
    std::snprintf(name, sizeof name, "%040d%02d", 0, i % 100);
    rows += std::string("RW\tYES\t10\t\"") + name + "\"\t\"x\"\r\n";
  }
  PORTCONFIG config(u"TCP_1");
  Apply(config, "@PJL INFO ORVFONTS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\n" + rows + "\f");
  ASSERT_FALSE(config.fonts.empty());
  EXPECT_LE(config.fonts.size(), kNameListUnits);
  EXPECT_EQ(config.fonts.size() % 43, 0u) << "only whole names";
  EXPECT_EQ(config.fonts.back(), u'\0');
}

// The columns are read by position, so this order must match the Column enum in port_config.cpp.
const std::string kProgramHeader =
    "NAME\tFANFOLD\tCROSSFOLD\tWIDTH\tLENGTH\tMARGIN\tPUNCH\tTAB\tBINS\tMAXLENGTH\tSHEETDELIVERY\tTITLE\tEDGE\r\n";

// The header argument must end in CR LF when it is not empty, since the FANFOLDS line is joined
// straight onto it.
std::string FinisherReply(const std::string& header, const std::string& rows) {
  return "@PJL INFO ORVFINISHER\r\n" + header + "FANFOLDS = NONE,MIN_COMP_INTERNAL\r\nFINISHERPROGRAMS\r\n" +
         kProgramHeader + rows + "\f";
}

TEST(PortConfig, FillsTheFinisherRecordFromTheProgramTable) {
  PORTCONFIG config(u"TCP_1");
  // ApplyPrograms writes the delivery only for FACEUP or FACEDOWN, so this 7 must survive the
  // SIDEWAYS of the second row.
  config.finisherInfo.programs[1].sheetDelivery = 7;
  Apply(config, FinisherReply("MODEL = GFI Folder 4\r\nVERSION = 0.0\r\nNUMPROGRAMS = 2\r\nNUMBINS = 3\r\n"
                              "MINMARGIN = 5\r\nMAXMARGIN = 25\r\n",
                              "FOLD_A4\tMIN_COMP_INTERNAL\tZ_BACK_FROM_BOTTOM\t210\t297\t20\tPUNCH_4\tTAB\t2\t"
                              "70000\tFACEDOWN\t4\tSHORTEDGE\r\n"
                              "BYPASS\tNONE\tWALLET\t0\t0\t0\tNONE\tREINFORCEMENT_STRIP\t1\t-1\tSIDEWAYS\t0\t"
                              "LONGEDGE\r\n"));
  const FinisherRecord& r = config.finisherInfo;
  EXPECT_EQ(std::u16string(r.model), u"GFI Folder 4");
  EXPECT_EQ(std::u16string(r.version), u"0.01");
  EXPECT_EQ(r.programCount, 2);
  EXPECT_EQ(r.sortBins, 3);
  EXPECT_EQ(r.minMargin, 5);
  EXPECT_EQ(r.margin, 25);
  // Checked in the stored bytes, at the record's documented offsets.
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&r);
  // Values are put together from single bytes, low byte first, because some lie at offsets
  // unsuited to a direct read: the second program's maximum length is at 798, not a multiple of 4.
  // In the 32-bit reader the top byte is made unsigned before the shift, so that 0xFF, as in -1,
  // does not overflow a signed int.
  auto i16 = [&](size_t offset) { return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8); };
  auto i32 = [&](size_t offset) {
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
  };
  // The programs start after a 498-byte header and take 154 bytes each; 498 + 32 * 154 gives the
  // record's 5426 bytes.
  const size_t p0 = 498;
  EXPECT_EQ(bytes[p0], 'F');
  EXPECT_EQ(i16(p0 + 128), 7);      // MIN_COMP_INTERNAL
  EXPECT_EQ(i16(p0 + 130), 4);      // Z_BACK_FROM_BOTTOM
  EXPECT_EQ(i16(p0 + 132), 297);    // length
  // The record stores length ahead of width, while the table's columns come the other way round.
  EXPECT_EQ(i16(p0 + 134), 210);    // width
  EXPECT_EQ(i16(p0 + 136), 20);     // margin
  EXPECT_EQ(i16(p0 + 138), 4);      // PUNCH_4
  EXPECT_EQ(i16(p0 + 140), 2);      // TAB
  EXPECT_EQ(i16(p0 + 142), 2);      // bins
  EXPECT_EQ(i16(p0 + 144), 4);      // title
  // 70000 does not fit 16 bits, so this shows that the maximum length is neither read nor stored
  // as a SHORT.
  EXPECT_EQ(i32(p0 + 146), 70000);  // max length
  // SHORTEDGE at the end of a CR LF row is SHORTEDGE, not an unknown code.
  EXPECT_EQ(i16(p0 + 150), 0);
  EXPECT_EQ(i16(p0 + 152), 1);  // FACEDOWN
  const size_t p1 = p0 + 154;
  EXPECT_EQ(i16(p1 + 128), 0);   // NONE
  EXPECT_EQ(i16(p1 + 130), 10);  // WALLET
  EXPECT_EQ(i16(p1 + 140), 3);   // REINFORCEMENT_STRIP
  EXPECT_EQ(i32(p1 + 146), -1);
  EXPECT_EQ(i16(p1 + 150), 1);  // LONGEDGE
  EXPECT_EQ(i16(p1 + 152), 7);  // an unknown delivery leaves the field
}

// Two separate limits are at work: ApplyPrograms stops reading rows once slot 31 is filled, and
// the announced count of 40 is clamped to 32 on its own.
TEST(PortConfig, KeepsAtMost32ProgramsAndCodesUnknownNamesAsOne) {
  std::string rows;
  for (int i = 0; i < 40; ++i) {
    rows.append("P").append(std::to_string(i)).append("\tfull_front_end_left\tODD\t1\t2\t3\tPUNCH_9\tTABS\t1\t1\tFACEUP\t1\tFLAT\r\n");
  }
  PORTCONFIG config(u"TCP_1");
  Apply(config, FinisherReply("MODEL = Big\r\nNUMPROGRAMS = 40\r\n", rows));
  const FinisherRecord& r = config.finisherInfo;
  // The record has room for 32: a larger count would send its readers past it.
  EXPECT_EQ(r.programCount, 32);
  EXPECT_EQ(std::u16string(r.programs[31].name), u"P31");
  const FinisherProgram& p = r.programs[0];
  EXPECT_EQ(p.fanFold, 1);  // names are compared case-sensitively
  EXPECT_EQ(p.crossFold, 1);
  EXPECT_EQ(p.punch, 1);
  EXPECT_EQ(p.tab, 1);  // the reply's column says "TAB"
  // The edge codes already use 0 and 1 for real names, so an unknown edge gets 2 instead of the 1
  // used by the other columns.
  EXPECT_EQ(p.edge, 2);
}

// Comparing through the field pointer also proves that a NUL follows the cut text. The program
// name is limited to 31 characters by its caller, not by its field, which has 64 units ahead of
// the fan fold at byte 128.
TEST(PortConfig, CutsFinisherTextsToTheirFields) {
  PORTCONFIG config(u"TCP_1");
  Apply(config, FinisherReply("MODEL = " + std::string(100, 'M') + "\r\nVERSION = 1.2.3.4.5.6.7.8.9\r\n",
                              std::string(50, 'N') + "\tNONE\r\n"));
  EXPECT_EQ(std::u16string(config.finisherInfo.model), std::u16string(63, u'M'));
  EXPECT_EQ(std::u16string(config.finisherInfo.version), u"1.2.3.4.5.6.7.8");
  EXPECT_EQ(std::u16string(config.finisherInfo.programs[0].name), std::u16string(31, u'N'));
}

// The manual feed state and the program rows outlive the refresh. The old rows cannot be answered
// meanwhile, as AnswerValue refuses everything while valid is 0 and refuses the record while its
// program count is below 1.
TEST(PortConfig, BeginRefreshClearsStatesAndTheFinisherHeaderOnly) {
  PORTCONFIG config(u"TCP_1");
  Apply(config, Variables("INROLL1SIZE = ISO_A0\r\nINROLL1STAT = FULL\r\nMANUALSTAT = LOW\r\n"));
  Apply(config, FinisherReply("MODEL = F\r\nVERSION = 2\r\nNUMPROGRAMS = 1\r\nNUMBINS = 2\r\n", "P\tNONE\r\n"));
  ASSERT_EQ(config.valid, 1u);
  BeginRefresh(config);
  EXPECT_EQ(config.valid, 0u);
  EXPECT_EQ(Text(config.rollStat[0]), u"None");
  EXPECT_EQ(Text(config.rollSize[0]), u"Roll A0");
  EXPECT_EQ(Text(config.manualStat), u"Low");
  EXPECT_EQ(config.finisherInfo.model[0], u'\0');
  EXPECT_EQ(config.finisherInfo.version[0], u'\0');
  EXPECT_EQ(config.finisherInfo.programCount, 0);
  EXPECT_EQ(config.finisherInfo.sortBins, 0);
  EXPECT_EQ(std::u16string(config.finisherInfo.programs[0].name), u"P");
}

// ---- answers ---------------------------------------------------------------------------------

class Answers : public ::testing::Test {
 protected:
  // Leaves accounting, stamps, the manual feed size and the finisher programs unlearnt, which the
  // test of known names depends on.
  void SetUp() override {
    Apply(config, Config("ESS SW REV=7.5\r\nSCANNER TYPE=S900\r\nMODEM TYPE=MODEM\r\nFINISHER TYPE=GFI\r\n") +
                      "@PJL INFO ORVFONTS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\n"
                      "RW\tYES\t1\t\"AB\"\t\"x\"\r\nRW\tYES\t1\t\"CDE\"\t\"y\"\r\n\f");
  }

  // The buffer has four units more than the size passed on, all filled with a marker, so a write
  // past outSize shows up as a lost marker. The odd starting value of returned keeps a size left
  // by an earlier call from passing as a fresh one.
  Answer Ask(std::u16string name, DWORD outSize) {
    out.assign(outSize / 2 + 4, u'#');
    returned = 0xDEAD;
    return AnswerValue(config, name, out.data(), outSize, &returned);
  }

  PORTCONFIG config{u"TCP_1"};
  std::vector<WCHAR> out;
  DWORD returned = 0;
};

// A cut text still counts as success, so a caller learns of the cut only by comparing the returned
// size with its own buffer.
TEST_F(Answers, TextsCopyWhatFitsAndAlwaysGiveTheFullSize) {
  // "7.5" needs 8 bytes with its NUL.
  struct Case {
    DWORD outSize;
    std::u16string expected;  // the units of the buffer
  } cases[] = {
      {10, std::u16string(u"7.5\0\0", 5)},
      {8, std::u16string(u"7.5\0", 4)},
      {6, std::u16string(u"7.\0", 3)},  // cut, still terminated
      {7, std::u16string(u"7.\0", 3)},  // an odd byte is not used
  };
  for (const Case& c : cases) {
    Answer a = Ask(u"Printer Firmware Version Last Used", c.outSize);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(std::u16string(out.data(), c.expected.size()), c.expected) << c.outSize;
    EXPECT_EQ(out[c.expected.size()], u'#') << "nothing past outSize";
  }
  // With no room for even one unit nothing is written, yet the call succeeds and gives the size
  // needed, unlike a list.
  Answer a = Ask(u"Printer Firmware Version Last Used", 0);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(out[0], u'#');
}

// On success a list reports the bytes copied, not the full size, so a cut list cannot be
// recognised from the result; the full size comes only with the error.
TEST_F(Answers, ListsCopyWhatFitsAndEndWithANul) {
  // "AB\0CDE\0": 7 units.
  Answer a = Ask(u"ORV Fonts", 100);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(returned, 14u);
  EXPECT_EQ(std::u16string(out.data(), 7), std::u16string(u"AB\0CDE\0", 7));
  // Ten bytes hold five units, AB, its NUL, C and D; the last one copied is then overwritten, so D
  // becomes the closing NUL.
  a = Ask(u"ORV Fonts", 10);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(returned, 10u);
  EXPECT_EQ(std::u16string(out.data(), 5), std::u16string(u"AB\0C\0", 5));
  EXPECT_EQ(out[5], u'#');
  a = Ask(u"ORV Fonts", 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(returned, 14u);
}

// The record is copied whole or not at all, and the size needed is returned in both cases.
TEST_F(Answers, TheFinisherRecordNeedsItsWholeSize) {
  Apply(config, FinisherReply("MODEL = F\r\nNUMPROGRAMS = 1\r\n", "P\tNONE\r\n"));
  Answer a = Ask(u"ORV Finisher", kFinisherRecordSize - 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(returned, kFinisherRecordSize);
  EXPECT_EQ(out[0], u'#');
  a = Ask(u"ORV Finisher", kFinisherRecordSize);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(returned, kFinisherRecordSize);
  EXPECT_EQ(std::memcmp(out.data(), &config.finisherInfo, kFinisherRecordSize), 0);
}

// A name is refused when it is unknown, when its roll digit lies outside 1 to 6, or when its value
// has not been learnt. The 200 bytes are ample for each answered text, so room plays no part.
TEST_F(Answers, AnswersOnlyKnownNamesOfLearntValues) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"Default Finisher Type", true},
      {u"Default Roll1 Size", true},
      {u"Default Roll6 Stat", true},
      {u"Default Manual Feed Type", true},
      {u"Default Manual Feed Stat", true},
      {u"Default Manual Feed Size", false},  // a paper only once reported
      {u"Default Roll7 Size", false},
      {u"Default Roll0 Type", false},
      {u"default roll1 size", false},  // case-sensitive
      {u"Default Scanner Type", false},  // learnt, but not answered
      {u"Default Modem Type", false},
      {u"Default Accounting", false},  // not reported
      {u"ORV Raster Stamps", false},
      {u"ORV Finisher", false},  // no program
      {u"Something Else", false},
  };
  for (const auto& [name, answered] : cases) {
    Answer a = Ask(name, 200);
    EXPECT_EQ(a.ok, answered) << platform::base::ToUtf8(name);
    if (!answered && a.error != ERROR_INSUFFICIENT_BUFFER) {
      EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  // The roll size itself is still held after this; the refusal comes from valid being 0, which is
  // checked ahead of the name.
  BeginRefresh(config);
  EXPECT_FALSE(Ask(u"Default Roll1 Size", 200).ok) << "nothing while a refresh has not parsed";
}

}  // namespace
}  // namespace orv::pjlmon
