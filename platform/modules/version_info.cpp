// File version information: GetFileVersionInfoSize, GetFileVersionInfo and
// VerQueryValue over the VS_VERSIONINFO resource of a module file, read from
// disk without loading the module.
//
// The block the caller receives is the resource itself, then (when the
// buffer is large enough) a trailer "OVA1" with the buffer's size, then as
// many bytes as the resource again: VerQueryValueA converts a text into that
// area at the text's own offset, so the pointer it returns stays inside the
// caller's block, as on Windows. The root's wType (0 in the resource) is set
// to kAnsiAreaMark when the area is there, so no read goes past a short block.

#include <cstring>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/modules/module_table.h"
#include "platform/modules/resource_types.h"

using platform::base::Fail;

namespace platform::modules {
namespace {

constexpr DWORD kAnsiAreaSignature = 0x3141564F;  // "OVA1"
constexpr WORD kAnsiAreaMark = 0x4F41;

size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// The version resource of a file, or nullopt with the last error set.
std::optional<std::vector<BYTE>> ReadVersionResource(std::u16string_view windowsPath) {
  auto host = files::ToHostPath(windowsPath);
  if (!host) return std::nullopt;
  std::vector<BYTE> blob;
  std::optional<ResourceDirectory> directory;
  switch (ReadResourceFile(*host, blob, directory)) {
    case ResourceFileStatus::Ok: break;
    case ResourceFileStatus::NoResources: SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND); return std::nullopt;
    case ResourceFileStatus::Missing: SetLastError(ERROR_FILE_NOT_FOUND); return std::nullopt;
    case ResourceFileStatus::NotModule: SetLastError(ERROR_BAD_FORMAT); return std::nullopt;
    case ResourceFileStatus::Damaged: SetLastError(ERROR_INVALID_DATA); return std::nullopt;
  }
  ResourceKey type;
  type.id = kRtVersion;
  const ResourceRecord* record = directory->FindFirstOfType(type);
  if (record == nullptr) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
  }
  return std::vector<BYTE>(record->data.begin(), record->data.end());
}

size_t BlockSize(size_t resourceSize) { return Align4(resourceSize) + 8 + resourceSize; }

// One node of the VS_VERSIONINFO tree: wLength, wValueLength, wType, the key,
// the value and the children, each 4-aligned.
struct Node {
  size_t start = 0, end = 0;
  std::u16string key;
  WORD valueLength = 0;
  WORD type = 0;
  size_t valueStart = 0, valueBytes = 0;
  size_t childrenStart = 0;
  bool complete = false;  // the whole value lies inside the node
};

std::optional<Node> ReadNode(std::span<const BYTE> block, size_t start, size_t limit) {
  Node node;
  node.start = start;
  WORD length = 0;
  if (!ReadWord(block, start, length) || length < 6 || limit - start < length) return std::nullopt;
  node.end = start + length;
  std::span<const BYTE> data = block.first(node.end);
  ReadWord(data, start + 2, node.valueLength);
  ReadWord(data, start + 4, node.type);
  size_t pos = start + 6;
  for (;;) {
    WORD c = 0;
    if (!ReadWord(data, pos, c)) return std::nullopt;
    pos += 2;
    if (c == 0) break;
    node.key.push_back(static_cast<char16_t>(c));
  }
  node.valueStart = std::min(Align4(pos), node.end);
  size_t bytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
  node.valueBytes = std::min(bytes, node.end - node.valueStart);
  node.complete = node.valueBytes == bytes;
  node.childrenStart = std::min(Align4(node.valueStart + node.valueBytes), node.end);
  return node;
}

std::optional<Node> FindChild(std::span<const BYTE> block, const Node& parent, std::u16string_view key) {
  size_t pos = parent.childrenStart;
  while (pos < parent.end) {
    auto child = ReadNode(block, pos, parent.end);
    if (!child) return std::nullopt;
    if (base::EqualsIgnoreCase(child->key, key)) return child;
    pos = Align4(child->end);
  }
  return std::nullopt;
}

// Walks a sub-block path ("\", "\StringFileInfo\040904b0\ProductVersion").
std::optional<Node> Query(LPCVOID block, std::u16string_view path) {
  if (block == nullptr) return std::nullopt;
  WORD rootLength = 0;
  std::memcpy(&rootLength, block, sizeof rootLength);
  std::span<const BYTE> data(static_cast<const BYTE*>(block), rootLength);
  auto node = ReadNode(data, 0, data.size());
  while (node && !path.empty()) {
    size_t skip = path.find_first_not_of(u"\\/");
    if (skip == std::u16string_view::npos) break;
    path.remove_prefix(skip);
    size_t end = path.find_first_of(u"\\/");
    std::u16string_view component = path.substr(0, end);
    path.remove_prefix(end == std::u16string_view::npos ? path.size() : end);
    node = FindChild(data, *node, component);
  }
  return node;
}

