// FindResource, LoadResource, LockResource, SizeofResource and LoadString.

#include <algorithm>
#include <cstring>

#include "platform/include/host/export_guard.h"
#include "platform/modules/module_table.h"
#include "platform/modules/resource_types.h"
#include "platform/include/host/resources.h"

namespace platform::modules {

// Finds a record under the loader lock and reports the most specific reason for a miss: no
// resources at all, then type, name and language. The result points into the module's own
// directory, so it is good only while those records stay in place.
const ResourceRecord* LookupResource(HMODULE handle, LPCWSTR type, LPCWSTR name, WORD language) {
  auto typeKey = type ? KeyFromParameter(type) : std::nullopt;
  auto nameKey = name ? KeyFromParameter(name) : std::nullopt;
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  Module* module = FindModule(handle);
  if (module == nullptr) return nullptr;
  const ResourceDirectory* resources = ResourcesOf(module);
  if (resources == nullptr || resources->Records().empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // A malformed type, such as "#12x", has no key and is reported like a type that is absent.
  if (!typeKey || resources->FindFirstOfType(*typeKey) == nullptr) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const ResourceRecord* record = nameKey ? resources->Find(*typeKey, *nameKey) : nullptr;
  if (record == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Both 0xFFFF and 0 accept the first match in any language. Another value needs an exact match,
  // and since the name is already known to exist, a miss can be blamed on the language.
  if (language != 0xFFFF && language != 0) {
    const ResourceRecord* exact = resources->Find(*typeKey, *nameKey, language);
    if (exact == nullptr) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return nullptr;
    }
    record = exact;
  }
  return record;
}

// Checks a resource handle by comparing it with the addresses of live records. The handle is not
// dereferenced before it matches, so an unknown value ends in ERROR_INVALID_HANDLE instead of a
// stray read.
const ResourceRecord* RecordOf(HMODULE handle, HRSRC resource) {
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  Module* module = FindModule(handle);
  if (module == nullptr) return nullptr;
  auto search = [resource](Module* m) -> const ResourceRecord* {
    if (const ResourceDirectory* resources = ResourcesOf(m)) {
      for (const ResourceRecord& record : resources->Records()) {
        if (reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(&record)) == resource) return &record;
      }
    }
    return nullptr;
  };
  const ResourceRecord* found = search(module);
  // Callers that pass NULL with a module's HRSRC still get it: the handle
  // says which resource it is.
  if (found == nullptr && handle == nullptr) found = SearchAllModules(search);
  if (found == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// The text of a string id: a view into the module's string table block.
std::optional<std::u16string_view> FindString(HINSTANCE instance, UINT id) {
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  // String tables are stored in blocks of 16 numbered from 1: id 100 is text 4 of block 7 (100 /
  // 16 + 1), and id 0xFFFF is text 15 of block 4096.
  const ResourceRecord* block =
      LookupResource(instance, MAKEINTRESOURCEW(kRtString), MAKEINTRESOURCEW(id / 16 + 1), 0xFFFF);
  if (block == nullptr) return std::nullopt;
  auto text = StringInBlock(block->data, id % 16);
  // The block exists but its slot is empty or cut short; a missing block has already set its own
  // error in LookupResource.
  if (!text) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return text;
}

// Recovers the size of a resource from the bare pointer LoadResource gave out. Only the exact
// start of the data matches, not an address inside it, and a miss leaves the last error alone.
std::optional<std::span<const BYTE>> ResourceBytesAt(const void* data) {
  if (data == nullptr) return std::nullopt;
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  const ResourceRecord* found = SearchAllModules([data](Module* m) -> const ResourceRecord* {
    if (const ResourceDirectory* resources = ResourcesOf(m)) {
      for (const ResourceRecord& record : resources->Records()) {
        if (record.data.data() == data) return &record;
      }
    }
    return nullptr;
  });
  if (found == nullptr) return std::nullopt;
  return found->data;
}

}  // namespace platform::modules

using namespace platform::modules;

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return ExportGuard<HRSRC>(nullptr, [&]() -> HRSRC {
    return FindResourceExW(module, type, name, 0xFFFF);
  });
}

// The handle is the address of the ResourceRecord itself, which is what RecordOf later looks for.
// Copying or rebuilding a directory's records would therefore invalidate handles already given
// out.
HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return ExportGuard<HRSRC>(nullptr, [&]() -> HRSRC {
    const ResourceRecord* record = LookupResource(module, type, name, language);
    return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(record));
  });
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  return ExportGuard<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    if (resource == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    const ResourceRecord* record = RecordOf(module, resource);
    if (record == nullptr) return nullptr;
    // Nothing is allocated: the returned handle is the address of the bytes in the module's blob,
    // which callers must treat as read-only.
    return const_cast<BYTE*>(record->data.data());
  });
}

// LoadResource already returned the data address, so the handle passes through unchanged.
LPVOID WINAPI LockResource(HGLOBAL resourceData) {
  return ExportGuard<LPVOID>(nullptr, [&] { return resourceData; });
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    if (resource == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    const ResourceRecord* record = RecordOf(module, resource);
    // This is the size before the blob's padding. Zero can mean a failure or an empty resource.
    return record ? static_cast<DWORD>(record->data.size()) : 0;
  });
}

// There is no allocation to release, and FALSE is the success value of this Windows call.
BOOL WINAPI FreeResource(HGLOBAL) {
  return ExportGuard(FALSE, [&] { return FALSE; });
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  return ExportGuard(0, [&]() -> int {
    if (buffer == nullptr || bufferMax < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto text = FindString(instance, id);
    if (!text) {
      if (bufferMax > 0) buffer[0] = 0;
      return 0;
    }
    if (bufferMax == 0) {
      // The read-only form: the caller receives a pointer into the resource.
      const WCHAR* pointer = text->data();
      // The buffer argument is really the address of a pointer variable here, and memcpy stores
      // into it without a WCHAR-typed write. The text has no terminator in the block, so the
      // caller must rely on the returned length.
      std::memcpy(buffer, &pointer, sizeof pointer);
      return static_cast<int>(text->size());
    }
    // One place is kept for the terminator: with bufferMax 5, an 8-character text is cut to 4 and
    // 4 is returned.
    size_t copied = std::min(text->size(), static_cast<size_t>(bufferMax - 1));
    std::copy_n(text->data(), copied, buffer);
    buffer[copied] = 0;
    return static_cast<int>(copied);
  });
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  return ExportGuard(0, [&]() -> int {
    // Zero is refused here, unlike in LoadStringW, because the resource holds UTF-16 and has no
    // ANSI text to point at.
    if (buffer == nullptr || bufferMax <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto text = FindString(instance, id);
    if (!text) {
      buffer[0] = 0;
      return 0;
    }
    std::string ansi = platform::base::ToAnsi(*text);
    // The limit and the result count bytes of the converted text, which may differ from the number
    // of UTF-16 characters.
    size_t copied = std::min(ansi.size(), static_cast<size_t>(bufferMax - 1));
    std::copy_n(ansi.data(), copied, buffer);
    buffer[copied] = 0;
    return static_cast<int>(copied);
  });
}
