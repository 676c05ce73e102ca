// Reading finisher description files into finisher records. The profile
// text is parsed here rather than key by key through GetPrivateProfileStringW,
// so that every value keeps the line it came from for the refusal message.
// Lookups follow the profile rules: section and key names without regard to
// case, the first of a name wins, values trimmed and unquoted.
#include "plotui/finisher_file.h"

#include <algorithm>
#include <vector>

#include "platform/include/fileapi.h"
#include "platform/include/host/base.h"
#include "platform/include/winuser.h"

namespace orv::plotui {
namespace {

using platform::base::EqualsIgnoreCase;
using settings::Finisher;
using settings::FinisherProgram;
using settings::FinisherRecord;

// Field lengths of the record, in characters without the NUL.
constexpr size_t kModelChars = 63;
constexpr size_t kVersionChars = 15;
constexpr size_t kProgramNameChars = 31;
// This limits the text handed to the style tables, not a field of the record, which keeps only the
// resulting code.
constexpr size_t kStyleNameChars = 255;

// Key and value are copies, not views, because the decoded text is a temporary that is gone once
// Parse returns.
struct Entry {
  size_t line;
  std::u16string key, value;
};
// The line is that of the header, used when a key is missing and has no line of its own. Entries
// stay in file order with repeats kept, which lets FindEntry return the first.
struct Section {
  size_t line;
  std::u16string name;
  std::vector<Entry> entries;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The result points into the caller's text, which has to outlive it.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Removes one pair of matching quotes: "A4" in quotes becomes A4, while a single quote character
// or a mixed pair stays as it is. Trimming comes before this, so blanks inside the quotes are
// kept.
std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
    return value.substr(1, value.size() - 2);
  return value;
}

// The byte order mark decides the encoding: UTF-16 in either byte order, or UTF-8. Without a mark
// the bytes are read as ANSI.
std::u16string Decode(std::span<const BYTE> bytes) {
  auto starts = [&](std::initializer_list<BYTE> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    const bool little = bytes[0] == 0xFF;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // An odd last byte is no character.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]));
    return text;
  }
  std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (starts({0xEF, 0xBB, 0xBF})) return platform::base::FromUtf8(narrow.substr(3));
  return platform::base::FromAnsi(narrow);
}

// Splits the text into sections with their entries. Nothing is refused here: odd lines are stored
// or skipped, and the callers judge the values they need.
std::vector<Section> Parse(std::u16string_view text) {
  std::vector<Section> sections;
  size_t pos = 0, lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = Trim(text.substr(pos, end - pos));
    // CR LF ends one line.
    pos = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
    // Counted before any line is skipped, so blank lines and comments count too and the number
    // matches what an editor shows.
    ++lineNumber;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      size_t close = line.find(u']');
      // The count leaves out both brackets: in "[Tab]" the closing one is at 4, so 3 characters
      // are taken from position 1. Without a closing bracket the rest of the line is the name.
      std::u16string_view name = Trim(line.substr(1, close == std::u16string_view::npos ? close : close - 1));
      sections.push_back(Section{lineNumber, std::u16string(name), {}});
      continue;
    }
    // Lines before the first section belong to none.
    if (sections.empty()) continue;
    // The first equals sign divides the line, so "A=B=C" gives key A and value B=C. A line without
    // one becomes a key with an empty value.
    size_t equals = line.find(u'=');
    std::u16string_view key = Trim(line.substr(0, equals));
    std::u16string_view value = equals == std::u16string_view::npos ? u"" : Unquote(Trim(line.substr(equals + 1)));
    sections.back().entries.push_back(Entry{lineNumber, std::u16string(key), std::u16string(value)});
  }
  return sections;
}

const Section* FindSection(const std::vector<Section>& sections, std::u16string_view name) {
  for (const Section& section : sections)
    if (EqualsIgnoreCase(section.name, name)) return &section;
  return nullptr;
}

// A null section is allowed and acts like one without keys, which is how a program with no section
// gets its defaults.
const Entry* FindEntry(const Section* section, std::u16string_view key) {
  if (!section) return nullptr;
  for (const Entry& entry : section->entries)
    if (EqualsIgnoreCase(entry.key, key)) return &entry;
  return nullptr;
}

std::u16string Quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

std::u16string LineText(size_t line) {
  return u"line " + platform::base::FromUtf8(std::to_string(line)) + u": ";
}

// A decimal number with an optional sign and nothing after it.
std::optional<long long> DecimalValue(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // The sign is already gone, so a lone "-" is refused as empty. Ten digits at most keep the value
  // below 10,000,000,000, which a long long holds without overflow. Leading zeros count as digits.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return negative ? -value : value;
}

