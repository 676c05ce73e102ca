// The table of modules behind HMODULE handles (internal to platform/modules).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/host/modules.h"
#include "platform/modules/resource_blob.h"

namespace platform::modules {

struct Module {
  enum class Kind { Program, Library, DataFile, System };
  Kind kind = Kind::Library;
  std::u16string windowsPath;  // C:\...\NAME.DLL
  std::u16string baseName;     // NAME.DLL
  std::filesystem::path hostPath;
  void* dl = nullptr;
  std::string linkName;  // the object's name in the dynamic linker's list
  int refCount = 1;
  bool threadCallsDisabled = false;
  std::map<std::string, void*> exports;  // system modules
  // Resources, read from the file when the module is loaded (the program's
  // on first use).
  bool resourcesRead = false;
  std::vector<BYTE> blob;
  std::optional<ResourceDirectory> resources;
};

// The system modules every process has from the start (SHFOLDER.DLL), by
// name with their exports; the table adds them when it is made.
std::vector<std::pair<std::u16string, std::vector<std::pair<std::string, void*>>>> BuiltInSystemModules();

// The process-wide loader lock: recursive, because DllMain may load modules.
std::recursive_mutex& LoaderLock();

// The module behind a handle (NULL: the program), or nullptr with
// ERROR_INVALID_HANDLE. Call with LoaderLock held.
Module* FindModule(HMODULE handle);
HMODULE HandleOf(Module* module);
// The first non-null result of visit over every module. Call with LoaderLock held.
template <class Visit>
auto SearchAllModules(Visit visit) -> decltype(visit(static_cast<Module*>(nullptr)));
std::vector<Module*> AllModules();

// The module's resources (read on first use), or nullptr when it has none.
// Call with LoaderLock held.
const ResourceDirectory* ResourcesOf(Module* module);

// Reads a module file's resources without loading it. NoResources leaves an
// empty directory.
enum class ResourceFileStatus { Ok, NoResources, NotModule, Damaged, Missing };
ResourceFileStatus ReadResourceFile(const std::filesystem::path& hostPath, std::vector<BYTE>& blob,
                                    std::optional<ResourceDirectory>& directory);

// The resource of that type and name (language 0xFFFF: any), or nullptr
// with the last error ERROR_RESOURCE_DATA_NOT_FOUND, _TYPE_NOT_FOUND,
// _NAME_NOT_FOUND or _LANG_NOT_FOUND. Takes LoaderLock itself.
const ResourceRecord* LookupResource(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The record behind an HRSRC of that module, or nullptr (ERROR_INVALID_HANDLE).
const ResourceRecord* RecordOf(HMODULE module, HRSRC resource);
// The text of a string id (a view into the module's resources), or nullopt
// with the last error set.
std::optional<std::u16string_view> FindString(HINSTANCE instance, UINT id);

template <class Visit>
auto SearchAllModules(Visit visit) -> decltype(visit(static_cast<Module*>(nullptr))) {
  for (Module* module : AllModules()) {
    if (auto found = visit(module)) return found;
  }
  return nullptr;
}

}  // namespace platform::modules
