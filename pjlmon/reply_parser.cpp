#include "pjlmon/reply_parser.h"

#include <cstdint>
#include <string_view>

namespace orv::pjlmon {
namespace {

constexpr BYTE kFormFeed = 0x0C;

enum class Kind : uint8_t {
  SubTable,        // continue in the row's table
  KeyedSubTable,   // the current identifier becomes base + row; continue in the table
  Number,          // spaces, a number, then the line and the reply end; fixed identifier
  NumberThenText,  // a number, then the row's text exactly
  Text,            // token at the text's offset; skip to the next line
  Choice,          // a row of the value table right here; act by its kind
  Constant,        // token (current identifier, value)
  ConstantThenEnd, // as Constant, then the line and the reply end
  SkipLine,        // no token; skip to the next line
  Flag,            // "FALSE" or "TRUE", then the row's text
  Memory,          // "TOTAL=" n "\r\nLARGEST=" n, then the line and the reply end
  Status,          // "CODE=" n "\r\nDISPLAY=" line "ONLINE=" flag, then the ends
};

enum class NoMatch : uint8_t { SkipReply, SkipLines };

struct PJLTABLE;

struct PJLKEYWORD {
  std::string_view keyword;
  Kind kind;
  const PJLTABLE* table = nullptr;  // SubTable, KeyedSubTable, Choice
  DWORD value = 0;                  // Constant, ConstantThenEnd; the identifier of Number
  std::string_view text = {};       // NumberThenText, Flag
};

struct PJLTABLE {
  bool endAllowed;
  NoMatch noMatch;
  DWORD base;
  std::span<const PJLKEYWORD> rows;
  // Value tables: printers differ in the case they write values in.
  bool anyCase = false;
};

constexpr PJLKEYWORD Const(std::string_view keyword, DWORD value) {
  return {keyword, Kind::Constant, nullptr, value};
}

// ---- value tables of the choice rows ---------------------------------------------------

// Tray sizes: parsed, not used. A tray line may stand anywhere in the
// reply, so it is a line like the others rather than the reply's end.
constexpr PJLKEYWORD kTraySizeRows[] = {
    Const("LETTER", 0), Const("LEGAL", 1), Const("A4", 2), Const("EXECUTIVE", 3), Const("COM10", 4),
    Const("MONARCH", 5), Const("C5", 6), Const("DL", 7), Const("B5", 8),
};

// Indexes into kRollSizeNames.
enum RollName : DWORD {
  k36in, kA0, kA1, kA2, kA3, kB1, kB2, kB3, k620mm, k860mm, k880mm, k750mm, k900mm,
  k11in, k12in, k17in, k18in, k22in, k24in, k30in, k34in, k38in, k42in, k44in, k48in,
  k50in, k53in, k54in,
};
static_assert(k54in + 1 == kRollSizeNames.size());

// Order matters where one keyword begins another: "ROLL_A0++" before
// "ROLL_A0+" before "ROLL_A0"; "ANY" also takes the "ANY_" forms.
constexpr PJLKEYWORD kRollSizeRows[] = {
    Const("ANY", k36in),         Const("ANSI_A", k36in),      Const("ANSI_B", k36in),
    Const("ANSI_C", k36in),      Const("ANSI_D", k36in),      Const("ANSI_E", k36in),
    Const("ARCH_A", k36in),      Const("ARCH_B", k36in),      Const("ARCH_C", k36in),
    Const("ARCH_D", k36in),      Const("ARCH_E", k36in),      Const("ARCH_30", k36in),
    Const("ISO_A0", kA0),        Const("ISO_A1", kA1),        Const("ISO_A2", kA2),
    Const("ISO_A3", kA3),        Const("ISO_A4", k36in),      Const("ISO_B1", kB1),
    Const("ISO_B2", kB2),        Const("ISO_B3", kB3),        Const("ISO_B4", k36in),
    Const("JIS_B1", k36in),      Const("JIS_B2", k36in),      Const("JIS_B3", k36in),
    Const("JIS_B4", k36in),      Const("ROLL_A0++", k880mm),  Const("ROLL_A0+", k860mm),
    Const("ROLL_A0", kA0),       Const("ROLL_A1+", k620mm),   Const("ROLL_A1", kA1),
    Const("ROLL_A2", kA2),       Const("ROLL_A3", kA3),       Const("ROLL_B1", kB1),
    Const("ROLL_B2", kB2),       Const("ROLL_B3", kB3),       Const("ROLL_JIS_B1", k36in),
    Const("ROLL_JIS_B2", k36in), Const("ROLL_JIS_B3", k36in), Const("ROLL_750", k750mm),
    Const("ROLL_900", k900mm),   Const("ROLL_11", k11in),     Const("ROLL_14", k36in),
    Const("ROLL_15", k36in),     Const("ROLL_17", k17in),     Const("ROLL_21", k36in),
    Const("ROLL_22", k22in),     Const("ROLL_34", k34in),     Const("ROLL_30", k30in),
    Const("ROLL_12", k12in),     Const("ROLL_18", k18in),     Const("ROLL_24", k24in),
    Const("ROLL_36", k36in),     Const("ROLL_38", k38in),     Const("ROLL_42", k42in),
    Const("ROLL_44", k44in),     Const("ROLL_48", k48in),     Const("ROLL_50", k50in),
    Const("ROLL_53", k53in),     Const("ROLL_54", k54in),     Const("LETTER", k11in),
    Const("LEGAL", k11in),       Const("LEDGER", k36in),      Const("ANY_ANSI", k36in),
    Const("ANY_ISO", k36in),     Const("ANY_ARCH", k36in),    Const("ANY_JIS", k36in),
    Const("ANY_ROLL", k36in),
};

// The manual feed takes sheets: its size is a paper of kPaperNames. Every
// keyword of the roll size list is known here too, so that no size ends
// the reply; those that are no such paper give kNotAPaper.
constexpr PJLKEYWORD kManualSizeRows[] = {
    Const("LETTER", 0),  Const("LEDGER", 1),  Const("ANSI_A", 2),  Const("ANSI_B", 3),  Const("ANSI_C", 4),
    Const("ANSI_D", 5),  Const("ANSI_E", 6),  Const("ARCH_A", 7),  Const("ARCH_B", 8),  Const("ARCH_C", 9),
    Const("ARCH_D", 10), Const("ARCH_E", 11), Const("ARCH_30", 12), Const("ISO_A0", 13), Const("ISO_A1", 14),
    Const("ISO_A2", 15), Const("ISO_A3", 16), Const("ISO_A4", 17), Const("ISO_B1", 18), Const("ISO_B2", 19),
    Const("ISO_B3", 20), Const("ISO_B4", 21), Const("LEGAL", kNotAPaper), Const("JIS_", kNotAPaper),
    Const("ROLL_", kNotAPaper), Const("ANY", kNotAPaper),
};
static_assert(kPaperNames[17] == std::u16string_view(u"Iso A4"));

// Indexes into kMediaNames.
enum MediaName : DWORD {
  kPaper, kFilm, kVellum, kDisplayPaper720, kPresentation360, kPresentation720, kProduction360,
  kReinforced360, kWhiteMatte360, kBacklit360720, kPolyCloth360, kPolyCanvas360, kPsv360,
  kPhotoGlossy360, kGmGa360, kOutdoor360, kBacklit360, kBacklit720, kLineArt360,
};
static_assert(kLineArt360 + 1 == kMediaNames.size());

// The quoted forms are a double quote, the name and a double quote, which
// printers write after one space or two (a choice skips the spaces before
// its value); the empty form (two quotes) leaves the type as it was.
constexpr PJLKEYWORD kMediaRows[] = {
    Const("PAPER", kPaper),
    Const("FILM", kFilm),
    Const("VELLUM", kVellum),
    Const("BOND", kPaper),
    {"\"\"", Kind::SkipLine},
    Const("\"PAPER\"", kPaper),
    Const("\"FILM\"", kFilm),
    Const("\"VELLUM\"", kVellum),
    Const("\"BOND\"", kPaper),
    Const("\"PRESENTATION_360\"", kPresentation360),
    Const("\"PRESENTATION_720\"", kPresentation720),
    Const("\"PRODUCTION_360\"", kProduction360),
    Const("\"REINFORCED_PAPER_360\"", kReinforced360),
    Const("\"WHITE_MATTE_FILM_360\"", kWhiteMatte360),
    Const("\"BACKLIT_FILM_360/720\"", kBacklit360720),
    Const("\"POLY_CLOTH_360\"", kPolyCloth360),
    Const("\"POLY_CANVAS_360\"", kPolyCanvas360),
    Const("\"PSV_360\"", kPsv360),
    Const("\"PHOTOGLOSSY_PAPER_360\"", kPhotoGlossy360),
    Const("\"90_GM_GA_PAPER_360\"", kGmGa360),
    Const("\"OUTDOOR_PAPER_360\"", kOutdoor360),
    Const("\"DISPLAY_PAPER_360\"", kDisplayPaper720),
    Const("\"BACKLIT_FILM_360\"", kBacklit360),
    Const("\"BACKLIT_FILM_720\"", kBacklit720),
    Const("\"LINE_ART_360\"", kLineArt360),
};

constexpr PJLKEYWORD kStateRows[] = {
    Const("NONE", 0), Const("FULL", 1), Const("LOW", 2), Const("EMPTY", 3),
};

constexpr PJLTABLE kTraySizes{false, NoMatch::SkipReply, 0, kTraySizeRows, true};
constexpr PJLTABLE kRollSizes{false, NoMatch::SkipReply, 0, kRollSizeRows, true};
constexpr PJLTABLE kManualSizes{false, NoMatch::SkipReply, 0, kManualSizeRows, true};
constexpr PJLTABLE kMedia{false, NoMatch::SkipReply, 0, kMediaRows, true};
constexpr PJLTABLE kStates{false, NoMatch::SkipReply, 0, kStateRows, true};

// ---- reply tables ------------------------------------------------------------------------

constexpr PJLKEYWORD kConfigRows[] = {
    {"MEMORY=", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"MEMORY = ", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"DISPLAY LINES=", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"DISPLAY CHARACTER SIZE=", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"ESS SW REV=", Kind::Text},
    {"SCANNER TYPE=", Kind::Text},
    {"MODEM TYPE=", Kind::Text},
    {"FINISHER TYPE=", Kind::Text},
};
static_assert(kConfigRows[kTokenFinisherType - kConfigBase].keyword == "FINISHER TYPE=");

constexpr PJLKEYWORD Choice(std::string_view keyword, const PJLTABLE& values) {
  return {keyword, Kind::Choice, &values};
}

constexpr PJLKEYWORD kVariablesRows[] = {
    Choice("INTRAY1SIZE = ", kTraySizes),  Choice("INTRAY2SIZE = ", kTraySizes),
    Choice("INTRAY3SIZE = ", kTraySizes),  Choice("INTRAY4SIZE = ", kTraySizes),
    Choice("INROLL1SIZE = ", kRollSizes),  Choice("INROLL2SIZE = ", kRollSizes),
    Choice("INROLL3SIZE = ", kRollSizes),  Choice("INROLL4SIZE = ", kRollSizes),
    Choice("INROLL5SIZE = ", kRollSizes),  Choice("INROLL6SIZE = ", kRollSizes),
    Choice("MANUALSIZE = ", kManualSizes),   Choice("INROLL1TYPE = ", kMedia),
    Choice("INROLL2TYPE = ", kMedia),      Choice("INROLL3TYPE = ", kMedia),
    Choice("INROLL4TYPE = ", kMedia),      Choice("INROLL5TYPE = ", kMedia),
    Choice("INROLL6TYPE = ", kMedia),      Choice("MANUALTYPE = ", kMedia),
    Choice("INROLL1STAT = ", kStates),     Choice("INROLL2STAT = ", kStates),
    Choice("INROLL3STAT = ", kStates),     Choice("INROLL4STAT = ", kStates),
    Choice("INROLL5STAT = ", kStates),     Choice("INROLL6STAT = ", kStates),
    Choice("MANUALSTAT = ", kStates),      {"PRTACCTMODE = ", Kind::Text},
};
static_assert(kVariablesRows[kTokenRoll1Size - kVariablesBase].keyword == "INROLL1SIZE = ");
static_assert(kVariablesRows[kTokenManualSize - kVariablesBase].keyword == "MANUALSIZE = ");
static_assert(kVariablesRows[kTokenRoll1Type - kVariablesBase].keyword == "INROLL1TYPE = ");
static_assert(kVariablesRows[kTokenManualType - kVariablesBase].keyword == "MANUALTYPE = ");
static_assert(kVariablesRows[kTokenRoll1Stat - kVariablesBase].keyword == "INROLL1STAT = ");
static_assert(kVariablesRows[kTokenManualStat - kVariablesBase].keyword == "MANUALSTAT = ");
static_assert(kVariablesRows[kTokenAccountingMode - kVariablesBase].keyword == "PRTACCTMODE = ");

constexpr PJLKEYWORD kFontRows[] = {
    {"R/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\n", Kind::Text},
};
constexpr PJLKEYWORD kStampRows[] = {
    {"R/W\tDELETE\tSIZE\tOBJECT NAME\r\n", Kind::Text},
};
constexpr PJLKEYWORD kFinisherRows[] = {
    {"MODEL = ", Kind::Text},
    {"VERSION = ", Kind::Text},
    {"NUMPROGRAMS = ", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"NUMBINS = ", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"FANFOLDS = ", Kind::Text},
    {"CROSSFOLDS = ", Kind::Text},
    {"PUNCH = ", Kind::Text},
    {"TABS = ", Kind::Text},
    {"MINMARGIN = ", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"MAXMARGIN = ", Kind::NumberThenText, nullptr, 0, "\r\n"},
    {"FINISHERPROGRAMS", Kind::Text},
    {"NAME\tFANFOLD\tCROSSFOLD\tWIDTH\tLENGTH\tMARGIN\tPUNCH\tTAB\tBINS\tMAXLENGTH\t"
     "SHEETDELIVERY\tTITLE\tEDGE\r\n",
     Kind::Text},
};
static_assert(kFinisherRows[kTokenFinisherMaxMargin - kFinisherBase].keyword == "MAXMARGIN = ");
static_assert(kFinisherRows[kTokenProgramTable - kFinisherBase].keyword.starts_with("NAME\t"));

constexpr PJLKEYWORD kSysStatRows[] = {
    {"USERJOBID=", Kind::NumberThenText, nullptr, 0, "\r\n"},
};

constexpr PJLTABLE kConfig{true, NoMatch::SkipLines, kConfigBase, kConfigRows};
constexpr PJLTABLE kVariables{true, NoMatch::SkipLines, kVariablesBase, kVariablesRows};
constexpr PJLTABLE kFonts{true, NoMatch::SkipLines, kTokenFontTable, kFontRows};
constexpr PJLTABLE kStamps{true, NoMatch::SkipLines, kTokenStampTable, kStampRows};
constexpr PJLTABLE kFinisher{true, NoMatch::SkipLines, kFinisherBase, kFinisherRows};
constexpr PJLTABLE kSysStat{true, NoMatch::SkipLines, kTokenUserJobId, kSysStatRows};

constexpr PJLKEYWORD kInfoRows[] = {
    {"MEMORY\r\n", Kind::Memory},
    {"STATUS\r\n", Kind::Status},
    {"CONFIG\r\n", Kind::SubTable, &kConfig},
    {"VARIABLES\r\n", Kind::SubTable, &kVariables},
    {"ORV_SYS_STAT\r\n", Kind::SubTable, &kSysStat},
    {"ORVFONTS\r\n", Kind::SubTable, &kFonts},
    {"ORVRASTERSTAMPS\r\n", Kind::SubTable, &kStamps},
    {"ORVFINISHER\r\n", Kind::SubTable, &kFinisher},
};

constexpr PJLKEYWORD kEchoRows[] = {
    {"MSSYNC", Kind::Number, nullptr, kTokenEchoMsSync},
    {"ORVSYNC", Kind::Number, nullptr, kTokenEchoOrvSync},
};

// INQUIRE and USTATUS replies carry nothing the monitor uses; both tables
// skip the whole reply.
constexpr PJLTABLE kInfo{false, NoMatch::SkipReply, 0, kInfoRows};
constexpr PJLTABLE kEcho{true, NoMatch::SkipReply, 0, kEchoRows};
constexpr PJLTABLE kInquire{false, NoMatch::SkipReply, TokenGroup(1), {}};
constexpr PJLTABLE kUstatus{true, NoMatch::SkipReply, TokenGroup(6), {}};

constexpr PJLKEYWORD kRootRows[] = {
    {"INFO", Kind::SubTable, &kInfo},
    {"ECHO", Kind::SubTable, &kEcho},
    {"INQUIRE", Kind::SubTable, &kInquire},
    {"USTATUS", Kind::SubTable, &kUstatus},
};
constexpr PJLTABLE kRoot{false, NoMatch::SkipReply, 0, kRootRows};

// ---- the parser ------------------------------------------------------------------------------

enum class Step { Continue, ReplyDone, Stop };

class Parser {
 public:
  explicit Parser(std::span<const BYTE> buffer) : data(buffer) {}

