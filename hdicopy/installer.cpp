// HDICOPY's work: the installation walk, copying by file version, the
// plotter support registration and the message DLL.
#include "hdicopy/installer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/include/fileapi.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/shlobj.h"

namespace orv::hdicopy {

namespace {

// Owns an HKEY opened here.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key) RegCloseKey(key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  LONG Open(HKEY parent, const char* path, REGSAM access = KEY_READ) {
    return RegOpenKeyExA(parent, path, 0, access, &key);
  }
  HKEY get() const { return key; }

 private:
  HKEY key = nullptr;
};

// A module loaded here.
class Library {
 public:
  explicit Library(const char* name) : module(LoadLibraryA(name)) {}
  ~Library() {
    if (module) FreeLibrary(module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module; }

 private:
  HMODULE module;
};

void Tell(const std::string& text) { std::fprintf(stderr, "HDICOPY: %s\n", text.c_str()); }

// A REG_SZ value's text up to its first NUL; nullopt when it is missing,
// of another type, or empty.
std::optional<std::string> ReadText(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  std::string text(size, '\0');
  if (size == 0 ||
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(std::min<size_t>(size, text.size()));
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.empty()) return std::nullopt;
  return text;
}

// "X:\..." - a folder that does not depend on a current directory.
bool IsAbsoluteFolder(const std::string& folder) {
  return folder.size() >= 3 && ((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') && folder[1] == ':' &&
         folder[2] == '\\';
}

// The installation's folder, ending in a backslash, or nullopt when the
// installation is not usable.
std::optional<std::string> InstallationFolder(const char* installationKey) {
  OpenKey software, installation;
  if (software.Open(HKEY_LOCAL_MACHINE, "SOFTWARE") != ERROR_SUCCESS ||
      installation.Open(software.get(), installationKey) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> folder = ReadText(installation.get(), "AcadLocation");
  if (!folder) folder = ReadText(installation.get(), "Location");
  if (!folder || !IsAbsoluteFolder(*folder)) return std::nullopt;
  if (folder->back() != '\\') *folder += '\\';
  return folder;
}

bool Copy(const std::string& source, const std::string& destination) {
  if (CopyFileA(source.c_str(), destination.c_str(), FALSE)) return true;
  Tell("cannot copy " + source + " to " + destination + " (error " + std::to_string(GetLastError()) + ")");
  return false;
}

// Sets every model name to the message DLL's path; false (and told) at the
// first value that cannot be written. A missing plotter support key is no
// failure: the CAD host keeps none.
bool RegisterModels(const std::string& messageDll) {
  OpenKey support;
  if (support.Open(HKEY_LOCAL_MACHINE, kPlotterSupportKey, KEY_SET_VALUE) != ERROR_SUCCESS) return true;
  for (const char* model : kModelNames) {
    const LONG rc = RegSetValueExA(support.get(), model, 0, REG_SZ, reinterpret_cast<const BYTE*>(messageDll.c_str()),
                                   static_cast<DWORD>(messageDll.size() + 1));
    if (rc != ERROR_SUCCESS) {
      Tell(std::string("cannot register ") + model + " (error " + std::to_string(rc) + ")");
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return std::nullopt;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed, sizeof info);
  if (info.dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  return (FileVersion{info.dwFileVersionMS} << 32) | info.dwFileVersionLS;
}

std::vector<std::string> FindCadFolders(HKEY list) {
  std::vector<std::string> folders;
  for (DWORD index = 0;; ++index) {
    char name[301];
    DWORD nameSize = sizeof name;
    BYTE data[4] = {};
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueA(list, index, name, &nameSize, nullptr, &type, data, &dataSize);
    if (rc == ERROR_MORE_DATA) continue;  // a name over 300 characters or data over 4 bytes
    if (rc != ERROR_SUCCESS) break;       // no more values
    if (nameSize == 0 || dataSize == 0 || data[0] < kLowestLevel) continue;
    if (std::optional<std::string> folder = InstallationFolder(name)) folders.push_back(std::move(*folder));
  }
  return folders;
}

CopyResult CopyIfNewer(const std::string& from, const char* name, const std::string& to, const char* subfolder) {
  const std::string source = from + name;
  const std::string destination = to + subfolder + name;
  if (destination.size() > kMaxDestination) {
    Tell("cannot copy " + source + " to " + destination + ": the path is too long");
    return CopyResult::Failed;
  }
  if (std::optional<FileVersion> sourceVersion = ReadFileVersion(source)) {
    if (std::optional<FileVersion> installed = ReadFileVersion(destination);
        installed && !IsNewer(*sourceVersion, *installed))
      return CopyResult::UpToDate;
  }
  return Copy(source, destination) ? CopyResult::Copied : CopyResult::Failed;
}

int Run() {
  char self[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 1;
  std::string from(self, length);
  const size_t slash = from.rfind('\\');
  if (slash == std::string::npos) return 1;
  from.resize(slash + 1);

  bool failed = false;
  {
    OpenKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, kCadListKey) != ERROR_SUCCESS) return 1;
    const std::vector<std::string> folders = FindCadFolders(list.get());
    if (folders.empty()) return 1;
    for (const std::string& folder : folders) {
      const CopyResult plugIn = CopyIfNewer(from, kPlugInFile, folder, "drv\\");
      failed = failed || plugIn == CopyResult::Failed;
      // The help files go with a plug-in that was put in place.
      if (plugIn != CopyResult::Copied) continue;
      for (const char* help : kHelpFiles) failed = CopyIfNewer(from, help, folder, "help\\") == CopyResult::Failed || failed;
    }
  }

  Library shellFolders("SHFOLDER.DLL");
  auto getFolderPath =
      shellFolders.get()
          ? reinterpret_cast<PFNSHGETFOLDERPATHA>(GetProcAddress(shellFolders.get(), "SHGetFolderPathA"))
          : nullptr;
  char common[MAX_PATH] = {};
  if (!getFolderPath || getFolderPath(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) {
    Tell("cannot find the common program files folder");
    return 1;
  }
  // The plotter support names the message DLL where it was put, in this
  // system's common program files folder.
  const CopyResult message = CopyIfNewer(from, kMessageDll, common, kSharedFolder);
  if (message == CopyResult::Failed) return 1;
  if (!RegisterModels(std::string(common) + kSharedFolder + kMessageDll)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace orv::hdicopy