// Reads one section's keys, noting the first refusal.
class Reader {
 public:
  // Keeps only a pointer, which may be null; the parsed sections must outlive the reader.
  explicit Reader(const Section* section) : section(section) {}

  // A number for a 16-bit field; a missing key reads as 0.
  WORD Field(std::u16string_view key) {
    const Entry* entry = FindEntry(section, key);
    if (!entry) return 0;
    auto value = DecimalValue(entry->value);
    // A bad value is noted and read as 0, and reading goes on; the caller must look at error
    // before using the result. 65535 passes, 65536 does not.
    if (!value || *value < 0 || *value > 0xFFFF) {
      Refuse(entry->line, Quoted(key) + u" must be a number from 0 to 65535, not " + Quoted(entry->value));
      return 0;
    }
    return static_cast<WORD>(*value);
  }
  // How many numbered keys follow; a missing key reads as 0.
  long long Count(std::u16string_view key) {
    const Entry* entry = FindEntry(section, key);
    if (!entry) return 0;
    auto value = DecimalValue(entry->value);
    if (!value) {
      Refuse(entry->line, Quoted(key) + u" must be a number, not " + Quoted(entry->value));
      return 0;
    }
    // The range is not checked here: ReadStyles caps a large count at its slots, and with a
    // negative one its loop does not run.
    return *value;
  }
  // A text cut to `chars` characters; a missing key reads as empty.
  std::u16string Text(std::u16string_view key, size_t chars) const {
    const Entry* entry = FindEntry(section, key);
    return entry ? entry->value.substr(0, chars) : std::u16string();
  }
  const Entry* Find(std::u16string_view key) const { return FindEntry(section, key); }

  void Refuse(size_t line, std::u16string why) {
    // Later refusals are dropped, so the message names the first one met.
    if (error.empty()) error = LineText(line) + why;
  }

  const Section* section;
  std::u16string error;
};

// Slots 1…count of a style kind, each converted by its table; slots the
// record does not have are not read.
template <size_t N>
void ReadStyles(Reader& reader, std::u16string_view kind, WORD (&slots)[N], WORD (*code)(std::u16string_view)) {
  // With "Punch" at 2, keys Punch1 and Punch2 fill slots 0 and 1. Slots above the count are not
  // written. A numbered key that is missing passes empty text to the table.
  const long long count = std::min<long long>(reader.Count(kind), static_cast<long long>(N));
  for (long long k = 1; k <= count; ++k) {
    std::u16string key = std::u16string(kind) + platform::base::FromUtf8(std::to_string(k));
    slots[k - 1] = code(reader.Text(key, kStyleNameChars));
  }
}

// Reads a program's own section through a second Reader, then hands its refusal to the main one
// unless that already holds an earlier one. The name copy adds no NUL and has no bound; the caller
// has cut it to kProgramNameChars.
void FillProgram(FinisherProgram& program, std::u16string_view name, const Section* section, Reader& into) {
  std::copy(name.begin(), name.end(), program.name);
  Reader reader(section);
  program.width = reader.Field(u"Width");
  program.length = reader.Field(u"Length");
  program.margin = reader.Field(u"Margin");
  program.titleBlock = reader.Field(u"TitleBlock");
  program.fanFoldStyle = settings::FanFoldStyleCode(reader.Text(u"Accordion", kStyleNameChars));
  program.crossFoldStyle = settings::CrossFoldStyleCode(reader.Text(u"Cross", kStyleNameChars));
  program.punchStyle = settings::PunchStyleCode(reader.Text(u"Punch", kStyleNameChars));
  program.tabStyle = settings::TabStyleCode(reader.Text(u"Tab", kStyleNameChars));
  if (into.error.empty()) into.error = reader.error;
}

}  // namespace