  TokenList Run() {
    while (FindPjl()) {
      if (ParseReply() == Step::Stop) break;
    }
    return std::move(tokens);
  }

 private:
  bool AtEnd() const { return pos >= data.size(); }
  BYTE Peek() const { return data[pos]; }

  // Moves past the next "@PJL" of the current reply; false when the reply
  // (up to its form feed) or the buffer has none.
  bool FindPjl() {
    for (; pos < data.size() && data[pos] != kFormFeed; ++pos) {
      if (Expect("@PJL")) return true;
    }
    return false;
  }

  static BYTE Upper(BYTE c) { return c >= 'a' && c <= 'z' ? static_cast<BYTE>(c - 'a' + 'A') : c; }

  // The number of bytes at pos that match text, or kNoMatch. A line end
  // written CR LF in text also matches a bare LF, as some printers end
  // their lines.
  static constexpr size_t kNoMatch = SIZE_MAX;
  size_t MatchLength(std::string_view text, bool anyCase = false) const {
    size_t at = pos;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && at < data.size() && data[at] == '\n') {
        continue;
      }
      if (at >= data.size()) return kNoMatch;
      const BYTE want = static_cast<BYTE>(text[i]);
      if (data[at] != want && !(anyCase && Upper(data[at]) == want)) return kNoMatch;
      ++at;
    }
    return at - pos;
  }

