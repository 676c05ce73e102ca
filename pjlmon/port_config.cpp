#include "pjlmon/port_config.h"

#include <algorithm>
#include <cstring>

#include "platform/include/host/base.h"

namespace orv::pjlmon {
namespace {

constexpr BYTE kFormFeed = 0x0C;

const WCHAR* const kNone = kRollStateNames[0];

// The bytes of a text value: from its offset to the first CR, LF, form feed
// or NUL, or to the buffer's end.
std::string_view LineAt(std::span<const BYTE> buffer, DWORD offset) {
  if (offset > buffer.size()) return {};
  const char* begin = reinterpret_cast<const char*>(buffer.data()) + offset;
  size_t n = 0;
  size_t room = buffer.size() - offset;
  while (n < room && begin[n] != '\r' && begin[n] != '\n' && begin[n] != kFormFeed &&
         begin[n] != '\0') {
    ++n;
  }
  return {begin, n};
}

// The rows of a table: from the offset to the form feed that ends the reply,
// at most kTableTextLimit bytes. When the limit cuts a row, that row is left
// out rather than read half.
std::string_view TableAt(std::span<const BYTE> buffer, DWORD offset) {
  if (offset > buffer.size()) return {};
  const char* begin = reinterpret_cast<const char*>(buffer.data()) + offset;
  size_t room = std::min(buffer.size() - offset, kTableTextLimit);
  size_t n = 0;
  while (n < room && begin[n] != static_cast<char>(kFormFeed) && begin[n] != '\0') ++n;
  std::string_view text(begin, n);
  bool cut = n == room && room < buffer.size() - offset && begin[n] != static_cast<char>(kFormFeed);
  if (cut) {
    size_t lastEnd = text.find_last_of("\r\n");
    text = lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd + 1);
  }
  return text;
}

// Splits table text into rows at line ends (LF, CR LF or CR) and each row
// into columns at TAB. Empty rows are skipped.
template <class RowFn>
void ForEachRow(std::string_view text, RowFn&& onRow) {
  size_t pos = 0;
  std::vector<std::string_view> columns;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (row.empty()) continue;
    columns.clear();
    size_t start = 0;
    for (;;) {
      size_t tab = row.find('\t', start);
      columns.push_back(row.substr(start, tab == std::string_view::npos ? std::string_view::npos
                                                                         : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (!onRow(std::span<const std::string_view>(columns))) break;
  }
}

// The quoted name of a column: the characters after its first one up to the
// next double quote.
std::string_view QuotedName(std::string_view column) {
  if (column.empty()) return {};
  column.remove_prefix(1);
  return column.substr(0, column.find('"'));
}

// A list of names from one column of a table. A name that does not fit the
// list ends it, so the list is always a prefix of the printer's.
std::vector<WCHAR> NameList(std::string_view table, size_t column) {
  std::vector<WCHAR> list;
  ForEachRow(table, [&](std::span<const std::string_view> columns) {
    if (columns.size() <= column) return true;
    std::string_view name = QuotedName(columns[column]);
    if (name.empty()) return true;
    std::u16string wide = platform::base::FromAnsi(name);
    if (list.size() + wide.size() + 1 > kNameListUnits) return false;
    list.insert(list.end(), wide.begin(), wide.end());
    list.push_back(u'\0');
    return true;
  });
  return list;
}

// Copies text into a NUL-padded UTF-16 field, cut to maxChars characters.
void SetField(WCHAR* field, size_t fieldUnits, std::string_view text, size_t maxChars) {
  std::u16string wide = platform::base::FromAnsi(text.substr(0, std::min(text.size(), maxChars)));
  std::fill(field, field + fieldUnits, u'\0');
  std::copy_n(wide.begin(), std::min(wide.size(), fieldUnits - 1), field);
}

// A decimal column as a signed number, as the C library's atol reads it.
int32_t Decimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = std::min<int64_t>(n * 10 + (text[i] - '0'), int64_t{1} << 31);
  }
  n = negative ? -n : n;
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

struct Code {
  std::string_view name;
  SHORT value;
};
SHORT Coded(std::string_view text, std::span<const Code> codes, SHORT otherwise) {
  for (const Code& c : codes) {
    if (c.name == text) return c.value;
  }
  return otherwise;
}

constexpr Code kFanFoldCodes[] = {{"NONE", 0},
                                  {"FULL_FRONT_END_LEFT", 2},
                                  {"FULL_BACK_END_LEFT", 3},
                                  {"FULL_FRONT_AND_BACK_END_LEFT", 4},
                                  {"TOP_PANEL_BINDING", 5},
                                  {"MIN_COMP_HALF_BACK", 6},
                                  {"MIN_COMP_INTERNAL", 7},
                                  {"MIN_COMP_ENDLESS", 8}};
constexpr Code kCrossFoldCodes[] = {{"NONE", 0},
                                    {"Z_BACK_FROM_TOP", 2},
                                    {"Z_FORWARD_FROM_TOP", 3},
                                    {"Z_BACK_FROM_BOTTOM", 4},
                                    {"Z_FORWARD_FROM_BOTTOM", 5},
                                    {"C_BACK_FROM_TOP", 6},
                                    {"C_FORWARD_FROM_TOP", 7},
                                    {"C_BACK_FROM_BOTTOM", 8},
                                    {"C_FORWARD_FROM_BOTTOM", 9},
                                    {"WALLET", 10},
                                    {"RESERVED", 11}};
constexpr Code kPunchCodes[] = {{"NONE", 0}, {"PUNCH_2", 2}, {"PUNCH_3", 3}, {"PUNCH_4", 4}};
constexpr Code kTabCodes[] = {{"NONE", 0}, {"TAB", 2}, {"REINFORCEMENT_STRIP", 3}};
constexpr Code kEdgeCodes[] = {{"LONGEDGE", 1}, {"SHORTEDGE", 0}};

// Columns of the program table, in the order of its header.
enum Column {
  kName, kFanFold, kCrossFold, kWidth, kLength, kMargin, kPunch, kTab, kBins, kMaxLength,
  kSheetDelivery, kTitle, kEdge, kColumns
};

void ApplyPrograms(FinisherRecord& record, std::string_view table) {
  size_t index = 0;
  ForEachRow(table, [&](std::span<const std::string_view> columns) {
    auto col = [&](int c) { return static_cast<size_t>(c) < columns.size() ? columns[c] : std::string_view(); };
    FinisherProgram& p = record.programs[index];
    SetField(p.name, std::size(p.name), col(kName), 31);
    p.fanFold = Coded(col(kFanFold), kFanFoldCodes, 1);
    p.crossFold = Coded(col(kCrossFold), kCrossFoldCodes, 1);
    p.width = static_cast<SHORT>(Decimal(col(kWidth)));
    p.length = static_cast<SHORT>(Decimal(col(kLength)));
    p.margin = static_cast<SHORT>(Decimal(col(kMargin)));
    p.punch = Coded(col(kPunch), kPunchCodes, 1);
    p.tab = Coded(col(kTab), kTabCodes, 1);
    p.bins = static_cast<SHORT>(Decimal(col(kBins)));
    p.maxLength = Decimal(col(kMaxLength));
    if (col(kSheetDelivery) == "FACEUP") p.sheetDelivery = 0;
    if (col(kSheetDelivery) == "FACEDOWN") p.sheetDelivery = 1;
    p.title = static_cast<SHORT>(Decimal(col(kTitle)));
    p.edge = Coded(col(kEdge), kEdgeCodes, 2);
    return ++index < kFinisherPrograms;
  });
}

const WCHAR* Accounting(std::string_view value) {
  std::string_view word = value.substr(0, value.find_first_of(" ["));
  if (word == "ENABLED") return u"ENABLED";
  if (word == "DISABLED") return u"DISABLED";
  return u"OPTIONAL";
}

const WCHAR* FinisherName(std::string_view value) {
  if (value == "GERA_ISO") return u"Gera Iso";
  if (value == "GERA_ANSI") return u"Gera Ansi";
  if (value == "GERA_ANSI_SPECIAL") return u"Gera Ansi Special";
  if (value == "GFI") return u"GFI Finisher";
  return u"Not Installed";
}

template <size_t N>
const WCHAR* Name(const std::array<const char16_t*, N>& names, DWORD index) {
  return index < N ? names[index] : nullptr;
}

// Answers a text: at most outSize/2 units are copied with NULs after it, the
// last unit of the buffer is always NUL, and returned is the text's full size.
Answer AnswerText(std::u16string_view text, LPWSTR out, DWORD outSize, LPDWORD returned) {
  size_t units = outSize / 2;
  if (units > 0) {
    std::fill(out, out + units, u'\0');
    std::copy_n(text.begin(), std::min(text.size(), units), out);
    out[units - 1] = u'\0';
  }
  *returned = static_cast<DWORD>(2 * (text.size() + 1));
  return {true, 0};
}

// Answers a list: as many units as fit are copied and the last one copied is
// NUL. A buffer without room for one unit gets nothing and the size needed.
Answer AnswerList(const std::vector<WCHAR>& list, LPWSTR out, DWORD outSize, LPDWORD returned) {
  size_t n = std::min<size_t>(list.size(), outSize / 2);
  if (n == 0) {
    *returned = static_cast<DWORD>(2 * list.size());
    return {false, ERROR_INSUFFICIENT_BUFFER};
  }
  std::copy_n(list.begin(), n, out);
  out[n - 1] = u'\0';
  *returned = static_cast<DWORD>(2 * n);
  return {true, 0};
}

// "Default Roll%d <kind>" with %d from 1 to 6; 0 when the name is not one.
int RollNumber(std::u16string_view name, std::u16string_view kind) {
  constexpr std::u16string_view kPrefix = u"Default Roll";
  if (name.size() != kPrefix.size() + 1 + kind.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kind)) {
    return 0;
  }
  WCHAR digit = name[kPrefix.size()];
  return digit >= u'1' && digit <= u'6' ? digit - u'0' : 0;
}

}  // namespace

