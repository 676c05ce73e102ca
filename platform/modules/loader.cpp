// LoadLibrary, GetProcAddress, FreeLibrary and the module table over dlopen.

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <system_error>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/modules/elf_section.h"
#include "platform/modules/module_table.h"

namespace fs = std::filesystem;

namespace platform::modules {
namespace {

// The lock is recursive because a DllMain run under it may call back into LoadLibrary or
// GetProcAddress on the same thread. Modules are held by unique_ptr so their addresses, which
// serve as handles, stay put when the vector grows. program points at an entry owned by modules.
struct Table {
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
  Module* program = nullptr;
};

// The path is built before name is moved from. Marking resources as read makes ResourcesOf skip
// the file lookup, since these modules have no file of their own.
std::unique_ptr<Module> NewSystemModule(std::u16string name) {
  auto module = std::make_unique<Module>();
  module->kind = Module::Kind::System;
  module->windowsPath = files::SystemDirectory() + u"\\" + name;
  module->baseName = std::move(name);
  module->resourcesRead = true;
  return module;
}

// The first call fills in the built-in system modules inside the static initialiser, which the
// language runs once even when threads race, so lookups find them without a separate setup step.
Table& TheTable() {
  // Outlives every static destructor and every module.
  static Table* table = [] {
    auto* made = new Table;
    for (auto& [name, exports] : BuiltInSystemModules()) {
      made->modules.push_back(NewSystemModule(name));
      for (auto& [symbol, address] : exports) made->modules.back()->exports[symbol] = address;
    }
    return made;
  }();
  return *table;
}

// Keeps the caller's last error across calls that may set it.
class PreserveLastError {
 public:
  PreserveLastError() : saved(GetLastError()) {}
  ~PreserveLastError() { SetLastError(saved); }

