// The finisher description record: the printer data values "Finisher%d" and
// "ORV Finisher", the built-in folder descriptions and what a finisher
// description file gives. Little-endian, 16-bit fields, UTF-16 text; a
// 498-byte header followed by the programs, 154 bytes each.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/include/windef.h"

namespace orv::settings {

struct FinisherProgram {
  WCHAR name[64];  // NUL-terminated (from a file at most 31 characters)
  WORD fanFoldStyle;
  WORD crossFoldStyle;
  WORD length;  // millimetres
  WORD width;   // millimetres
  WORD margin;  // millimetres
  WORD punchStyle;
  WORD tabStyle;
  WORD zero1;
  WORD titleBlock;
  WORD zero2[4];
};

// The header of a finisher description; `programCount` programs follow it.
struct FinisherRecord {
  WCHAR modelName[64];  // up to 63 characters; identifies the finisher in the list
  WCHAR unused[64];     // not set by the readers (zero)
  WCHAR version[16];    // up to 15 characters; "0.0" marks a built-in folder
  WORD sortBins;
  WORD titleBlock;
  WORD zero1;
  WORD margin;  // millimetres
  WORD zero2;
  WORD fanFoldStyles[32];
  WORD zero3;
  WORD crossFoldStyles[32];
  WORD zero4;
  WORD punchStyles[16];
  WORD zero5;
  WORD tabStyles[16];
  WORD programCount;
};

inline constexpr size_t kFinisherHeaderSize = 498;
inline constexpr size_t kFinisherProgramSize = 154;
// The block the language monitor's reported finisher is read into.
inline constexpr size_t kReportedFinisherSize = 5426;
inline constexpr size_t FinisherRecordSize(size_t programs) {
  return kFinisherHeaderSize + kFinisherProgramSize * programs;
}

static_assert(sizeof(FinisherProgram) == kFinisherProgramSize);
static_assert(offsetof(FinisherProgram, fanFoldStyle) == 128);
static_assert(offsetof(FinisherProgram, crossFoldStyle) == 130);
static_assert(offsetof(FinisherProgram, length) == 132);
static_assert(offsetof(FinisherProgram, width) == 134);
static_assert(offsetof(FinisherProgram, margin) == 136);
static_assert(offsetof(FinisherProgram, punchStyle) == 138);
static_assert(offsetof(FinisherProgram, tabStyle) == 140);
static_assert(offsetof(FinisherProgram, titleBlock) == 144);
static_assert(sizeof(FinisherRecord) == kFinisherHeaderSize);
static_assert(offsetof(FinisherRecord, version) == 256);
static_assert(offsetof(FinisherRecord, sortBins) == 288);
static_assert(offsetof(FinisherRecord, titleBlock) == 290);
static_assert(offsetof(FinisherRecord, margin) == 294);
static_assert(offsetof(FinisherRecord, fanFoldStyles) == 298);
static_assert(offsetof(FinisherRecord, crossFoldStyles) == 364);
static_assert(offsetof(FinisherRecord, punchStyles) == 430);
static_assert(offsetof(FinisherRecord, tabStyles) == 464);
static_assert(offsetof(FinisherRecord, programCount) == 496);
static_assert(FinisherRecordSize(32) == kReportedFinisherSize);

// One finisher description held in memory: exactly FinisherRecordSize(n)
// bytes, zero-initialised, suitably aligned for the record.
class Finisher {
 public:
  // A new, zeroed record with `programs` programs.
  explicit Finisher(size_t programs);
  // Checks stored bytes: at least the header, and room for every program the
  // header counts. Extra bytes are dropped. nullopt for a malformed record.
  static std::optional<Finisher> FromBytes(std::span<const BYTE> bytes);
  // A copy (the record is move-only so that list entries are never shared
  // by accident).
  Finisher Clone() const;

  FinisherRecord& Record() { return *reinterpret_cast<FinisherRecord*>(storage.get()); }
  const FinisherRecord& Record() const { return *reinterpret_cast<const FinisherRecord*>(storage.get()); }
  size_t ProgramCount() const { return Record().programCount; }
  FinisherProgram& Program(size_t index);
  const FinisherProgram& Program(size_t index) const;
  const BYTE* Bytes() const { return reinterpret_cast<const BYTE*>(storage.get()); }
  size_t Size() const { return size; }

  std::u16string_view ModelName() const;
  std::u16string_view Version() const;
  void SetModelName(std::u16string_view name);  // cut to 63 characters
  void SetVersion(std::u16string_view version);  // cut to 15 characters

 private:
  std::unique_ptr<WORD[]> storage;
  size_t size;
};

// Style names of description files; compared case-sensitively. An empty or
// unknown name gives 1.
WORD FanFoldStyleCode(std::u16string_view name);
WORD CrossFoldStyleCode(std::u16string_view name);
WORD PunchStyleCode(std::u16string_view name);
WORD TabStyleCode(std::u16string_view name);

inline constexpr WORD kUnknownStyle = 1;

// The built-in folder descriptions of finisher types 1 (ISO), 2 (ANSI) and
// 3 (ANSI special). Other types give nullopt.
std::optional<Finisher> BuiltInFolder(int finisherType);

inline constexpr std::u16string_view kBuiltInFolderModel = u"Carvell T50 Folder";
inline constexpr std::u16string_view kBuiltInFolderVersion = u"0.0";
// The version a reported finisher carries instead of "0.0", so that it is
// never taken for a built-in folder.
inline constexpr std::u16string_view kReportedFinisherVersion = u"0.24";

}  // namespace orv::settings