PORTCONFIG::PORTCONFIG(std::u16string_view portName) {
  for (int i = 0; i < kRolls; ++i) {
    rollSize[i] = kRollSizeNames[0];
    rollType[i] = kMediaNames[0];
    rollStat[i] = kNone;
  }
  manualSize = nullptr;  // a paper, known once the printer reports one
  manualType = kMediaNames[0];
  manualStat = kNone;
  // Whether the port is a network port its monitor tells, when it is opened.
  // Compared case-sensitively, as the port names are spelt by their monitors.
  isLpt = portName.starts_with(u"LPT") ? 1 : 0;
}

void BeginRefresh(PORTCONFIG& config) {
  config.valid = 0;
  for (auto& stat : config.rollStat) stat = kNone;
  FinisherRecord& r = config.finisherInfo;
  std::fill(std::begin(r.model), std::end(r.model), u'\0');
  std::fill(std::begin(r.version), std::end(r.version), u'\0');
  r.sortBins = r.titleBlock = r.minMargin = r.margin = r.zero296 = 0;
  r.zero362 = r.zero428 = r.zero462 = 0;
  r.programCount = 0;
}

void ApplyTokens(PORTCONFIG& config, std::span<const PJLTOKEN> tokens, std::span<const BYTE> buffer) {
  config.valid = 1;
  FinisherRecord& record = config.finisherInfo;
  for (const PJLTOKEN& t : tokens) {
    const DWORD id = t.id;
    if (id >= kTokenRoll1Size && id < kTokenRoll1Size + kRolls) {
      if (const WCHAR* n = Name(kRollSizeNames, t.value)) config.rollSize[id - kTokenRoll1Size] = n;
    } else if (id == kTokenManualSize) {
      if (const WCHAR* n = Name(kPaperNames, t.value)) config.manualSize = n;
    } else if (id >= kTokenRoll1Type && id < kTokenRoll1Type + kRolls) {
      if (const WCHAR* n = Name(kMediaNames, t.value)) config.rollType[id - kTokenRoll1Type] = n;
    } else if (id == kTokenManualType) {
      if (const WCHAR* n = Name(kMediaNames, t.value)) config.manualType = n;
    } else if (id >= kTokenRoll1Stat && id < kTokenRoll1Stat + kRolls) {
      if (const WCHAR* n = Name(kRollStateNames, t.value)) config.rollStat[id - kTokenRoll1Stat] = n;
    } else if (id == kTokenManualStat) {
      if (const WCHAR* n = Name(kRollStateNames, t.value)) config.manualStat = n;
    } else if (id == kTokenAccountingMode) {
      config.accounting = Accounting(LineAt(buffer, t.value));
    } else if (id == kTokenFirmware) {
      std::string_view value = LineAt(buffer, t.value);
      config.firmware = platform::base::FromAnsi(value.substr(0, std::min<size_t>(value.size(), 31)));
    } else if (id == kTokenScanner) {
      config.scanner = LineAt(buffer, t.value) == "S900" ? u"S900" : u"Not Installed";
    } else if (id == kTokenModem) {
      config.modem = LineAt(buffer, t.value) == "MODEM" ? u"Modem" : u"Not Installed";
    } else if (id == kTokenFinisherType) {
      config.finisher = FinisherName(LineAt(buffer, t.value));
    } else if (id == kTokenFontTable) {
      // Five columns; the fourth is the quoted object name.
      config.fonts = NameList(TableAt(buffer, t.value), 3);
    } else if (id == kTokenStampTable) {
      // Four columns; the fourth is the quoted object name.
      config.stamps = NameList(TableAt(buffer, t.value), 3);
    } else if (id == kTokenFinisherModel) {
      SetField(record.model, std::size(record.model), LineAt(buffer, t.value), 63);
    } else if (id == kTokenFinisherVersion) {
      std::string_view version = LineAt(buffer, t.value);
      SetField(record.version, std::size(record.version), version == "0.0" ? "0.01" : version, 15);
    } else if (id == kTokenFinisherPrograms) {
      // The record has room for 32 programs; a larger count would make its
      // readers run past the 5426 bytes.
      record.programCount = static_cast<SHORT>(std::min<DWORD>(t.value, kFinisherPrograms));
    } else if (id == kTokenFinisherBins) {
      record.sortBins = static_cast<SHORT>(t.value);
    } else if (id == kTokenFinisherMinMargin) {
      record.minMargin = static_cast<SHORT>(t.value);
    } else if (id == kTokenFinisherMaxMargin) {
      record.margin = static_cast<SHORT>(t.value);
    } else if (id == kTokenProgramTable) {
      ApplyPrograms(record, TableAt(buffer, t.value));
    }
  }
}