// The complete value at a sub-block path for VerQueryValue; when there is
// none, the caller's results are cleared and the last error is set.
std::optional<Node> QueryValue(LPCVOID block, std::u16string_view path, LPVOID* buffer, PUINT length) {
  auto node = Query(block, path);
  if (node && node->complete) return node;
  *buffer = nullptr;
  if (length) *length = 0;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return std::nullopt;
}

BOOL CopyVersion(std::u16string_view fileName, DWORD size, LPVOID data) {
  if (data == nullptr || size == 0) return Fail(ERROR_INVALID_PARAMETER);
  auto resource = ReadVersionResource(fileName);
  if (!resource) return FALSE;
  BYTE* out = static_cast<BYTE*>(data);
  size_t copied = std::min<size_t>(size, resource->size());
  std::memcpy(out, resource->data(), copied);
  if (copied >= 2) {
    // A cut copy says how long it is, so VerQueryValue stays inside it.
    WORD length = 0;
    std::memcpy(&length, out, 2);
    if (length > copied) {
      length = static_cast<WORD>(copied);
      std::memcpy(out, &length, 2);
    }
  }
  size_t area = Align4(resource->size());
  if (size >= area + 8) {
    DWORD trailer[2] = {kAnsiAreaSignature, size};
    std::memcpy(out + area, trailer, sizeof trailer);
    if (copied >= 6) std::memcpy(out + 4, &kAnsiAreaMark, 2);
  }
  return TRUE;
}

}  // namespace
}  // namespace platform::modules

using namespace platform::modules;
using platform::base::FromAnsi;
using platform::base::View;

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    if (handle) *handle = 0;
    if (fileName == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto resource = ReadVersionResource(View(fileName));
    return resource ? static_cast<DWORD>(BlockSize(resource->size())) : 0;
  });
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    if (fileName == nullptr) return GetFileVersionInfoSizeW(nullptr, handle);
    std::u16string wide = FromAnsi(fileName);
    return GetFileVersionInfoSizeW(wide.c_str(), handle);
  });
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return CopyVersion(View(fileName), size, data);
  });
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (fileName == nullptr) return GetFileVersionInfoW(nullptr, handle, size, data);
    std::u16string wide = FromAnsi(fileName);
    return GetFileVersionInfoW(wide.c_str(), handle, size, data);
  });
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (buffer == nullptr || subBlock == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    auto node = QueryValue(block, View(subBlock), buffer, length);
    if (!node) return FALSE;
    *buffer = const_cast<BYTE*>(static_cast<const BYTE*>(block) + node->valueStart);
    if (length) *length = node->valueLength;
    return TRUE;
  });
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (buffer == nullptr || subBlock == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string path = FromAnsi(subBlock);
    auto node = QueryValue(block, path, buffer, length);
    if (!node) return FALSE;
    BYTE* base = const_cast<BYTE*>(static_cast<const BYTE*>(block));
    if (node->type != 1) {  // binary values are the same in both forms
      *buffer = base + node->valueStart;
      if (length) *length = node->valueLength;
      return TRUE;
    }
    WORD rootLength = 0, rootType = 0;
    std::memcpy(&rootLength, block, sizeof rootLength);
    std::memcpy(&rootType, base + 4, sizeof rootType);
    size_t area = Align4(rootLength);
    DWORD trailer[2] = {0, 0};
    if (rootType == kAnsiAreaMark) std::memcpy(trailer, base + area, sizeof trailer);
    size_t chars = node->valueBytes / 2;
    size_t target = area + 8 + node->valueStart;
    if (trailer[0] != kAnsiAreaSignature || trailer[1] < target + chars + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::u16string text;
    for (size_t i = 0; i < chars; ++i) {
      char16_t c = 0;
      std::memcpy(&c, base + node->valueStart + 2 * i, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    std::string ansi = platform::base::ToAnsi(text);
    std::memcpy(base + target, ansi.c_str(), ansi.size() + 1);
    *buffer = base + target;
    if (length) *length = static_cast<UINT>(ansi.size() + 1);
    return TRUE;
  });
}
