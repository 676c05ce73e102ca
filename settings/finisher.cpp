/*
 * Builds, checks and copies finisher descriptions held as one flat block of 16-bit words: a header
 * with its programs directly behind it. A record comes either from stored bytes, which are
 * measured against their own program count before being copied, or from the constant fold tables,
 * which are written into a zeroed record field by field. Accessors reinterpret the same block, so
 * a change made through one is seen by the others. The style lookups stand apart from the records
 * and only turn names into codes.
 */
#include "settings/finisher.h"

#include <algorithm>
#include <cstring>

#include "platform/include/host/base.h"

namespace orv::settings {

// make_unique zeroes the words, so a field nobody sets reads as 0. The count is kept in 16 bits,
// so programs must not exceed 65535.
Finisher::Finisher(size_t programs) : size(FinisherRecordSize(programs)) {
  // WORD storage keeps the record's 16-bit fields aligned.
  storage = std::make_unique<WORD[]>((size + 1) / 2);
  Record().programCount = static_cast<WORD>(programs);
}

std::optional<Finisher> Finisher::FromBytes(std::span<const BYTE> bytes) {
  if (bytes.size() < kFinisherHeaderSize) return std::nullopt;
  WORD count;
  // Copied rather than read through a cast, because the caller's bytes need not be aligned for a
  // WORD.
  std::memcpy(&count, bytes.data() + offsetof(FinisherRecord, programCount), sizeof count);
  // A count of 5 needs 498 + 5 * 154 = 1268 bytes, so a 652-byte value claiming 5 is refused.
  if (bytes.size() < FinisherRecordSize(count)) return std::nullopt;
  Finisher f(count);
  std::memcpy(f.storage.get(), bytes.data(), f.size);
  return f;
}

// The copy is sized from programCount but filled with size bytes, so code writing through Record()
// must leave programCount as constructed.
Finisher Finisher::Clone() const {
  Finisher copy(ProgramCount());
  std::memcpy(copy.storage.get(), storage.get(), size);
  return copy;
}

// The index is not checked and must be below ProgramCount(). Program 1 starts at byte 498 + 154 =
// 652.
FinisherProgram& Finisher::Program(size_t index) {
  return *reinterpret_cast<FinisherProgram*>(reinterpret_cast<BYTE*>(storage.get()) + kFinisherHeaderSize +
                                             index * kFinisherProgramSize);
}

const FinisherProgram& Finisher::Program(size_t index) const {
  return *reinterpret_cast<const FinisherProgram*>(reinterpret_cast<const BYTE*>(storage.get()) +
                                                   kFinisherHeaderSize + index * kFinisherProgramSize);
}

// The field's length goes along because bytes taken by FromBytes may fill it without a NUL.
std::u16string_view Finisher::ModelName() const {
  return platform::base::FieldView(Record().modelName, std::size(Record().modelName));
}

std::u16string_view Finisher::Version() const {
  return platform::base::FieldView(Record().version, std::size(Record().version));
}

namespace {

// Clearing the whole field first leaves no tail of a longer old text and supplies the final NUL.
// The text must not point into the field itself, as it would be wiped before the copy.
template <size_t N>
void SetField(WCHAR (&field)[N], std::u16string_view text) {
  size_t n = std::min(text.size(), N - 1);
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.data(), n, field);
}

struct StyleName {
  const char16_t* name;
  WORD code;
};

// Compares whole names. No table uses code 1, so that result always means the name was not found.
template <size_t N>
WORD Lookup(const StyleName (&table)[N], std::u16string_view name) {
  for (const StyleName& s : table)
    if (name == s.name) return s.code;
  return kUnknownStyle;
}

constexpr StyleName kFanFold[] = {{u"NONE", 0},
                                  {u"FULL_FRONT_END_LEFT", 2},
                                  {u"FULL_BACK_END_LEFT", 3},
                                  {u"FULL_FRONT_AND_BACK_END_LEFT", 4},
                                  {u"TOP_PANEL_BINDING", 5},
                                  {u"MIN_COMP_HALF_BACK", 6},
                                  {u"MIN_COMP_INTERNAL", 7},
                                  {u"MIN_COMP_ENDLESS", 8}};
constexpr StyleName kCrossFold[] = {{u"NONE", 0},
                                    {u"Z_BACK_FROM_TOP", 2},
                                    {u"Z_FORWARD_FROM_TOP", 3},
                                    {u"Z_BACK_FROM_BOTTOM", 4},
                                    {u"Z_FORWARD_FROM_BOTTOM", 5},
                                    {u"C_BACK_FROM_TOP", 6},
                                    {u"C_FORWARD_FROM_TOP", 7},
                                    {u"C_BACK_FROM_BOTTOM", 8},
                                    {u"C_FORWARD_FROM_BOTTOM", 9},
                                    {u"WALLET", 10},
                                    {u"RESERVED", 11}};
constexpr StyleName kPunch[] = {{u"NONE", 0}, {u"PUNCH_2", 2}, {u"PUNCH_3", 3}, {u"PUNCH_4", 4}};
constexpr StyleName kTab[] = {{u"NONE", 0}, {u"TABS", 2}, {u"REINFORCEMENT_STRIP", 3}};

// One row of a built-in folder. It has no punch or tab style, so those stay 0 in the record.
struct FoldProgram {
  const char16_t* name;
  WORD fanFold, crossFold, length, width, margin, titleBlock;
};
constexpr FoldProgram kBypass = {u"FOLD_BYPASS", 0, 0, 0, 0, 0, 4};
constexpr FoldProgram kIsoFolds[] = {kBypass,
                                     {u"FOLD_210", 7, 4, 297, 210, 0, 4},
                                     {u"FOLD_190", 7, 4, 297, 210, 0, 4},
                                     {u"FOLD_190_MARGIN", 2, 4, 297, 190, 20, 4}};
constexpr FoldProgram kAnsiFolds[] = {kBypass,
                                      {u"FOLD_ANSI_A", 7, 4, 279, 216, 0, 4},
                                      {u"FOLD_7HALFX11", 7, 4, 279, 191, 0, 4},
                                      {u"FOLD_7HALFX11_MARGIN", 2, 4, 279, 191, 25, 4}};
constexpr FoldProgram kAnsiSpecialFolds[] = {
    kBypass, {u"FOLD_ANSI_A", 7, 4, 279, 216, 0, 4}, {u"FOLD_ARCH_A", 7, 4, 305, 229, 0, 4}};

// N comes from the table, so the program count always matches its rows: four rows give 498 + 616 =
// 1114 bytes.
template <size_t N>
Finisher MakeFolder(const FoldProgram (&programs)[N]) {
  Finisher f(N);
  f.SetModelName(kBuiltInFolderModel);
  f.SetVersion(kBuiltInFolderVersion);
  FinisherRecord& r = f.Record();
  r.sortBins = 1;
  r.titleBlock = 4;
  r.margin = 0;
  for (size_t i = 0; i < N; ++i) {
    FinisherProgram& p = f.Program(i);
    SetField(p.name, programs[i].name);
    p.fanFoldStyle = programs[i].fanFold;
    p.crossFoldStyle = programs[i].crossFold;
    p.length = programs[i].length;
    p.width = programs[i].width;
    p.margin = programs[i].margin;
    p.titleBlock = programs[i].titleBlock;
  }
  return f;
}

}  // namespace

void Finisher::SetModelName(std::u16string_view name) { SetField(Record().modelName, name); }
void Finisher::SetVersion(std::u16string_view version) { SetField(Record().version, version); }

WORD FanFoldStyleCode(std::u16string_view name) { return Lookup(kFanFold, name); }
WORD CrossFoldStyleCode(std::u16string_view name) { return Lookup(kCrossFold, name); }
WORD PunchStyleCode(std::u16string_view name) { return Lookup(kPunch, name); }
WORD TabStyleCode(std::u16string_view name) { return Lookup(kTab, name); }

std::optional<Finisher> BuiltInFolder(int finisherType) {
  switch (finisherType) {
    case 1:
      return MakeFolder(kIsoFolds);
    case 2:
      return MakeFolder(kAnsiFolds);
    case 3:
      return MakeFolder(kAnsiSpecialFolds);
    default:
      return std::nullopt;
  }
}

}  // namespace orv::settings
