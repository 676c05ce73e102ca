/*
 * Packs resources into one flat byte blob and reads such a blob back as a searchable list.
 * BlobWriter queues resources in Add and lays them out in Finish; ResourceDirectory::Parse checks
 * a blob and builds records whose data spans point into the caller's bytes, so those bytes must
 * outlive the directory. KeyFromParameter turns a caller's type or name into the key form that
 * Find and FindFirstOfType compare. Writer, reader and key building share one upper-casing rule,
 * so names match whatever ASCII case they were given in.
 */
#include "platform/modules/resource_blob.h"

#include <algorithm>

namespace platform::modules {
namespace {

// Folds ASCII letters only; other characters must match exactly. A change here alters stored names
// and lookups alike.
WCHAR Upper(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; }

void PutWord(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
// Overwrites four existing bytes, lowest first, so the buffer must already reach at + 4.
void SetDword(std::vector<BYTE>& out, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Align4(std::vector<BYTE>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Decodes the type or name field of an entry: 6 is the id 6, while 0x80000028 has the flag set and
// sends the read to offset 40.
std::optional<ResourceKey> ReadKey(std::span<const BYTE> blob, uint32_t value) {
  ResourceKey key;
  if ((value & kBlobNameFlag) == 0) {
    if (value > 0xFFFF) return std::nullopt;
    key.id = static_cast<WORD>(value);
    return key;
  }
  size_t offset = value & ~kBlobNameFlag;
  WORD count = 0;
  // A count of zero is refused because a key with an empty name would pass for a numeric id.
  if (!ReadWord(blob, offset, count) || count == 0) return std::nullopt;
  // ReadWord has shown that two bytes exist at offset, so this subtraction cannot wrap.
  if ((blob.size() - offset - 2) / 2 < count) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    WORD c = 0;
    ReadWord(blob, offset + 2 + 2u * i, c);
    key.name.push_back(Upper(static_cast<WCHAR>(c)));
  }
  return key;
}

}  // namespace

std::optional<ResourceKey> KeyFromParameter(LPCWSTR parameter) {
  ResourceKey key;
  if (IS_INTRESOURCE(parameter)) {
    key.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(parameter));
    return key;
  }
  std::u16string_view text(parameter);
  if (text.empty()) return std::nullopt;
  if (text[0] == u'#') {
    // "#123" names the numeric id 123, as Windows reads it.
    DWORD value = 0;
    if (text.size() < 2) return std::nullopt;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') return std::nullopt;
      value = value * 10 + static_cast<DWORD>(c - u'0');
      // Testing after each digit keeps value from wrapping however long the text is: "#65536" runs
      // 6, 65, 655, 6553, 65536 and stops here.
      if (value > 0xFFFF) return std::nullopt;
    }
    key.id = static_cast<WORD>(value);
    return key;
  }
  for (char16_t c : text) key.name.push_back(Upper(c));
  return key;
}

std::optional<ResourceDirectory> ResourceDirectory::Parse(std::span<const BYTE> blob) {
  if (blob.size() < sizeof(BlobHeader)) return std::nullopt;
  BlobHeader header;
  std::memcpy(&header, blob.data(), sizeof header);
  if (std::memcmp(header.magic, kBlobMagic, sizeof kBlobMagic) != 0) return std::nullopt;
  if (header.totalSize < sizeof(BlobHeader) || header.totalSize > blob.size()) return std::nullopt;
  // Bytes after totalSize are cut off here, so the range checks below work against the declared
  // size.
  blob = blob.first(header.totalSize);
  // The offset is compared first so the subtraction cannot wrap, and dividing by the entry size
  // avoids a product that could overflow.
  if (header.entriesOffset > blob.size() ||
      (blob.size() - header.entriesOffset) / sizeof(BlobEntry) < header.entryCount) {
    return std::nullopt;
  }
  ResourceDirectory directory;
  directory.records.reserve(header.entryCount);
  for (uint32_t i = 0; i < header.entryCount; ++i) {
    BlobEntry entry;
    // Copied out rather than read in place, since entriesOffset is not required to be aligned.
    std::memcpy(&entry, blob.data() + header.entriesOffset + i * sizeof(BlobEntry), sizeof entry);
    // Resource data is 4-aligned, as Windows keeps it: texts in it are read
    // as WCHARs in place.
    if (entry.dataOffset % 4 != 0 || entry.dataOffset > blob.size() ||
        blob.size() - entry.dataOffset < entry.dataSize) {
      return std::nullopt;
    }
    auto type = ReadKey(blob, entry.type);
    auto name = ReadKey(blob, entry.name);
    if (!type || !name) return std::nullopt;
    directory.records.push_back(ResourceRecord{std::move(*type), std::move(*name), entry.language,
                                               blob.subspan(entry.dataOffset, entry.dataSize)});
  }
  return directory;
}

std::optional<std::u16string_view> StringInBlock(std::span<const BYTE> block, UINT index) {
  size_t offset = 0;
  // Texts vary in length and have no index, so each earlier one must be stepped over. With lengths
  // 3 and 0 in front, text 2 has its length word at 2 + 6 + 2 = 10 and its characters at 12.
  for (UINT i = 0; i <= index && i < 16; ++i) {
    WORD length = 0;
    if (!ReadWord(block, offset, length) || (block.size() - offset - 2) / 2 < length) return std::nullopt;
    if (i == index) {
      if (length == 0) return std::nullopt;
      return std::u16string_view(reinterpret_cast<const char16_t*>(block.data() + offset + 2), length);
    }
    offset += 2 + 2u * length;
  }
  return std::nullopt;
}

// Scans in entry order, which for a BlobWriter blob is the order of the Add calls; that order
// decides which language wins when none is asked for.
const ResourceRecord* ResourceDirectory::Find(const ResourceKey& type, const ResourceKey& name,
                                              WORD language) const {
  for (const ResourceRecord& record : records) {
    if (record.type == type && record.name == name && (language == 0xFFFF || record.language == language)) {
      return &record;
    }
  }
  return nullptr;
}

const ResourceRecord* ResourceDirectory::FindFirstOfType(const ResourceKey& type) const {
  for (const ResourceRecord& record : records) {
    if (record.type == type) return &record;
  }
  return nullptr;
}

void BlobWriter::Add(const ResourceKey& type, const ResourceKey& name, WORD language,
                     std::vector<BYTE> data) {
  pending.push_back(Pending{type, name, language, std::move(data)});
}

// Places the names after the entry table, then the data. One resource with an id type, the name
// "ab" and 5 data bytes gives a name at 40 (20 + 20), data at 48 after padding from 46, and a
// total size of 56.
std::vector<BYTE> BlobWriter::Finish() const {
  // The header and the entry table at their final size, so nothing moves
  // while the header is filled in.
  std::vector<BYTE> out(sizeof(BlobHeader) + pending.size() * sizeof(BlobEntry), 0);
  std::memcpy(out.data(), kBlobMagic, sizeof kBlobMagic);
  SetDword(out, offsetof(BlobHeader, entryCount), static_cast<DWORD>(pending.size()));
  SetDword(out, offsetof(BlobHeader, entriesOffset), sizeof(BlobHeader));

  auto putKey = [&out](const ResourceKey& key) -> uint32_t {
    if (key.IsId()) return key.id;
    uint32_t offset = static_cast<uint32_t>(out.size());
    PutWord(out, static_cast<WORD>(key.name.size()));
    for (char16_t c : key.name) PutWord(out, Upper(c));
    return offset | kBlobNameFlag;
  };
  std::vector<BlobEntry> entries(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    entries[i].type = putKey(pending[i].type);
    entries[i].name = putKey(pending[i].name);
    entries[i].language = pending[i].language;
    entries[i].reserved = 0;
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    Align4(out);
    entries[i].dataOffset = static_cast<uint32_t>(out.size());
    entries[i].dataSize = static_cast<uint32_t>(pending[i].data.size());
    out.insert(out.end(), pending[i].data.begin(), pending[i].data.end());
  }
  Align4(out);
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t at = sizeof(BlobHeader) + i * sizeof(BlobEntry);
    SetDword(out, at + offsetof(BlobEntry, type), entries[i].type);
    SetDword(out, at + offsetof(BlobEntry, name), entries[i].name);
    // The reserved word is left out here because the initial fill already made it zero.
    out[at + offsetof(BlobEntry, language)] = static_cast<BYTE>(entries[i].language);
    out[at + offsetof(BlobEntry, language) + 1] = static_cast<BYTE>(entries[i].language >> 8);
    SetDword(out, at + offsetof(BlobEntry, dataOffset), entries[i].dataOffset);
    SetDword(out, at + offsetof(BlobEntry, dataSize), entries[i].dataSize);
  }
  SetDword(out, offsetof(BlobHeader, totalSize), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace platform::modules