  bool Expect(std::string_view text) {
    const size_t n = MatchLength(text);
    if (n == kNoMatch) return false;
    pos += n;
    return true;
  }

  void SkipSpaces() {
    while (!AtEnd() && Peek() == ' ') ++pos;
  }

  // To the start of the next line. A form feed ends the reply, so it is
  // never skipped over here: the table loop sees it next.
  void SkipLine() {
    while (!AtEnd() && Peek() != '\n' && Peek() != kFormFeed) ++pos;
    if (!AtEnd() && Peek() == '\n') ++pos;
  }

  void SkipReplyRest() {
    while (!AtEnd() && Peek() != kFormFeed) ++pos;
    if (!AtEnd()) ++pos;
  }

  // A decimal number of at least one digit; larger values saturate.
  bool ReadNumber(DWORD& value) {
    if (AtEnd() || Peek() < '0' || Peek() > '9') return false;
    uint64_t n = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      n = n * 10 + (Peek() - '0');
      if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
      ++pos;
    }
    value = static_cast<DWORD>(n);
    return true;
  }

  // The rest of the line up to CR LF, which the reply's form feed must
  // follow at once.
  Step EndOfReply() {
    for (; !AtEnd(); ++pos) {
      if (Peek() == kFormFeed) return Step::Stop;
      if (Expect("\r\n")) {
        if (AtEnd() || Peek() != kFormFeed) return Step::Stop;
        ++pos;
        return Step::ReplyDone;
      }
    }
    return Step::Stop;
  }

  // False when the 40 tokens are used: parsing ends there.
  bool Emit(DWORD id, DWORD value) {
    tokens.items[tokens.count++] = {id, value};
    return tokens.count < kMaxTokens;
  }

  const PJLKEYWORD* Match(const PJLTABLE& table) {
    for (const PJLKEYWORD& row : table.rows) {
      const size_t n = MatchLength(row.keyword, table.anyCase);
      if (n != kNoMatch) {
        pos += n;
        return &row;
      }
    }
    return nullptr;
  }

  Step ParseReply() {
    const PJLTABLE* table = &kRoot;
    DWORD current = 0;
    for (;;) {
      SkipSpaces();
      if (AtEnd()) return Step::Stop;
      if (Peek() == kFormFeed) {
        if (!table->endAllowed) return Step::Stop;
        ++pos;
        return Step::ReplyDone;
      }
      const PJLKEYWORD* row = Match(*table);
      if (row == nullptr) {
        if (table->noMatch == NoMatch::SkipReply) {
          SkipReplyRest();
          return Step::ReplyDone;
        }
        SkipLine();
        while (!AtEnd() && Peek() == '\t') SkipLine();
        continue;
      }
      const DWORD rowId = table->base + static_cast<DWORD>(row - table->rows.data());
      Step step = Act(*row, rowId, table, current);
      if (step != Step::Continue) return step;
    }
  }

  Step Act(const PJLKEYWORD& row, DWORD rowId, const PJLTABLE*& table, DWORD& current) {
    DWORD n = 0;
    switch (row.kind) {
      case Kind::SubTable:
        table = row.table;
        return Step::Continue;
      case Kind::KeyedSubTable:
        current = rowId;
        table = row.table;
        return Step::Continue;
      case Kind::Number:
        SkipSpaces();
        if (!ReadNumber(n) || !Emit(row.value, n)) return Step::Stop;
        return EndOfReply();
      case Kind::NumberThenText:
        if (!ReadNumber(n) || !Emit(rowId, n)) return Step::Stop;
        return Expect(row.text) ? Step::Continue : Step::Stop;
      case Kind::Text:
        if (!Emit(rowId, static_cast<DWORD>(pos))) return Step::Stop;
        SkipLine();
        return Step::Continue;
      case Kind::Choice: {
        current = rowId;
        SkipSpaces();
        const PJLKEYWORD* value = Match(*row.table);
        if (value == nullptr) return Step::Stop;
        return Act(*value, rowId, table, current);
      }
      case Kind::Constant:
        return Emit(current, row.value) ? Step::Continue : Step::Stop;
      case Kind::ConstantThenEnd:
        if (!Emit(current, row.value)) return Step::Stop;
        return EndOfReply();
      case Kind::SkipLine:
        SkipLine();
        return Step::Continue;
      case Kind::Flag:
        if (!ReadFlag(n) || !Emit(rowId, n)) return Step::Stop;
        return Expect(row.text) ? Step::Continue : Step::Stop;
      case Kind::Memory:
        if (!Expect("TOTAL=") || !ReadNumber(n) || !Emit(kTokenMemoryTotal, n)) return Step::Stop;
        if (!Expect("\r\nLARGEST=") || !ReadNumber(n) || !Emit(kTokenMemoryLargest, n)) {
          return Step::Stop;
        }
        return EndOfReply();
      case Kind::Status:
        if (!Expect("CODE=") || !ReadNumber(n) || !Emit(kTokenStatusCode, n)) return Step::Stop;
        if (!Expect("\r\nDISPLAY=")) return Step::Stop;
        SkipLine();
        if (!Expect("ONLINE=") || !ReadFlag(n) || !Emit(kTokenStatusOnline, n)) return Step::Stop;
        return EndOfReply();
    }
    return Step::Stop;
  }

  bool ReadFlag(DWORD& value) {
    if (Expect("FALSE")) {
      value = 0;
      return true;
    }
    if (Expect("TRUE")) {
      value = 1;
      return true;
    }
    return false;
  }

  std::span<const BYTE> data;
  size_t pos = 0;
  TokenList tokens;
};

}  // namespace

TokenList ParseReplies(std::span<const BYTE> buffer) { return Parser(buffer).Run(); }

}  // namespace orv::pjlmon
