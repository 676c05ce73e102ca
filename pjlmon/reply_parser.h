// The reply parser of the configuration query: turns the printer's PJL INFO
// replies (each ending with a form feed, byte 0x0C) into at most 40 tokens.
//
// It is table driven: every table lists keywords in a fixed order, the first
// keyword that matches (by prefix, case-sensitively) wins, and the row's value
// kind says what is read next. The input comes from the network; the parser
// never reads past the buffer it is given, and a reply that does not follow the
// grammar ends parsing at that point with the tokens made before it kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/include/windef.h"

namespace orv::pjlmon {

// One parsed value: the identifier of the row it came from and either a
// number or the offset in the reply buffer where its text begins.
struct PJLTOKEN {
  DWORD id;
  DWORD value;
};

inline constexpr size_t kMaxTokens = 40;

struct TokenList {
  std::array<PJLTOKEN, kMaxTokens> items{};
  size_t count = 0;
  std::span<const PJLTOKEN> View() const { return {items.data(), count}; }
};

constexpr DWORD TokenGroup(DWORD group) { return group << 16; }

// Identifiers: a table's base plus the index of the row in it.
// VARIABLES (group 1).
inline constexpr DWORD kVariablesBase = TokenGroup(1);
inline constexpr DWORD kTokenTray1Size = kVariablesBase + 0;     // .. +3, not used
inline constexpr DWORD kTokenRoll1Size = kVariablesBase + 4;     // .. +9 for roll 6
inline constexpr DWORD kTokenManualSize = kVariablesBase + 10;
inline constexpr DWORD kTokenRoll1Type = kVariablesBase + 11;    // .. +16
inline constexpr DWORD kTokenManualType = kVariablesBase + 17;
inline constexpr DWORD kTokenRoll1Stat = kVariablesBase + 18;    // .. +23
inline constexpr DWORD kTokenManualStat = kVariablesBase + 24;
inline constexpr DWORD kTokenAccountingMode = kVariablesBase + 25;
// CONFIG (group 5).
inline constexpr DWORD kConfigBase = TokenGroup(5);
inline constexpr DWORD kTokenFirmware = kConfigBase + 4;
inline constexpr DWORD kTokenScanner = kConfigBase + 5;
inline constexpr DWORD kTokenModem = kConfigBase + 6;
inline constexpr DWORD kTokenFinisherType = kConfigBase + 7;
// ORVFONTS, ORVRASTERSTAMPS and ORVFINISHER share group 9.
inline constexpr DWORD kTokenFontTable = TokenGroup(9) + 0;
inline constexpr DWORD kTokenStampTable = TokenGroup(9) + 16;
inline constexpr DWORD kFinisherBase = TokenGroup(9) + 32;
inline constexpr DWORD kTokenFinisherModel = kFinisherBase + 0;
inline constexpr DWORD kTokenFinisherVersion = kFinisherBase + 1;
inline constexpr DWORD kTokenFinisherPrograms = kFinisherBase + 2;
inline constexpr DWORD kTokenFinisherBins = kFinisherBase + 3;
inline constexpr DWORD kTokenFinisherMinMargin = kFinisherBase + 8;
inline constexpr DWORD kTokenFinisherMaxMargin = kFinisherBase + 9;
inline constexpr DWORD kTokenProgramTable = kFinisherBase + 11;
// Values that are read and not used.
inline constexpr DWORD kTokenMemoryTotal = TokenGroup(2) + 0;
inline constexpr DWORD kTokenMemoryLargest = TokenGroup(2) + 1;
inline constexpr DWORD kTokenEchoMsSync = TokenGroup(3) + 0;
inline constexpr DWORD kTokenEchoOrvSync = TokenGroup(3) + 1;
inline constexpr DWORD kTokenStatusCode = TokenGroup(4) + 0;
inline constexpr DWORD kTokenStatusOnline = TokenGroup(4) + 1;
inline constexpr DWORD kTokenUserJobId = TokenGroup(8) + 0;

// The values of the choice rows are indexes into these name tables, so the
// parser's value tables and the names applied to the port configuration
// cannot drift apart.
// Roll size names, as the printer data stores them.
inline constexpr std::array<const char16_t*, 28> kRollSizeNames = {
    u"Roll 36in",  u"Roll A0",    u"Roll A1",    u"Roll A2",   u"Roll A3",   u"Roll B1",
    u"Roll B2",    u"Roll B3",    u"Roll 620mm", u"Roll 860mm", u"Roll 880mm", u"Roll 750mm",
    u"Roll 900mm", u"Roll 11in",  u"Roll 12in",  u"Roll 17in",  u"Roll 18in",  u"Roll 22in",
    u"Roll 24in",  u"Roll 30in",  u"Roll 34in",  u"Roll 38in",  u"Roll 42in",  u"Roll 44in",
    u"Roll 48in",  u"Roll 50in",  u"Roll 53in",  u"Roll 54in"};
// Media names.
inline constexpr std::array<const char16_t*, 19> kMediaNames = {
    u"Paper",
    u"Film",
    u"Vellum",
    u"DISPLAY_PAPER_720",
    u"PRESENTATION_360",
    u"PRESENTATION_720",
    u"PRODUCTION_360",
    u"REINFORCED_PAPER_360",
    u"WHITE_MATTE_FILM_360",
    u"BACKLIT_FILM_360/720",
    u"POLY_CLOTH_360",
    u"POLY_CANVAS_360",
    u"PSV_360",
    u"PHOTOGLOSSY_PAPER_360",
    u"90_GM_GA_PAPER_360",
    u"OUTDOOR_PAPER_360",
    u"BACKLIT_FILM_360",
    u"BACKLIT_FILM_720",
    u"LINE_ART_360",
};
// Paper names of the manual feed, as the printer data stores them (the
// paper list positions 1 to 22 in this order).
inline constexpr std::array<const char16_t*, 22> kPaperNames = {
    u"Letter", u"Ledger", u"Ansi A", u"Ansi B", u"Ansi C", u"Ansi D", u"Ansi E", u"Arch A",
    u"Arch B", u"Arch C", u"Arch D", u"Arch E", u"Arch 30", u"Iso A0", u"Iso A1", u"Iso A2",
    u"Iso A3", u"Iso A4", u"Iso B1", u"Iso B2", u"Iso B3", u"Iso B4"};
// A manual feed size that is no paper of that list (a roll, "ANY", a JIS
// size): the manual feed's paper is left as it was.
inline constexpr DWORD kNotAPaper = kPaperNames.size();
// Roll states.
inline constexpr std::array<const char16_t*, 4> kRollStateNames = {u"None", u"Full", u"Low",
                                                                   u"Empty"};

// Parses the replies in buffer, one after another. Each reply is found by
// its "@PJL"; parsing ends at the buffer's end, at the first error, when a
// reply has no "@PJL", or when 40 tokens are made.
TokenList ParseReplies(std::span<const BYTE> buffer);

}  // namespace orv::pjlmon
