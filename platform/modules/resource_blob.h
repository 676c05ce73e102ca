// The resource blob: every resource of one module, as the resource compiler
// (orv_rc) writes it and as the module carries it in its ELF section
// ".orvrsrc". The data of each resource is in its Windows binary form
// (string-table blocks, DLGTEMPLATE(EX), MENUITEMTEMPLATE, VS_VERSIONINFO,
// DIBs, icon groups), so LockResource hands callers what they expect.
//
// Layout (little-endian, every offset from the start of the blob):
//   BlobHeader                    at 0
//   BlobEntry[entryCount]         at entriesOffset
//   names                         a WORD count of characters, then UTF-16
//   data                          each resource's bytes, 4-aligned
// A type or name with the top bit set is a name: the low 31 bits are the
// offset of its text (kept in upper case, as Windows compares names).
// Otherwise it is a numeric id up to 0xFFFF.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/windef.h"

namespace platform::modules {

inline constexpr char kResourceSection[] = ".orvrsrc";
inline constexpr char kBlobMagic[8] = {'O', 'R', 'V', 'R', 'S', 'R', 'C', '1'};
inline constexpr uint32_t kBlobNameFlag = 0x80000000u;

#pragma pack(push, 1)
struct BlobHeader {
  char magic[8];
  uint32_t entryCount;
  uint32_t entriesOffset;
  uint32_t totalSize;  // the whole blob, header included
};
struct BlobEntry {
  uint32_t type;
  uint32_t name;
  uint16_t language;
  uint16_t reserved;
  uint32_t dataOffset;
  uint32_t dataSize;
};
#pragma pack(pop)
static_assert(sizeof(BlobHeader) == 20 && offsetof(BlobHeader, entriesOffset) == 12);
static_assert(sizeof(BlobEntry) == 20 && offsetof(BlobEntry, dataOffset) == 12);

// A type or name: a numeric id, or a text (upper case).
struct ResourceKey {
  WORD id = 0;
  std::u16string name;  // empty for an id
  bool IsId() const { return name.empty(); }
  bool operator==(const ResourceKey&) const = default;
};

// Reads a MAKEINTRESOURCE id, "#123" or a name (compared in upper case).
// nullopt for an empty name.
std::optional<ResourceKey> KeyFromParameter(LPCWSTR parameter);

struct ResourceRecord {
  ResourceKey type;
  ResourceKey name;
  WORD language = 0;
  std::span<const BYTE> data;  // into the blob
};

// A checked view of a blob. Parse refuses a blob whose header, entries, names
// or data ranges lie outside the bytes given.
class ResourceDirectory {
 public:
  static std::optional<ResourceDirectory> Parse(std::span<const BYTE> blob);
  const std::vector<ResourceRecord>& Records() const { return records; }
  // The first resource of that type and name (any language, or the given
  // one when language is not 0xFFFF), or nullptr.
  const ResourceRecord* Find(const ResourceKey& type, const ResourceKey& name,
                             WORD language = 0xFFFF) const;
  const ResourceRecord* FindFirstOfType(const ResourceKey& type) const;

 private:
  std::vector<ResourceRecord> records;
};

// Text index (0..15) of a string-table block: 16 texts, each a WORD length
// and that many characters. nullopt for an empty or missing text. The block
// must be 2-aligned in memory (resource data is).
std::optional<std::u16string_view> StringInBlock(std::span<const BYTE> block, UINT index);

// Builds a blob (used by the resource compiler and by tests).
class BlobWriter {
 public:
  void Add(const ResourceKey& type, const ResourceKey& name, WORD language, std::vector<BYTE> data);
  std::vector<BYTE> Finish() const;

 private:
  struct Pending {
    ResourceKey type, name;
    WORD language;
    std::vector<BYTE> data;
  };
  std::vector<Pending> pending;
};

// Little-endian readers over a span; they never read past its end.
inline bool ReadWord(std::span<const BYTE> in, size_t offset, WORD& out) {
  if (offset > in.size() || in.size() - offset < 2) return false;
  out = static_cast<WORD>(in[offset] | (in[offset + 1] << 8));
  return true;
}
inline bool ReadDword(std::span<const BYTE> in, size_t offset, DWORD& out) {
  if (offset > in.size() || in.size() - offset < 4) return false;
  out = static_cast<DWORD>(in[offset]) | (static_cast<DWORD>(in[offset + 1]) << 8) |
        (static_cast<DWORD>(in[offset + 2]) << 16) | (static_cast<DWORD>(in[offset + 3]) << 24);
  return true;
}

}  // namespace platform::modules