Answer AnswerValue(const PORTCONFIG& config, std::u16string_view name, LPWSTR out, DWORD outSize,
                   LPDWORD returned) {
  constexpr Answer kNotAnswered{false, ERROR_INVALID_PARAMETER};
  if (returned == nullptr || (out == nullptr && outSize != 0)) return kNotAnswered;
  if (config.valid != 1) return kNotAnswered;

  auto text = [&](const WCHAR* value) {
    return value ? AnswerText(platform::base::View(value), out, outSize, returned) : kNotAnswered;
  };

  if (name == u"Printer Firmware Version Last Used") {
    return config.firmware ? AnswerText(*config.firmware, out, outSize, returned) : kNotAnswered;
  }
  if (name == u"Default Finisher Type") return text(config.finisher);
  if (name == u"Default Accounting") return text(config.accounting);
  if (name == u"ORV Fonts") {
    return config.fonts.empty() ? kNotAnswered : AnswerList(config.fonts, out, outSize, returned);
  }
  if (name == u"ORV Raster Stamps") {
    return config.stamps.empty() ? kNotAnswered : AnswerList(config.stamps, out, outSize, returned);
  }
  if (name == u"ORV Finisher") {
    if (config.finisherInfo.programCount < 1) return kNotAnswered;
    *returned = kFinisherRecordSize;
    if (outSize < kFinisherRecordSize) return {false, ERROR_INSUFFICIENT_BUFFER};
    std::memcpy(out, &config.finisherInfo, kFinisherRecordSize);
    return {true, 0};
  }
  if (name == u"Default Manual Feed Type") return text(config.manualType);
  if (name == u"Default Manual Feed Stat") return text(config.manualStat);
  if (name == u"Default Manual Feed Size") return text(config.manualSize);
  if (int roll = RollNumber(name, u" Size")) return text(config.rollSize[roll - 1]);
  if (int roll = RollNumber(name, u" Type")) return text(config.rollType[roll - 1]);
  if (int roll = RollNumber(name, u" Stat")) return text(config.rollStat[roll - 1]);
  return kNotAnswered;
}

}  // namespace orv::pjlmon