// Works in stages: size, decoding and parsing, the required keys of [Finisher], then the record
// itself. A refusal returns with error set and finisher left empty, which is what
// AddFinisherFromFile tests.
FinisherFileResult ParseFinisherDescription(std::span<const BYTE> bytes) {
  FinisherFileResult result;
  if (bytes.size() > kMaxFinisherFileBytes) {
    result.error = u"the file is too large for a finisher description";
    return result;
  }
  // Kept for the whole method, since head and the readers point into it.
  const std::vector<Section> sections = Parse(Decode(bytes));
  const Section* head = FindSection(sections, u"Finisher");
  if (!head) {
    result.error = u"there is no [Finisher] section";
    return result;
  }
  Reader reader(head);
  const std::u16string model = reader.Text(u"Model", kModelChars);
  const std::u16string version = reader.Text(u"Version", kVersionChars);
  for (auto [key, text] : {std::pair{u"Model", &model}, std::pair{u"Version", &version}}) {
    // A missing key and one with an empty value are refused alike, with the line of the section
    // header.
    if (text->empty()) {
      result.error = LineText(head->line) + u"the [Finisher] section gives no " + Quoted(key);
      return result;
    }
  }
  const Entry* programsEntry = reader.Find(u"Programs");
  if (!programsEntry) {
    result.error = LineText(head->line) + u"the [Finisher] section gives no \"Programs\"";
    return result;
  }
  // The count decides the record's size: checked before anything is made of it.
  auto programs = DecimalValue(programsEntry->value);
  if (!programs || *programs < 1 || *programs > kMaxFinisherPrograms) {
    result.error = LineText(programsEntry->line) + u"\"Programs\" must be a number from 1 to " +
                   platform::base::FromUtf8(std::to_string(kMaxFinisherPrograms)) + u", not " +
                   Quoted(programsEntry->value);
    return result;
  }

  Finisher finisher(static_cast<size_t>(*programs));
  // A reference into finisher, so all writing through it must be done before finisher is moved
  // into the result.
  FinisherRecord& record = finisher.Record();
  finisher.SetModelName(model);
  finisher.SetVersion(version);
  record.programCount = static_cast<WORD>(*programs);
  record.margin = reader.Field(u"Margin");
  record.sortBins = reader.Field(u"Bin");
  record.titleBlock = reader.Field(u"Titleblock");
  ReadStyles(reader, u"Accordion", record.fanFoldStyles, settings::FanFoldStyleCode);
  ReadStyles(reader, u"Cross", record.crossFoldStyles, settings::CrossFoldStyleCode);
  ReadStyles(reader, u"Punch", record.punchStyles, settings::PunchStyleCode);
  ReadStyles(reader, u"Tab", record.tabStyles, settings::TabStyleCode);
  // Keys count from 1 and the record's programs from 0: Program1 names the section that fills
  // program 0.
  for (long long k = 1; k <= *programs; ++k) {
    std::u16string name = reader.Text(u"Program" + platform::base::FromUtf8(std::to_string(k)), kProgramNameChars);
    // A program whose section is missing has zero sizes and unknown styles.
    FillProgram(finisher.Program(static_cast<size_t>(k - 1)), name, FindSection(sections, name), reader);
  }
  if (!reader.error.empty()) {
    result.error = reader.error;
    return result;
  }
  result.finisher = std::move(finisher);
  return result;
}

// Loads the file into memory and passes it to ParseFinisherDescription; its own refusals have no
// line number, as no text has been read yet.
FinisherFileResult ReadFinisherDescriptionFile(std::u16string_view path) {
  FinisherFileResult result;
  // CreateFileW needs a terminated string, which a view does not promise.
  std::u16string name(path);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = u"the file cannot be opened";
    return result;
  }
  // Closes the file on every return below.
  platform::base::UniqueKernelHandle owned(file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    result.error = u"the file cannot be read";
    return result;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory. The parser
  // repeats the check for callers that pass it bytes directly.
  if (static_cast<unsigned long long>(size.QuadPart) > kMaxFinisherFileBytes) {
    result.error = u"the file is too large for a finisher description";
    return result;
  }
  std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  // An empty file skips the read and is refused by the parser for having no [Finisher] section.
  if (!bytes.empty() && !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    result.error = u"the file cannot be read";
    return result;
  }
  // Cuts the buffer to what was actually read, so no trailing zero bytes reach the parser if the
  // file got shorter meanwhile.
  bytes.resize(std::min<size_t>(got, bytes.size()));
  return ParseFinisherDescription(bytes);
}

// Returns the value AddFinisher gives the new finisher, or 0 after showing a message when the file
// is refused or the model takes no more.
int AddFinisherFromFile(settings::ModelInfo& model, HANDLE printer, std::u16string_view path, HWND owner) {
  FinisherFileResult read = ReadFinisherDescriptionFile(path);
  std::u16string caption(model.LoadText(kTextAddFinishingError));
  if (!read.finisher) {
    std::u16string text = std::u16string(path) + u" is not added.\n" + read.error + u".";
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return 0;
  }
  const int value = model.AddFinisher(std::move(*read.finisher));
  if (value == 0) {
    std::u16string text(model.LoadText(kTextTooManyFinishers));
    MessageBoxW(GetDesktopWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return 0;
  }
  // Written only once the model has accepted the finisher, so a refusal leaves the printer's
  // stored list alone.
  model.WriteFinisherList(printer);
  return value;
}

}  // namespace orv::plotui