 private:
  DWORD saved;
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Both separators count, so C:\app/b.dll gives b.dll. A name without a separator comes back whole,
// which callers use to recognise a bare name by comparing lengths.
std::u16string BaseName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string ParentOf(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

// Windows adds ".DLL" to a module name without an extension; a trailing dot
// means "no extension" and is dropped.
std::u16string WithDefaultExtension(std::u16string name) {
  // Looking at the last component alone keeps a dot in a folder name from counting as an
  // extension: x.y\foo becomes x.y\foo.DLL, foo. becomes foo, and foo.bin stays as it is.
  std::u16string base = BaseName(name);
  if (!base.empty() && base.back() == u'.') {
    name.pop_back();
  } else if (base.find(u'.') == std::u16string::npos) {
    name += u".DLL";
  }
  return name;
}

// Creates the program's entry on first use. This may append to table.modules, so it must not be
// called while looping over that list, and callers here hold the table lock.
Module* Program() {
  Table& table = TheTable();
  if (table.program == nullptr) {
    auto module = std::make_unique<Module>();
    module->kind = Module::Kind::Program;
    std::error_code ec;
    // If the link cannot be read the path is empty and the name falls back to program.exe.
    // Otherwise /opt/app/tool gives tool.exe.
    module->hostPath = fs::read_symlink("/proc/self/exe", ec);
    std::u16string name = base::FromUtf8(module->hostPath.filename().string());
    if (name.empty()) name = u"program";
    if (name.find(u'.') == std::u16string::npos) name += u".exe";
    module->baseName = name;
    module->windowsPath = files::SystemDirectory() + u"\\" + name;
    table.program = module.get();
    table.modules.push_back(std::move(module));
  }
  return table.program;
}

// The program's Windows path: its own when it lies inside the root.
std::u16string ProgramWindowsPath(Module* program) {
  // The path mapping may set the last error, yet failing to map is an expected case here with its
  // own fallback.
  PreserveLastError keep;
  if (auto inside = files::ToWindowsPath(program->hostPath)) return *inside;
  return program->windowsPath;
}

Module* FindSystemModule(std::u16string_view baseName) {
  for (auto& module : TheTable().modules) {
    if (module->kind == Module::Kind::System && base::EqualsIgnoreCase(module->baseName, baseName)) {
      return module.get();
    }
  }
  return nullptr;
}

// The module whose code holds address, or nullptr for the program and the
// platform libraries.
Module* ModuleContaining(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  for (auto& module : TheTable().modules) {
    // linkName was taken from the dynamic linker's own record, the same source dladdr reports
    // from, so a plain string comparison is enough.
    if (module->kind == Module::Kind::Library && module->linkName == info.dli_fname) return module.get();
  }
  return nullptr;
}

// True when symbol is defined by the module itself, not by a library it links.
bool DefinedBy(const Module& module, const void* symbol) {
  Dl_info info;
  return dladdr(symbol, &info) != 0 && info.dli_fname != nullptr && module.linkName == info.dli_fname;
}

void Log(const std::string& text) { base::DebugLog("modules: " + text); }

// Sorts the dynamic linker's message text into Windows codes. Load has already found the module's
// file by then, so a "cannot open" message typically concerns a library it depends on. Text that
// matches neither pattern is reported as a bad image.
DWORD ErrorFromDlerror(const std::string& text) {
  if (text.find("cannot open shared object file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// Destroys the Module, so the pointer and its handle are dead afterwards. DllMain runs first,
// while the code is still mapped and the table entry still answers lookups by handle.
void Unload(Table& table, Module* module) {
  if (module->kind == Module::Kind::Library && module->dl != nullptr) {
    if (auto dllMain = reinterpret_cast<PDLLMAIN>(dlsym(module->dl, "DllMain"));
        dllMain != nullptr && DefinedBy(*module, reinterpret_cast<void*>(dllMain))) {
      // An exception from DllMain is logged and swallowed so that the dlclose and the table
      // removal still take place.
      try {
        dllMain(HandleOf(module), DLL_PROCESS_DETACH, nullptr);
      } catch (...) {
        Log("DllMain of " + base::ToUtf8(module->windowsPath) + " threw at DLL_PROCESS_DETACH");
      }
    }
    dlclose(module->dl);
  }
  // The position is searched for after DllMain has run, because that call may have loaded or freed
  // other modules and shifted the entries.
  auto it = std::find_if(table.modules.begin(), table.modules.end(),
                         [module](const std::unique_ptr<Module>& m) { return m.get() == module; });
  if (it != table.modules.end()) table.modules.erase(it);
}

// Finds the file for a name LoadLibrary was given. A bare name is looked up
// in the calling module's directory and then the system directory.
std::optional<fs::path> Locate(const std::u16string& name, Module* caller, DWORD& error) {
  // A colon also rules out a bare name, since it marks a drive.
  bool bare = std::none_of(name.begin(), name.end(), IsSeparator) && name.find(u':') == std::u16string::npos;
  std::vector<std::u16string> candidates;
  if (bare) {
    std::u16string callerDir =
        caller ? ParentOf(caller->windowsPath) : ParentOf(ProgramWindowsPath(Program()));
    candidates.push_back(callerDir + u"\\" + name);
    // Skips the second candidate when the caller already lives in the system directory, which
    // would repeat the same lookup.
    if (!base::EqualsIgnoreCase(callerDir, files::SystemDirectory())) {
      candidates.push_back(files::SystemDirectory() + u"\\" + name);
    }
  } else {
    candidates.push_back(name);
  }
  error = ERROR_MOD_NOT_FOUND;
  for (const std::u16string& candidate : candidates) {
    auto host = files::ToHostPath(candidate);
    if (!host) {
      // For an explicit path the mapping's own error is the useful one. For a bare name it would
      // describe just one of several candidates, so the general "not found" code stays.
      if (!bare) error = GetLastError();
      continue;
    }
    std::error_code ec;
    // Resolving links and dot segments gives one spelling per file, which Load and
    // GetModuleHandleW rely on when they compare host paths.
    if (fs::is_regular_file(*host, ec)) return fs::weakly_canonical(*host, ec);
  }
  return std::nullopt;
}

// Tries the cheap answers first: system modules, then libraries already loaded under a bare name,
// then a file lookup matched against loaded host paths. After that it builds a new Module. The
// table lock is held throughout, including while DllMain runs.
HMODULE Load(LPCWSTR fileName, DWORD flags, const void* callerAddress) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool dataOnly = (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                  LOAD_LIBRARY_AS_IMAGE_RESOURCE)) != 0;
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  std::u16string name = WithDefaultExtension(std::u16string(base::View(fileName)));
  std::u16string baseName = BaseName(name);
  bool bare = baseName.size() == name.size();

  // System modules by name, or by a path in the system directory.
  if (Module* system = FindSystemModule(baseName);
      system && (bare || base::EqualsIgnoreCase(ParentOf(name), files::SystemDirectory()))) {
    return HandleOf(system);
  }
  // A library already loaded under this base name wins whatever its directory, with no disk
  // access. Data requests skip this shortcut and are matched by file below.
  if (bare && !dataOnly) {
    for (auto& module : table.modules) {
      if (module->kind == Module::Kind::Library && base::EqualsIgnoreCase(module->baseName, baseName)) {
        ++module->refCount;
        return HandleOf(module.get());
      }
    }
  }

  DWORD error = ERROR_MOD_NOT_FOUND;
  std::optional<fs::path> host = Locate(name, ModuleContaining(callerAddress), error);
  if (!host) {
    Log("LoadLibrary " + base::ToUtf8(name) + ": no such module");
    SetLastError(error);
    return nullptr;
  }
  for (auto& module : table.modules) {
    // A data request can share a loaded library, but a library request cannot reuse a data file
    // entry, because that one was not opened with dlopen and has no code to call.
    if (module->hostPath == *host &&
        (module->kind == Module::Kind::Library || (dataOnly && module->kind == Module::Kind::DataFile))) {
      ++module->refCount;
      return HandleOf(module.get());
    }
  }

  auto module = std::make_unique<Module>();
  module->kind = dataOnly ? Module::Kind::DataFile : Module::Kind::Library;
  module->hostPath = *host;
  {
    // A failed mapping is no error here: the requested name stands in for the path, and the
    // caller's last error must not change.
    PreserveLastError keep;
    module->windowsPath = files::ToWindowsPath(*host).value_or(name);
  }
  module->baseName = BaseName(module->windowsPath);
  module->resourcesRead = true;
  // Resources are read before dlopen, so a file with a damaged section is turned down before its
  // initialisers can run. Having no resource section is acceptable.
  switch (ReadResourceFile(*host, module->blob, module->resources)) {
    case ResourceFileStatus::Ok:
    case ResourceFileStatus::NoResources: break;
    case ResourceFileStatus::Missing: SetLastError(ERROR_MOD_NOT_FOUND); return nullptr;
    case ResourceFileStatus::NotModule:
      Log("LoadLibrary " + host->string() + ": not an ELF module");
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    case ResourceFileStatus::Damaged:
      Log("LoadLibrary " + host->string() + ": damaged resource section");
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
  }

  if (!dataOnly) {
    // Clears any earlier message, so the text fetched below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call.
    // RTLD_LOCAL keeps this module's symbols from satisfying other modules' lookups.
    module->dl = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->dl == nullptr) {
      const char* text = dlerror();
      std::string message = text ? text : "dlopen failed";
      Log("LoadLibrary " + host->string() + ": " + message);
      SetLastError(ErrorFromDlerror(message));
      return nullptr;
    }
    link_map* map = nullptr;
    if (dlinfo(module->dl, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
      // Records the name under which the linker knows the module; ModuleContaining and DefinedBy
      // compare dladdr results with it.
      module->linkName = map->l_name;
    }
  }
  Module* loaded = module.get();
  // The entry goes into the table before DllMain is called, so DllMain can use its own handle. The
  // raw pointer stays valid even if nested loads make the vector reallocate.
  table.modules.push_back(std::move(module));
  if (dataOnly) return HandleOf(loaded);

  auto dllMain = reinterpret_cast<PDLLMAIN>(dlsym(loaded->dl, "DllMain"));
  // dlsym on a handle also searches the libraries it depends on, so without the DefinedBy test a
  // dependency's DllMain could be called for this module.
  if (dllMain != nullptr && DefinedBy(*loaded, reinterpret_cast<void*>(dllMain))) {
    BOOL ok = FALSE;
    try {
      ok = dllMain(HandleOf(loaded), DLL_PROCESS_ATTACH, nullptr);
    } catch (...) {
      // An exception counts as a refusal, just like returning FALSE.
      ok = FALSE;
    }
    if (!ok) {
      Log("LoadLibrary " + host->string() + ": DllMain refused DLL_PROCESS_ATTACH");
      // Unload calls DllMain again with DLL_PROCESS_DETACH before closing the library. The last
      // error is set after it, because that code may change the value.
      Unload(table, loaded);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return HandleOf(loaded);
}

}  // namespace

std::recursive_mutex& LoaderLock() { return TheTable().lock; }

// A handle is the Module's address, so it is valid for as long as the entry stays in the table.
HMODULE HandleOf(Module* module) { return reinterpret_cast<HMODULE>(module); }

// Returns a snapshot, which is not disturbed when the table grows, though the pointers die with
// their modules. It takes no lock, so hold LoaderLock while using the result.
std::vector<Module*> AllModules() {
  std::vector<Module*> all;
  for (auto& module : TheTable().modules) all.push_back(module.get());
  return all;
}

// Null means the program, so callers that must reject null test for it first. Other handles are
// compared with the table and not dereferenced, so a stale or made-up value ends in
// ERROR_INVALID_HANDLE instead of a bad read.
Module* FindModule(HMODULE handle) {
  Table& table = TheTable();
  if (handle == nullptr) return Program();
  for (auto& module : table.modules) {
    if (HandleOf(module.get()) == handle) return module.get();
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

ResourceFileStatus ReadResourceFile(const fs::path& hostPath, std::vector<BYTE>& blob,
                                    std::optional<ResourceDirectory>& directory) {
  // Cleared first, so the failure results leave the directory without a value instead of keeping
  // an earlier one.
  directory.reset();
  switch (ReadElfSection(hostPath, kResourceSection, blob)) {
    case ElfReadStatus::Ok: break;
    case ElfReadStatus::NoSection:
      directory = ResourceDirectory::Parse({});
      return ResourceFileStatus::NoResources;
    case ElfReadStatus::NotElf: return ResourceFileStatus::NotModule;
    case ElfReadStatus::Unreadable: return ResourceFileStatus::Missing;
  }
  directory = ResourceDirectory::Parse(blob);
  if (!directory) return ResourceFileStatus::Damaged;
  return ResourceFileStatus::Ok;
}

// The program's resources are read on first request; Load and NewSystemModule have already set the
// flag for the other kinds. The result points into the Module and must not outlive it. Null means
// there is no parsed directory.
const ResourceDirectory* ResourcesOf(Module* module) {
  if (!module->resourcesRead) {
    // Set before reading, so a failed attempt is not repeated on each request.
    module->resourcesRead = true;
    if (module->kind == Module::Kind::Program &&
        ReadResourceFile(module->hostPath, module->blob, module->resources) == ResourceFileStatus::Damaged) {
      Log("the program's resource section is damaged");
    }
  }
  return module->resources ? &*module->resources : nullptr;
}

// Adds to an existing system module of the same name, so handles already given out stay valid. A
// symbol registered twice keeps the later address, while other exports are untouched. The default
// extension makes foo and foo.dll the same module.
void RegisterSystemModule(std::u16string name, std::vector<std::pair<std::string, void*>> exports) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  name = WithDefaultExtension(std::move(name));
  Module* module = FindSystemModule(name);
  if (module == nullptr) {
    auto created = NewSystemModule(name);
    module = created.get();
    table.modules.push_back(std::move(created));
  }
  for (auto& [symbol, address] : exports) module->exports[symbol] = address;
}

}  // namespace platform::modules

using namespace platform::modules;
using platform::base::WideArg;

namespace {

// LoadLibraryEx of both forms; loading from an open file is not supported.
HMODULE LoadEx(LPCWSTR fileName, HANDLE file, DWORD flags, const void* caller) {
  if (file != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(fileName, flags, caller);
}

// GetModuleFileName of both forms: the path and its length, or as much as fits
// with its NUL, the buffer's size and ERROR_INSUFFICIENT_BUFFER.
template <class Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* fileName, DWORD size) {
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The NUL needs room too, so a path of 10 characters does not fit a size of 10: 9 characters and
  // the NUL are written and 10 is returned. With size 11 it fits and 10 is returned as well, so it
  // is the last error that tells of truncation.
  if (path.size() >= size) {
    std::copy_n(path.begin(), size - 1, fileName);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

}  // namespace

// The return address lies in the calling module's code, which is how Locate knows whose directory
// to search first for a bare name.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  // Read here: inside the guard it would be the address in this call.
  void* const caller = __builtin_return_address(0);
  return ExportGuard<HMODULE>(nullptr, [&] { return Load(fileName, 0, caller); });
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  // Read here: inside the guard it would be the address in this call.
  void* const caller = __builtin_return_address(0);
  // The converted string is a temporary that lives until the end of the full expression, so it
  // lasts for the whole Load call.
  return ExportGuard<HMODULE>(nullptr, [&] { return Load(WideArg(fileName), 0, caller); });
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  // Read here: inside the guard it would be the address in this call.
  void* const caller = __builtin_return_address(0);
  return ExportGuard<HMODULE>(nullptr, [&] { return LoadEx(fileName, file, flags, caller); });
}

HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags) {
  // Read here: inside the guard it would be the address in this call.
  void* const caller = __builtin_return_address(0);
  return ExportGuard<HMODULE>(nullptr, [&] { return LoadEx(WideArg(fileName), file, flags, caller); });
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    // Null is caught here because FindModule would take it for the program.
    Module* module = handle ? FindModule(handle) : nullptr;
    if (module == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // These kinds are not reference counted, so freeing them succeeds and changes nothing.
    if (module->kind == Module::Kind::Program || module->kind == Module::Kind::System) return TRUE;
    // When the count reaches 0 Unload deletes the Module, so module must not be touched after this
    // line.
    if (--module->refCount == 0) Unload(TheTable(), module);
    return TRUE;
  });
}

// Looks in the export map for system modules and asks dlsym for libraries. The program and data
// files match neither branch and end in ERROR_PROC_NOT_FOUND.
FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR procName) {
  return ExportGuard<FARPROC>(nullptr, [&]() -> FARPROC {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    Module* module = FindModule(handle);
    if (module == nullptr) return nullptr;
    // A value this small is an ordinal and not a string pointer. It has to be turned away before
    // it is read as text.
    if (procName == nullptr || IS_INTRESOURCE(procName)) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    void* address = nullptr;
    if (module->kind == Module::Kind::System) {
      auto it = module->exports.find(procName);
      if (it != module->exports.end()) address = it->second;
    } else if (module->kind == Module::Kind::Library) {
      address = dlsym(module->dl, procName);
      // dlsym may return a symbol from a dependency, which does not count as this module's export.
      if (address != nullptr && !DefinedBy(*module, address)) address = nullptr;
    }
    if (address == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
  });
}

// Finds a loaded module without touching its reference count or loading anything, so the handle
// lasts just as long as someone else's reference.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  return ExportGuard<HMODULE>(nullptr, [&]() -> HMODULE {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    if (moduleName == nullptr) return HandleOf(Program());
    std::u16string name = WithDefaultExtension(std::u16string(platform::base::View(moduleName)));
    std::u16string baseName = BaseName(name);
    bool bare = baseName.size() == name.size();
    std::optional<fs::path> host;
    if (!bare) {
      // A path that cannot be mapped is no failure yet, since the Windows path may still match
      // below.
      PreserveLastError keep;
      std::error_code ec;
      if (auto mapped = platform::files::ToHostPath(name)) host = fs::weakly_canonical(*mapped, ec);
    }
    for (auto& module : TheTable().modules) {
      // Data files are passed over because they were not loaded as code.
      if (module->kind == Module::Kind::DataFile) continue;
      // The conditional binds more loosely than ||, so a full path matches on either the host file
      // or the Windows path. The host comparison lets different spellings of one file find the
      // same library.
      bool match = bare ? platform::base::EqualsIgnoreCase(module->baseName, baseName)
                        : (module->kind == Module::Kind::Library && host && module->hostPath == *host) ||
                              platform::base::EqualsIgnoreCase(module->windowsPath, name);
      if (module->kind == Module::Kind::Program) {
        // The program's stored windowsPath is just a fallback, so the comparison uses the path
        // worked out by ProgramWindowsPath.
        match = bare ? platform::base::EqualsIgnoreCase(module->baseName, baseName)
                     : platform::base::EqualsIgnoreCase(ProgramWindowsPath(module.get()), name);
      }
      if (match) return HandleOf(module.get());
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  });
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  return ExportGuard<HMODULE>(nullptr, [&] { return GetModuleHandleW(WideArg(moduleName)); });
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* result) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (result == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    Module* module = nullptr;
    // With this flag moduleName is an address inside a module, not text, and must not be read as a
    // string.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
      Dl_info info;
      if (moduleName == nullptr || dladdr(moduleName, &info) == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
      }
      module = ModuleContaining(moduleName);
      // The address is known to the linker but belongs to no loaded library entry, so it is
      // attributed to the program. This includes addresses in the platform's own libraries.
      if (module == nullptr) module = Program();
    } else {
      // Takes the loader lock a second time, which the recursive mutex allows. Holding it across
      // both calls keeps the found module from being unloaded in between.
      HMODULE handle = GetModuleHandleW(moduleName);
      if (handle == nullptr) return FALSE;
      module = FindModule(handle);
    }
    // Counting is limited to libraries, since FreeLibrary leaves the program and system modules
    // alone. Pinning takes precedence if both flags are given.
    if (module->kind == Module::Kind::Library) {
      if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
        module->refCount = 1 << 30;  // never reaches 0 again
      } else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        ++module->refCount;
      }
    }
    *result = HandleOf(module);
    return TRUE;
  });
}

