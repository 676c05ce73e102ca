// SHFOLDER.DLL: the special folders a program asks the shell for.
#include <system_error>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/shlobj.h"
#include "platform/modules/module_table.h"

namespace fs = std::filesystem;

namespace platform::modules {
namespace {

// Where Windows keeps the program files folders of this installation.
constexpr const char16_t* kCurrentVersionKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Only SHGFP_TYPE_CURRENT consults the registry; a missing key, a missing value or an empty text
// ends in the fixed fallback path.
std::u16string FromRegistryOr(const char16_t* value, const char16_t* fallback, DWORD type) {
  if (type == SHGFP_TYPE_CURRENT) {
    registry::Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey) == ERROR_SUCCESS)
      if (auto text = registry::ReadString(key.get(), value); text && !text->empty()) return *text;
  }
  return fallback;
}

// The folder's path, or E_INVALIDARG for a folder this layer does not know.
HRESULT FolderPath(int folder, DWORD type, std::u16string& path) {
  // Flag bits such as CSIDL_FLAG_CREATE travel in the same int as the folder number, so they are
  // masked off before the choice.
  switch (folder & ~CSIDL_FLAG_MASK) {
    case CSIDL_WINDOWS: path = u"C:\\WINDOWS"; break;
    case CSIDL_SYSTEM: path = files::SystemDirectory(); break;
    case CSIDL_PROGRAM_FILES: path = FromRegistryOr(u"ProgramFilesDir", u"C:\\Program Files", type); break;
    case CSIDL_PROGRAM_FILES_COMMON:
      path = FromRegistryOr(u"CommonFilesDir", u"C:\\Program Files\\Common Files", type);
      break;
    default: return E_INVALIDARG;
  }
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  // The folder must exist (or be made) inside the root.
  auto host = files::ToHostPath(path);
  if (!host) return E_FAIL;
  std::error_code ec;
  // A failed creation is not reported here; the directory check on the next line then yields
  // S_FALSE.
  if (folder & CSIDL_FLAG_CREATE) fs::create_directories(*host, ec);
  // S_FALSE means a known folder that is not there; GetFolderPath replaces it with the result its
  // caller chose.
  if (!fs::is_directory(*host, ec)) return S_FALSE;
  return S_OK;
}

// Shared body of the A and W exports, which differ in the character conversion and in what they
// return for a missing folder.
template <class Char, class Convert>
HRESULT GetFolderPath(int folder, DWORD type, Char* out, HRESULT missing, Convert convert) {
  if (out == nullptr) return E_INVALIDARG;
  // Cleared before the lookup, so each later failure leaves the caller an empty string.
  out[0] = 0;
  std::u16string path;
  HRESULT hr = FolderPath(folder, type, path);
  if (hr == S_FALSE) hr = missing;
  if (hr != S_OK) return hr;
  const std::basic_string<Char> text = convert(path);
  // Measured after conversion and without the terminator: with MAX_PATH at 260, 259 characters
  // still fit and 260 fail.
  if (text.size() >= MAX_PATH) return E_FAIL;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return S_OK;
}

}  // namespace

// The names here are what GetProcAddress is asked for, so they must match the exports' spelling.
std::vector<std::pair<std::u16string, std::vector<std::pair<std::string, void*>>>> BuiltInSystemModules() {
  return {{u"SHFOLDER.DLL",
           {{"SHGetFolderPathA", reinterpret_cast<void*>(&SHGetFolderPathA)},
            {"SHGetFolderPathW", reinterpret_cast<void*>(&SHGetFolderPathW)}}}};
}

}  // namespace platform::modules

HRESULT WINAPI SHGetFolderPathA(HWND, int folder, HANDLE, DWORD flags, LPSTR path) {
  return ExportGuard(HRESULT{E_FAIL}, [&] {
    return platform::modules::GetFolderPath(folder, flags, path, S_FALSE,
                                            [](std::u16string_view p) { return platform::base::ToAnsi(p); });
  });
}

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD flags, LPWSTR path) {
  return ExportGuard(HRESULT{E_FAIL}, [&] {
    return platform::modules::GetFolderPath(folder, flags, path, E_FAIL,
                                            [](std::u16string_view p) { return std::u16string(p); });
  });
}
