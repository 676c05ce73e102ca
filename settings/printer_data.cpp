/*
 * Translates printer settings between the texts kept in the data store and the numeric codes used
 * in memory, and moves raw values in and out of that store. Table lookups give the codes; a code
 * outside its table is written as a marked number, so a writer has a text for each value.
 * PrinterDataReader sends its typed reads through Read, checks the registry type and size, and
 * only then hands the value to WriteBack. The typed writers all end in WriteRaw. LastError
 * describes the latest read, so it must be asked for before the next one.
 */
#include "settings/printer_data.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/include/winspool.h"
#include "platform/include/host/base.h"
#include "settings/variant.h"

namespace orv::settings {

namespace {

// Carries the code explicitly, so that two texts may share a code and codes may skip numbers, as
// in kMediaTexts.
template <class T>
struct TextCode {
  const char16_t* text;
  T code;
};

// Level 10 has no entry: it is what FirmwareLevelFromText returns for a text not found here, and
// FirmwareLevelText writes it separately.
constexpr TextCode<LONG> kFirmwareTexts[] = {{u"3.0", 0}, {u"4.0", 1}, {u"4.2", 2}, {u"5.0", 3},
                                             {u"6.0", 4}, {u"6.1", 5}, {u"6.2", 6}, {u"7.0", 7},
                                             {u"7.5", 8}, {u"8.0", 9}};
// The position is the code. A text inserted before the end would renumber the codes behind it.
constexpr const char16_t* kFinisherTypeTexts[] = {u"Not Installed", u"Gera Iso", u"Gera Ansi",
                                                  u"Gera Ansi Special", u"GFI Finisher"};
// Codes are positions here too, and the list is not sorted by width alone: "Roll 42in" is 10,
// "Roll A1" is 20.
constexpr const char16_t* kRollSizeTexts[] = {
    u"Roll 11in", u"Roll 12in", u"Roll 17in", u"Roll 18in", u"Roll 22in",  u"Roll 24in", u"Roll 30in",
    u"Roll 34in", u"Roll 36in", u"Roll 38in", u"Roll 42in", u"Roll 44in",  u"Roll 48in", u"Roll 50in",
    u"Roll 53in", u"Roll 54in", u"Roll A3",   u"Roll B3",   u"Roll A2",    u"Roll B2",   u"Roll A1",
    u"Roll 620mm", u"Roll B1",  u"Roll 750mm", u"Roll A0",  u"Roll 860mm", u"Roll 880mm", u"Roll 900mm"};
static_assert(std::size(kRollSizeTexts) == 28);
// Read table; "Paper" and "Bond" both read as 0. Code 3 ("Any") has no text.
constexpr TextCode<LONG> kMediaTexts[] = {{u"Paper", 0},
                                          {u"Bond", 0},
                                          {u"Vellum", 1},
                                          {u"Film", 2},
                                          {u"PRODUCTION_360", 4},
                                          {u"PRESENTATION_360", 5},
                                          {u"PRESENTATION_720", 6},
                                          {u"REINFORCED_PAPER_360", 7},
                                          {u"WHITE_MATTE_FILM_360", 8},
                                          {u"BACKLIT_FILM_360/720", 9},
                                          {u"POLY_CLOTH_360", 10},
                                          {u"POLY_CANVAS_360", 11},
                                          {u"PSV_360", 12},
                                          {u"PHOTOGLOSSY_PAPER_360", 13},
                                          {u"90_GM_GA_PAPER_360", 14},
                                          {u"OUTDOOR_PAPER_360", 15},
                                          {u"DISPLAY_PAPER_720", 16},
                                          {u"BACKLIT_FILM_360", 17},
                                          {u"BACKLIT_FILM_720", 18},
                                          {u"LINE_ART_360", 19}};
constexpr const char16_t* kRollStatTexts[] = {u"None", u"Full", u"Low", u"Empty"};
constexpr const char16_t* kPaperTexts[] = {
    u"Letter", u"Ledger", u"Ansi A", u"Ansi B", u"Ansi C", u"Ansi D", u"Ansi E", u"Arch A",
    u"Arch B", u"Arch C", u"Arch D", u"Arch E", u"Arch 30", u"Iso A0", u"Iso A1", u"Iso A2",
    u"Iso A3", u"Iso A4", u"Iso B1", u"Iso B2", u"Iso B3", u"Iso B4"};
// PaperPositionText repeats this count as a literal, so a changed table has to be matched there.
static_assert(std::size(kPaperTexts) == 22);

// Compares whole texts exactly, including case, and gives the position of the first match.
template <size_t N>
std::optional<LONG> IndexOf(const char16_t* const (&table)[N], std::u16string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (text == table[i]) return static_cast<LONG>(i);
  return std::nullopt;
}

// The sign is checked before the cast to size_t, which would turn a negative index into a huge
// one.
template <size_t N>
std::u16string TextAt(const char16_t* const (&table)[N], LONG index) {
  if (index >= 0 && static_cast<size_t>(index) < N) return table[index];
  return UnnamedCodeText(index);
}

}  // namespace

std::u16string DecimalText(long long value) {
  std::u16string text;
  // Negating in unsigned arithmetic also works for the most negative value, whose magnitude does
  // not fit in a long long.
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
  // The body runs before the test, so 0 gives "0" and not an empty text.
  do {
    // Digits come out lowest first and are put in front: 42 gives "2", then "42".
    text.insert(text.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text.insert(text.begin(), u'-');
  return text;
}

// The digits start at the second character, which is where FinisherTypeFromText begins to read: 7
// becomes "<7>?" and reads back as 7.
std::u16string UnnamedCodeText(LONG code) {
  std::u16string text(u"<");
  text += DecimalText(code);
  text += u">?";
  return text;
}

// The value-name formats hold one "%d" ("Default Roll%d Size", "UserForm%d").
std::u16string NumberedName(const char16_t* format, int number) {
  std::u16string name(format);
  // Only the first "%d" is replaced; a format without one is returned unchanged.
  if (size_t at = name.find(u"%d"); at != std::u16string::npos) name.replace(at, 2, DecimalText(number));
  return name;
}

// nullopt keeps an unknown text distinct from "Off", so the caller can leave its field alone.
std::optional<LONG> OnOffFromText(std::u16string_view text) {
  if (text == u"Off") return 0;
  if (text == u"On") return 1;
  return std::nullopt;
}
std::u16string OnOffText(bool on) { return on ? u"On" : u"Off"; }

std::optional<LONG> DistanceUnitsFromText(std::u16string_view text) {
  if (text == u"Inch") return 0;
  if (text == u"Millimeter") return 1;
  return std::nullopt;
}
std::u16string DistanceUnitsText(LONG units) {
  if (units == 0) return u"Inch";
  if (units == 1) return u"Millimeter";
  return UnnamedCodeText(units);
}

// A text missing from the table gives 10 even when it lies between known levels, as "4.1" does.
LONG FirmwareLevelFromText(std::u16string_view text) {
  for (const auto& f : kFirmwareTexts)
    if (text == f.text) return f.code;
  return 10;
}
std::u16string FirmwareLevelText(LONG level) {
  for (const auto& f : kFirmwareTexts)
    if (level == f.code) return f.text;
  if (level == 10) return u"9.0";
  return UnnamedCodeText(level);
}

LONG FinisherTypeFromText(std::u16string_view text) {
  if (auto i = IndexOf(kFinisherTypeTexts, text)) return *i;
  // Any other text: the number written from its second character on.
  std::u16string_view digits = text.size() > 1 ? text.substr(1, 20) : std::u16string_view();
  // strtol needs narrow characters. A non-ASCII one becomes '?', which ends the number: "<7>?" is
  // parsed from "7>?" and gives 7. A text of one character leaves nothing to parse and gives 0.
  std::string ascii;
  for (char16_t c : digits) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return static_cast<LONG>(std::strtol(ascii.c_str(), nullptr, 10));
}
std::u16string FinisherTypeText(LONG type) { return TextAt(kFinisherTypeTexts, type); }

std::optional<LONG> RollSizeFromText(std::u16string_view text) { return IndexOf(kRollSizeTexts, text); }
std::u16string RollSizeText(LONG code) { return TextAt(kRollSizeTexts, code); }

LONG MediaFromText(std::u16string_view text) {
  for (const auto& m : kMediaTexts)
    if (text == m.text) return m.code;
  return 0;
}
std::u16string MediaText(LONG code) {
  // "Paper" and "Bond" share code 0, so a value read as "Bond" is written as "Paper".
  if (code == 0) return u"Paper";
  for (const auto& m : kMediaTexts)
    if (m.code == code) return m.text;
  return UnnamedCodeText(code);
}

std::optional<LONG> RollStatFromText(std::u16string_view text) { return IndexOf(kRollStatTexts, text); }
std::u16string RollStatText(LONG stat) { return TextAt(kRollStatTexts, stat); }

LONG PaperPositionFromText(std::u16string_view text) {
  // Positions count from 1: "Iso A4" has index 17 and gives 18.
  if (auto i = IndexOf(kPaperTexts, text)) return *i + 1;
  return 1;
}
std::u16string PaperPositionText(LONG position) {
  if (position >= 1 && position <= 22) return kPaperTexts[position - 1];
  return UnnamedCodeText(position);
}

// ---- reading --------------------------------------------------------------------

PrinterDataReader::PrinterDataReader(HANDLE printer, bool writeBack)
    : printer(printer), writeBack(writeBack && !kKernelMode) {}

DWORD PrinterDataReader::Read(std::u16string_view name, DWORD bufferSize, RawValue& value, DWORD& needed) {
  // The copy supplies the terminating NUL that a string_view need not have, and a pointer to
  // writable characters.
  std::u16string n(name);
  value.data.assign(bufferSize, 0);
  DWORD type = REG_NONE;
  needed = 0;
  DWORD err;
  if constexpr (kKernelMode)
    err = EngGetPrinterData(printer, n.data(), &type, value.data.data(), bufferSize, &needed);
  else
    err = GetPrinterDataW(printer, n.data(), &type, value.data.data(), bufferSize, &needed);
  value.type = type;
  // Trims the buffer to the bytes delivered, so callers can check the size. After a failed read
  // the buffer keeps its full length and must not be used as a value.
  if (err == ERROR_SUCCESS) value.data.resize(std::min(needed, bufferSize));
  return err;
}

// The result of the write is dropped: a failed store changes neither the value returned nor
// lastError.
void PrinterDataReader::WriteBack(std::u16string_view name, const RawValue& value) {
  if (writeBack) WriteRaw(printer, name, value.type, value.data);
}

std::optional<std::u16string> PrinterDataReader::Text(std::u16string_view name) {
  RawValue v;
  DWORD needed = 0;
  lastError = Read(name, kTextBufferBytes, v, needed);
  bool cut = false;
  // (Values beyond 1 MiB are not texts this library wrote; they read as missing.)
  if (lastError == ERROR_MORE_DATA && needed > kTextBufferBytes && needed <= (1u << 20)) {
    // Larger than the buffer: keep what fits, with its last character NUL.
    DWORD size = needed;
    lastError = Read(name, size, v, needed);
    if (lastError == ERROR_SUCCESS) {
      // Keeps 8192 bytes, or 4096 characters, of which the last is dropped below. A text of 5000
      // characters thus gives 4095.
      v.data.resize(kTextBufferBytes);
      cut = true;
    }
  }
  if (lastError != ERROR_SUCCESS) return std::nullopt;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) {
    lastError = ERROR_INVALID_DATA;
    return std::nullopt;
  }
  // An odd last byte is left out by the division.
  size_t chars = v.data.size() / 2;
  if (cut) chars -= 1;
  std::u16string text(chars, u'\0');
  std::memcpy(text.data(), v.data.data(), chars * 2);
  // Values may be stored with or without a NUL; the text ends at the first one or at the end of
  // the data.
  if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  // Storing a cut value would replace the full text with its beginning.
  if (!cut) WriteBack(name, v);
  return text;
}

std::optional<DWORD> PrinterDataReader::Dword(std::u16string_view name) {
  RawValue v;
  DWORD needed = 0;
  lastError = Read(name, sizeof(DWORD), v, needed);
  if (lastError != ERROR_SUCCESS) return std::nullopt;
  // The buffer holds just four bytes, so a longer value already fails in Read; this catches
  // shorter ones and other types.
  if (v.type != REG_DWORD || v.data.size() != sizeof(DWORD)) {
    lastError = ERROR_INVALID_DATA;
    return std::nullopt;
  }
  DWORD value;
  std::memcpy(&value, v.data.data(), sizeof value);
  WriteBack(name, v);
  return value;
}

std::optional<std::vector<BYTE>> PrinterDataReader::Binary(std::u16string_view name, DWORD initialSize,
                                                            DWORD maxSize) {
  RawValue v;
  DWORD needed = 0;
  lastError = Read(name, initialSize, v, needed);
  if (lastError == ERROR_MORE_DATA || lastError == ERROR_INSUFFICIENT_BUFFER) {
    // A required size that is no larger than the buffer just refused makes no sense, and one above
    // maxSize would let stored data dictate the allocation.
    if (needed <= initialSize || needed > maxSize) {
      lastError = ERROR_INVALID_DATA;
      return std::nullopt;
    }
    // The buffer size is passed by value, so Read can reset `needed` through its reference. There
    // is no third try: a value that grew in between is reported as an error.
    lastError = Read(name, needed, v, needed);
  }
  if (lastError != ERROR_SUCCESS) return std::nullopt;
  if (v.type != REG_BINARY) {
    lastError = ERROR_INVALID_DATA;
    return std::nullopt;
  }
  WriteBack(name, v);
  // The move comes after WriteBack, which still needs the bytes.
  return std::move(v.data);
}

// ---- writing -------------------------------------------------------------------------

DWORD WriteRaw(HANDLE printer, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  if constexpr (kKernelMode) {
    (void)printer;
    (void)name;
    (void)type;
    (void)data;
    return ERROR_NOT_SUPPORTED;
  } else {
    std::u16string n(name);
    // The data pointer of an empty span may be null; this byte supplies an address while the size
    // passed stays 0.
    static BYTE empty = 0;
    return SetPrinterDataW(printer, n.data(), type, data.empty() ? &empty : const_cast<BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
  }
}

DWORD WriteText(HANDLE printer, std::u16string_view name, std::u16string_view text) {
  // The size is in bytes, two per character: "On" takes 4. Text finds the end from the size, so no
  // NUL is needed.
  return WriteRaw(printer, name, REG_SZ,
                  std::span<const BYTE>(reinterpret_cast<const BYTE*>(text.data()), text.size() * 2));
}

DWORD WriteDword(HANDLE printer, std::u16string_view name, DWORD value) {
  return WriteRaw(printer, name, REG_DWORD,
                  std::span<const BYTE>(reinterpret_cast<const BYTE*>(&value), sizeof value));
}

DWORD WriteBinary(HANDLE printer, std::u16string_view name, std::span<const BYTE> data) {
  return WriteRaw(printer, name, REG_BINARY, data);
}

}  // namespace orv::settings