namespace {

// Returns a copy of the path, so callers can use it after the lock is released and the module may
// be gone.
std::optional<std::u16string> ModulePath(HMODULE handle) {
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  Module* module = FindModule(handle);
  if (module == nullptr) {
    // Replaces the ERROR_INVALID_HANDLE that FindModule has just set.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  return module->kind == Module::Kind::Program ? ProgramWindowsPath(module) : module->windowsPath;
}

}  // namespace

DWORD WINAPI GetModuleFileNameW(HMODULE handle, LPWSTR fileName, DWORD size) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    auto path = ModulePath(handle);
    return path ? CopyModulePath(*path, fileName, size) : 0;
  });
}

DWORD WINAPI GetModuleFileNameA(HMODULE handle, LPSTR fileName, DWORD size) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    auto path = ModulePath(handle);
    // The path is converted before it is measured, so size and the returned length count bytes of
    // the ANSI text.
    return path ? CopyModulePath(platform::base::ToAnsi(*path), fileName, size) : 0;
  });
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    Module* module = handle ? FindModule(handle) : nullptr;
    // Null would otherwise stand for the program. Other kinds are refused because this loader
    // calls DllMain for libraries alone.
    if (module == nullptr || module->kind != Module::Kind::Library) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    module->threadCallsDisabled = true;
    return TRUE;
  });
}
